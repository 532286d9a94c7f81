#pragma once
// Machine and user registry scopes in a temporary folder for one test, through the environment
// variables that name their roots; the variables are restored when the object goes.
#include <optional>
#include <string>

#include "tests/support/TempDir.h"

namespace vantrel::test {

class RegistryRoots {
public:
    RegistryRoots();
    ~RegistryRoots();
    RegistryRoots(const RegistryRoots&) = delete;
    RegistryRoots& operator=(const RegistryRoots&) = delete;

    const std::string& machineRoot() const { return machine_; }
    const std::string& userRoot() const { return user_; }
    // The temporary folder that holds both roots, for other files of the test.
    const TempDir& folder() const { return dir_; }

    // Points the user's scope elsewhere, for a test of an unusable root.
    void setUserRoot(const std::string& root);

private:
    TempDir dir_;
    std::string machine_;
    std::string user_;
    std::optional<std::string> savedMachine_;
    std::optional<std::string> savedUser_;
};

}  // namespace vantrel::test
