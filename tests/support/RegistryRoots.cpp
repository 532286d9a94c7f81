/*
 * Points the two registry-root environment variables at paths inside a fresh temporary folder for
 * the life of the object. The constructor saves their previous values and the destructor sets them
 * back or removes them.
 */
#include "tests/support/RegistryRoots.h"

#include <cstdlib>

namespace vantrel::test {

namespace {

constexpr char kMachineVariable[] = "VANTREL_MACHINE_REGISTRY";
constexpr char kUserVariable[] = "VANTREL_USER_REGISTRY";

// nullopt means the variable was unset, which is different from set to an empty string, so restore
// can unset it instead of setting it empty.
std::optional<std::string> saved(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

}  // namespace

// dir_ is declared before machine_ and user_, so it already exists when file() is called on it
// here.
RegistryRoots::RegistryRoots()
    : machine_(dir_.file("machine")),
      user_(dir_.file("user")),
      savedMachine_(saved(kMachineVariable)),
      savedUser_(saved(kUserVariable)) {
    ::setenv(kMachineVariable, machine_.c_str(), 1);
    ::setenv(kUserVariable, user_.c_str(), 1);
}

RegistryRoots::~RegistryRoots() {
    restore(kMachineVariable, savedMachine_);
    restore(kUserVariable, savedUser_);
}

void RegistryRoots::setUserRoot(const std::string& root) {
    user_ = root;
    ::setenv(kUserVariable, user_.c_str(), 1);
}

}  // namespace vantrel::test
