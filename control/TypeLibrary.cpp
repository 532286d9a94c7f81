/*
 * Holds the type library's description as constexpr tables and answers lookups over them by linear
 * search. kMembers describes IDownloaderPartition's four members, kInterfaces points that
 * interface at them and lists two referenced interfaces with no members, and kCoclass names the
 * class. findMember and idOfName search only kMembers.
 */
#include "control/TypeLibrary.h"

#include <algorithm>
#include <array>

#include "control/ModuleIdentifiers.h"

namespace {

using Flow = TypeLibParam::Flow;
using Kind = TypeLibMember::Kind;

// Dispatch identifiers run 1 to 4 in table order; the lookup by identifier returns the first
// match, so each identifier must stay unique.
constexpr std::array<TypeLibMember, 4> kMembers = {{
    {1, "Version", Kind::PropertyGet, {"", "BSTR", Flow::OutRetval}, "属性 Version"},
    {2, "FireRecvMessage", Kind::Method, {"json", "BSTR", Flow::In}, "方法FireRecvMessage"},
    {3, "postMessage", Kind::Method, {"newVal", "BSTR", Flow::In}, "方法postMessage"},
    {4, "recvMessage", Kind::PropertyPut, {"newVal", "IDispatchEx*", Flow::In}, "属性 recvMessage"},
}};

// The three booleans are dual, oleAutomation and nonExtensible in field order; only
// IDownloaderPartition sets them.
constexpr std::array<TypeLibInterface, 3> kInterfaces = {{
    {"IDownloaderPartition", IID_IDownloaderPartition, "IDispatch", true, true, true, kMembers},
    {"IDispatchEx",
     platform::makeGuid("{A6EF9860-C720-11D0-9337-00A0C90DCAA9}"),
     "IDispatch",
     false,
     false,
     false,
     {}},
    {"IServiceProvider",
     platform::makeGuid("{6D5140C1-7436-11CE-8034-00AA006009FA}"),
     "IUnknown",
     false,
     false,
     false,
     {}},
}};

// Creatable, with its default interface given by name and no event interface.
constexpr TypeLibCoclass kCoclass = {"DownloaderPartition", CLSID_DownloaderPartition, true,
                                     "IDownloaderPartition", false};

// Equal only when lengths match and each byte matches after folding A-Z to a-z; other bytes, UTF-8
// included, compare exactly: "version" matches "Version", "versio" does not.
bool sameName(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

const TypeLibCoclass& TypeLibrary::coclass() {
    return kCoclass;
}

std::span<const TypeLibInterface> TypeLibrary::interfaces() {
    return kInterfaces;
}

const TypeLibInterface* TypeLibrary::findInterface(std::string_view name) {
    const auto it =
        std::find_if(kInterfaces.begin(), kInterfaces.end(),
                     [name](const TypeLibInterface& i) { return sameName(i.name, name); });
    return it == kInterfaces.end() ? nullptr : &*it;
}

const TypeLibMember* TypeLibrary::findMember(std::string_view name) {
    const auto it = std::find_if(kMembers.begin(), kMembers.end(),
                                 [name](const TypeLibMember& m) { return sameName(m.name, name); });
    return it == kMembers.end() ? nullptr : &*it;
}

const TypeLibMember* TypeLibrary::findMember(std::int32_t dispId) {
    const auto it = std::find_if(kMembers.begin(), kMembers.end(),
                                 [dispId](const TypeLibMember& m) { return m.dispId == dispId; });
    return it == kMembers.end() ? nullptr : &*it;
}

platform::HRESULT TypeLibrary::idOfName(std::string_view name, std::int32_t& dispId) {
    const TypeLibMember* member = findMember(name);
    // Written on failure too, so a caller sees -1 for an unknown name rather than what `dispId`
    // held before.
    dispId = member != nullptr ? member->dispId : -1;
    return member != nullptr ? platform::S_OK : platform::DISP_E_UNKNOWNNAME;
}
