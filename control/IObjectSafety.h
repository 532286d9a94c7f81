#pragma once
// The scripting safety protocol: which safety options an interface supports and has enabled.
#include <cstdint>
#include <typeindex>

#include "platform/Result.h"

class IObjectSafety {
public:
    // Safe for scripting by untrusted callers.
    static constexpr std::uint32_t kSafeForUntrustedCaller = 1;
    // Safe for untrusted data.
    static constexpr std::uint32_t kSafeForUntrustedData = 2;

    virtual ~IObjectSafety() = default;

    // E_NOINTERFACE with both sets 0 for an interface the object does not implement.
    virtual platform::HRESULT GetInterfaceSafetyOptions(std::type_index iid,
                                                        std::uint32_t& supported,
                                                        std::uint32_t& enabled) = 0;
    // Sets the options named in `mask` to their bits in `enabled`; the others keep theirs.
    virtual platform::HRESULT SetInterfaceSafetyOptions(std::type_index iid, std::uint32_t mask,
                                                        std::uint32_t enabled) = 0;
};
