/*
 * Loads the machine and user registry scopes into two snapshots and answers key and value lookups
 * from them, consulting the user's scope first.
 */
#include "platform/ClassesRoot.h"

#include "platform/Registry.h"

namespace platform {

HRESULT ClassesRoot::load() {
    RegistryHive machine;
    RegistryHive user;
    // Both reads must succeed before either snapshot is replaced, so a failed load keeps the
    // previous pair; the user scope is not read once the machine read fails.
    HRESULT result = Registry::read(RegistryScope::Machine, machine);
    if (SUCCEEDED(result)) {
        result = Registry::read(RegistryScope::User, user);
    }
    if (FAILED(result)) {
        return result;
    }
    machine_ = std::move(machine);
    user_ = std::move(user);
    return S_OK;
}

bool ClassesRoot::hasKey(std::string_view key) const {
    return user_.hasKey(key) || machine_.hasKey(key);
}

bool ClassesRoot::readValue(std::string_view key, std::string_view name, std::string& data) const {
    const RegistryHive& scope = user_.hasKey(key) ? user_ : machine_;
    return scope.readValue(key, name, data);
}

}  // namespace platform
