#pragma once
// The type library VantrelAppLib: a static description of the class and its scriptable
// interface, for hosts that call the control by member name.
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/Guid.h"
#include "platform/Result.h"

struct TypeLibParam {
    enum class Flow { In, OutRetval };
    std::string_view name;  // empty for the unnamed return value
    std::string_view type;  // "BSTR", "IDispatchEx*"
    Flow flow;
};

struct TypeLibMember {
    enum class Kind { PropertyGet, Method, PropertyPut };
    std::int32_t dispId;
    std::string_view name;
    Kind kind;
    TypeLibParam param;
    std::string_view helpString;
};

struct TypeLibInterface {
    std::string_view name;
    platform::Guid iid;
    std::string_view base;
    bool dual;
    bool oleAutomation;
    bool nonExtensible;
    std::span<const TypeLibMember> members;  // empty for interfaces only referred to
};

struct TypeLibCoclass {
    std::string_view name;
    platform::Guid clsid;
    bool creatable;
    std::string_view defaultInterface;
    bool hasEventInterface;
};

class TypeLibrary {
public:
    static constexpr std::string_view kName = "VantrelAppLib";
    static constexpr std::string_view kHelpString = "VantrelApp 1.0 类型库";
    static constexpr int kMajorVersion = 1;
    static constexpr int kMinorVersion = 0;
    static constexpr std::uint32_t kLocale = 0x409;

    static const TypeLibCoclass& coclass();
    // IDownloaderPartition, then the platform's IDispatchEx and IServiceProvider it refers to.
    static std::span<const TypeLibInterface> interfaces();

    // Lookups ignore ASCII letter case, as scripting names do. Null when nothing matches.
    static const TypeLibInterface* findInterface(std::string_view name);
    static const TypeLibMember* findMember(std::string_view name);
    static const TypeLibMember* findMember(std::int32_t dispId);

    // The dispatch identifier of a member of IDownloaderPartition; DISP_E_UNKNOWNNAME, with
    // `dispId` -1, for an unknown name.
    static platform::HRESULT idOfName(std::string_view name, std::int32_t& dispId);
};
