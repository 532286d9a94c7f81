#include "control/RegistryScripts.h"

#include <cstdio>
#include <string>

#include "control/ModuleIdentifiers.h"
#include "control/TypeLibrary.h"

namespace RegistryScripts {

namespace {

using Key = platform::RegistryScriptKey;
using Rule = Key::Rule;

const std::string kClassId = CLSID_DownloaderPartition.toString();

}  // namespace

std::vector<Key> applicationId() {
    return {
        {"AppID", Rule::NoRemove, std::nullopt, {}, {
            {"%APPID%", Rule::Normal, "Vantrel2x64", {}, {}},
            {"Vantrel64.DLL", Rule::Normal, std::nullopt, {{"AppID", "%APPID%"}}, {}},
        }},
    };
}

std::vector<Key> controlClass() {
    return {
        {kProgId, Rule::Normal, kClassDescription, {}, {
            {"CLSID", Rule::Normal, kClassId, {}, {}},
        }},
        {kVersionIndependentProgId, Rule::Normal, kClassDescription, {}, {
            {"CurVer", Rule::Normal, kProgId, {}, {}},
        }},
        {"CLSID", Rule::NoRemove, std::nullopt, {}, {
            {kClassId, Rule::ForceRemove, kClassDescription, {}, {
                {"ProgID", Rule::Normal, kProgId, {}, {}},
                {"VersionIndependentProgID", Rule::Normal, kVersionIndependentProgId, {}, {}},
                {"Programmable", Rule::ForceRemove, std::nullopt, {}, {}},
                {"InprocServer32", Rule::Normal, "%MODULE%",
                 {{"ThreadingModel", kThreadingModel}}, {}},
                {"TypeLib", Rule::Normal, LIBID_VantrelAppLib.toString(), {}, {}},
                {"Version", Rule::Normal, "1.0", {}, {}},
            }},
        }},
    };
}

std::vector<Key> typeLibrary() {
    const std::string version = std::to_string(TypeLibrary::kMajorVersion) + "." +
                                std::to_string(TypeLibrary::kMinorVersion);
    char locale[9];
    std::snprintf(locale, sizeof locale, "%x", static_cast<unsigned>(TypeLibrary::kLocale));
    return {
        {"TypeLib", Rule::NoRemove, std::nullopt, {}, {
            {LIBID_VantrelAppLib.toString(), Rule::Normal, std::nullopt, {}, {
                {version, Rule::Normal, std::string(TypeLibrary::kHelpString), {}, {
                    {locale, Rule::Normal, std::nullopt, {}, {
                        {"linux64", Rule::Normal, "%MODULE%", {}, {}},
                    }},
                    {"FLAGS", Rule::Normal, "0", {}, {}},
                }},
            }},
        }},
    };
}

}  // namespace RegistryScripts
