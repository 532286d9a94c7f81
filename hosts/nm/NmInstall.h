#pragma once
// Writes and removes the manifest by which a browser finds vantrel-nm-host:
//   vantrel-nm-host --install|--uninstall chromium|chrome|firefox [--user|--system]
//                   [--user-data-dir DIR] [--extension-id ID]
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/nm/NmSettings.h"

// The name pages' extension asks the browser for; also the manifest's file name.
inline constexpr char kNmHostName[] = "org.vantrel.host";
// The extension's id: fixed by the public key in its Chromium manifest, and its Firefox add-on id.
inline constexpr char kNmChromiumExtensionId[] = "ppappjncgjocdefecdhjigbbhjdijlno";
inline constexpr char kNmFirefoxExtensionId[] = "vantrel@vantrel";

enum class NmBrowser { Chromium, Chrome, Firefox };

struct NmInstallRequest {
    bool uninstall = false;
    NmBrowser browser = NmBrowser::Chromium;
    bool system = false;
    std::filesystem::path userDataDir;      // Chromium or Chrome started with --user-data-dir
    std::vector<std::string> extensionIds;  // further ids allowed beside the extension's own
};

// True when `args` ask for an install or uninstall at all (the first is --install or
// --uninstall); then `request` is filled, or `error` set when the rest is wrong.
bool isNmInstallCommand(const std::vector<std::string>& args);
bool parseNmInstall(const std::vector<std::string>& args, NmInstallRequest& request,
                    std::string& error);

// The folder the browser reads host manifests from.
std::filesystem::path nmManifestFolder(const NmInstallRequest& request, const NmEnvironment& env);

// The manifest's text for the host at `hostPath`.
std::string nmManifest(const NmInstallRequest& request, const std::filesystem::path& hostPath);

// Carries the request out for the host at `hostPath`; prints what it did. The exit status.
int runNmInstall(const NmInstallRequest& request, const NmEnvironment& env,
                 const std::filesystem::path& hostPath);
