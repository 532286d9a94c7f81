/*
 * Builds the registry scripts as trees of keys. key makes a node, and noRemove, forceRemove and
 * withValue each take a node by value and return it changed, so calls nest inside one tree
 * literal. applicationId, controlClass and typeLibrary each return the top-level keys of one
 * script, with identifiers taken from ModuleIdentifiers and TypeLibrary.
 */
#include "control/RegistryScripts.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "control/ModuleIdentifiers.h"
#include "control/TypeLibrary.h"

namespace RegistryScripts {

namespace {

using Key = platform::RegistryScriptKey;
using Rule = Key::Rule;

// A Normal key with no named values; without `value` the key carries no default data.
Key key(std::string name, std::optional<std::string> value = std::nullopt,
        std::vector<Key> subkeys = {}) {
    return Key{std::move(name), Rule::Normal, std::move(value), {}, std::move(subkeys)};
}

Key noRemove(Key k) {
    k.rule = Rule::NoRemove;
    return k;
}

Key forceRemove(Key k) {
    k.rule = Rule::ForceRemove;
    return k;
}

Key withValue(Key k, std::string name, std::string data) {
    k.values.push_back({std::move(name), std::move(data)});
    return k;
}

// The locale as lowercase hex with no prefix: kLocale 0x409 gives "409". Nine bytes hold the eight
// digits of any 32-bit value plus the terminator.
std::string localeName() {
    char text[9];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(TypeLibrary::kLocale));
    return text;
}

}  // namespace

std::vector<Key> applicationId() {
    return {noRemove(
        key("AppID", std::nullopt,
            {key("%APPID%", "Vantrel2x64"), withValue(key("Vantrel64.DLL"), "AppID", "%APPID%")}))};
}

std::vector<Key> controlClass() {
    // Computed once, it is both the name of the class's key under CLSID and the data of each
    // ProgID's CLSID subkey.
    const std::string classId = CLSID_DownloaderPartition.toString();
    return {
        key(kProgId, kClassDescription, {key("CLSID", classId)}),
        key(kVersionIndependentProgId, kClassDescription, {key("CurVer", kProgId)}),
        noRemove(key(
            "CLSID", std::nullopt,
            {forceRemove(key(
                classId, kClassDescription,
                {key("ProgID", kProgId), key("VersionIndependentProgID", kVersionIndependentProgId),
                 forceRemove(key("Programmable")),
                 withValue(key("InprocServer32", "%MODULE%"), "ThreadingModel", kThreadingModel),
                 key("TypeLib", LIBID_VantrelAppLib.toString()), key("Version", "1.0")}))})),
    };
}

std::vector<Key> typeLibrary() {
    // From the TypeLibrary constants: 1 and 0 give "1.0", the name of the key that holds the help
    // string.
    const std::string version = std::to_string(TypeLibrary::kMajorVersion) + "." +
                                std::to_string(TypeLibrary::kMinorVersion);
    return {noRemove(key("TypeLib", std::nullopt,
                         {key(LIBID_VantrelAppLib.toString(), std::nullopt,
                              {key(version, std::string(TypeLibrary::kHelpString),
                                   {key(localeName(), std::nullopt, {key("linux64", "%MODULE%")}),
                                    key("FLAGS", "0")})})}))};
}

}  // namespace RegistryScripts
