/*
 * Locates each scope's file from environment variables and reads or rewrites it; update serializes
 * writers by holding a lock file in the scope's root across the whole read, edit and replace.
 */
#include "platform/Registry.h"

#include <cerrno>
#include <filesystem>

#include "platform/ClassResult.h"
#include "platform/Files.h"

namespace platform {

namespace {

constexpr char kMachineDefault[] = "/var/lib/vantrel/registry";
constexpr char kFileName[] = "classes.json";
constexpr char kLockName[] = "classes.lock";

HRESULT writeFailure(int error) {
    // Only the permission and read-only errno values become E_ACCESSDENIED; every other error is a
    // generic write failure.
    return error == EACCES || error == EPERM || error == EROFS ? E_ACCESSDENIED
                                                               : REGDB_E_WRITEREGDB;
}

HRESULT lockScope(const std::string& folder, UniqueFd& lock) {
    std::error_code error;
    // The root is created first because the lock file lives inside it; without this the first
    // writer of a fresh scope would fail.
    std::filesystem::create_directories(folder, error);
    if (error) {
        return writeFailure(error.value());
    }
    const int failed = lockFile(folder + "/" + kLockName, lock);
    return failed == 0 ? S_OK : writeFailure(failed);
}

}  // namespace

std::string Registry::root(RegistryScope scope, const Environment& env) {
    if (scope == RegistryScope::Machine) {
        const std::string set = env("VANTREL_MACHINE_REGISTRY");
        return set.empty() ? kMachineDefault : set;
    }
    if (std::string set = env("VANTREL_USER_REGISTRY"); !set.empty()) {
        return set;
    }
    return configHome(env) + "/vantrel/registry";
}

std::string Registry::filePath(RegistryScope scope) {
    return root(scope) + "/" + kFileName;
}

HRESULT Registry::read(RegistryScope scope, RegistryHive& hive) {
    std::string text;
    const int failed = readWholeFile(filePath(scope), text, AtLink::Follow);
    // A missing file is an empty scope, not an error, so the first update starts from no keys.
    if (failed == ENOENT) {
        hive = RegistryHive();
        return S_OK;
    }
    if (failed != 0) {
        return REGDB_E_READREGDB;
    }
    return RegistryHive::fromText(text, hive) ? S_OK : REGDB_E_READREGDB;
}

HRESULT Registry::update(RegistryScope scope, const Edit& edit) {
    UniqueFd lock;
    HRESULT result = lockScope(root(scope), lock);
    if (FAILED(result)) {
        return result;
    }
    RegistryHive hive;
    result = read(scope, hive);
    if (FAILED(result)) {
        return result;
    }
    const RegistryHive before = hive;
    result = edit(hive);
    // An edit that changes nothing writes nothing and returns its own success code, so no-op edits
    // leave the file untouched.
    if (FAILED(result) || hive == before) {
        return result;
    }
    if (const int failed = replaceFile(filePath(scope), hive.toText()); failed != 0) {
        return writeFailure(failed);
    }
    return result;
}

}  // namespace platform
