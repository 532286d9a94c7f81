#pragma once
// The classes as a reader sees them: the user's registry scope over the machine's.
#include <string>
#include <string_view>

#include "platform/RegistryHive.h"
#include "platform/Result.h"

namespace platform {

// Where a key exists in the user's scope, its values come from there alone, as per-user classes
// hide the machine's. A snapshot: later writes are seen after the next load().
class ClassesRoot {
public:
    // Reads both scopes; REGDB_E_READREGDB when either cannot be read.
    HRESULT load();

    bool hasKey(std::string_view key) const;
    bool readValue(std::string_view key, std::string_view name, std::string& data) const;

private:
    RegistryHive machine_;
    RegistryHive user_;
};

}  // namespace platform
