#pragma once
// The class registry on disk: a machine scope and a user scope, each one file under its root.
#include <functional>
#include <string>

#include "platform/Files.h"
#include "platform/RegistryHive.h"
#include "platform/Result.h"

namespace platform {

enum class RegistryScope { Machine, User };

// Each scope is the file classes.json under its root folder: VANTREL_MACHINE_REGISTRY, else
// /var/lib/vantrel/registry, for the machine; VANTREL_USER_REGISTRY, else vantrel/registry in the
// user's configuration folder (configHome), for the user. The variables are read at every call. A
// scope without its file is empty. Writers of one scope take turns under a lock file and replace
// the file atomically, so a reader sees the old or the new keys, never a mixture.
class Registry {
public:
    using Edit = std::function<HRESULT(RegistryHive&)>;

    // `env` stands for the process's environment in a test.
    static std::string root(RegistryScope scope, const Environment& env = processEnvironment);
    static std::string filePath(RegistryScope scope);

    // REGDB_E_READREGDB when the file cannot be read or holds no registry.
    static HRESULT read(RegistryScope scope, RegistryHive& hive);

    // Reads the scope, runs `edit` on its keys and, when edit succeeds and changed them, writes
    // them back; all under the scope's lock. Answers edit's failure (nothing written), a read
    // failure, E_ACCESSDENIED when the root or its file may not be written, or
    // REGDB_E_WRITEREGDB for any other write failure.
    static HRESULT update(RegistryScope scope, const Edit& edit);
};

}  // namespace platform
