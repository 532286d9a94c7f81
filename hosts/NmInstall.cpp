/*
 * Installs or removes the native messaging manifest that lets a browser start vantrel-nm-host. The
 * arguments are checked first: a browser name, then user or system scope, an optional Chromium
 * profile folder and extra extension ids. The manifest folder is chosen from the browser, the
 * scope and the environment, and the manifest names the host's path and the extensions or origins
 * allowed to use it. runNmInstall writes or deletes that one file and reports on standard output
 * or standard error.
 */
#include "hosts/NmInstall.h"

#include <json/value.h>
#include <json/writer.h>

#include <cstdio>
#include <fstream>
#include <system_error>

#include "hosts/SessionOutcome.h"

namespace fs = std::filesystem;

namespace {

// `browser` is left as it was when the name is not known.
bool browserNamed(const std::string& name, NmBrowser& browser) {
    if (name == "chromium") {
        browser = NmBrowser::Chromium;
    } else if (name == "chrome") {
        browser = NmBrowser::Chrome;
    } else if (name == "firefox") {
        browser = NmBrowser::Firefox;
    } else {
        return false;
    }
    return true;
}

// The file is still written when creating the folders failed; either failure makes the result
// false.
bool writeFile(const fs::path& path, const std::string& text) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::trunc);
    out << text;
    out.close();
    return !error && out.good();
}

}  // namespace

bool isNmInstallCommand(const std::vector<std::string>& args) {
    return !args.empty() && (args[0] == "--install" || args[0] == "--uninstall");
}

bool parseNmInstall(const std::vector<std::string>& args, NmInstallRequest& request,
                    std::string& error) {
    // at() throws on an empty list, so callers check with isNmInstallCommand first.
    request.uninstall = args.at(0) == "--uninstall";
    if (args.size() < 2 || !browserNamed(args[1], request.browser)) {
        error = "name the browser: chromium, chrome or firefox";
        return false;
    }
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        // When both scopes are given, the last one wins.
        if (arg == "--user" || arg == "--system") {
            request.system = arg == "--system";
        } else if (arg == "--user-data-dir" && hasValue) {
            request.userDataDir = args[++i];
        } else if (arg == "--extension-id" && hasValue) {
            request.extensionIds.push_back(args[++i]);
        } else {
            error = "unknown or incomplete option " + arg;
            return false;
        }
    }
    // A profile folder only makes sense for a Chromium-style browser installing for one user.
    if (!request.userDataDir.empty() && (request.system || request.browser == NmBrowser::Firefox)) {
        error = "--user-data-dir is for chromium or chrome, per user";
        return false;
    }
    return true;
}

fs::path nmManifestFolder(const NmInstallRequest& request, const NmEnvironment& env) {
    // With a profile folder "/p", the manifest goes to "/p/NativeMessagingHosts", whatever the
    // browser.
    if (!request.userDataDir.empty()) {
        return request.userDataDir / "NativeMessagingHosts";
    }
    switch (request.browser) {
        case NmBrowser::Chromium:
            return request.system ? fs::path("/etc/chromium/native-messaging-hosts")
                                  : nmConfigFolder(env) / "chromium" / "NativeMessagingHosts";
        case NmBrowser::Chrome:
            return request.system ? fs::path("/etc/opt/chrome/native-messaging-hosts")
                                  : nmConfigFolder(env) / "google-chrome" / "NativeMessagingHosts";
        case NmBrowser::Firefox:
            return request.system ? fs::path("/usr/lib/mozilla/native-messaging-hosts")
                                  : nmHomeFolder(env) / ".mozilla" / "native-messaging-hosts";
    }
    return {};
}

std::string nmManifest(const NmInstallRequest& request, const fs::path& hostPath) {
    Json::Value manifest(Json::objectValue);
    manifest["name"] = kNmHostName;
    manifest["description"] = "Vantrel download control for web pages";
    manifest["path"] = hostPath.string();
    manifest["type"] = "stdio";
    const bool firefox = request.browser == NmBrowser::Firefox;
    Json::Value& allowed = manifest[firefox ? "allowed_extensions" : "allowed_origins"];
    allowed = Json::Value(Json::arrayValue);
    const auto allow = [&](const std::string& id) {
        allowed.append(firefox ? id : "chrome-extension://" + id + "/");
    };
    // The built-in extension is always allowed first; ids from --extension-id are added after it,
    // with repeats kept.
    allow(firefox ? kNmFirefoxExtensionId : kNmChromiumExtensionId);
    for (const std::string& id : request.extensionIds) {
        allow(id);
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    return Json::writeString(builder, manifest) + "\n";
}

int runNmInstall(const NmInstallRequest& request, const NmEnvironment& env,
                 const fs::path& hostPath) {
    const fs::path manifest = nmManifestFolder(request, env) / (std::string(kNmHostName) + ".json");
    if (request.uninstall) {
        std::error_code error;
        // A manifest that is already missing makes remove return false without an error, so
        // uninstalling still succeeds and prints "removed".
        if (!fs::remove(manifest, error) && error) {
            std::fprintf(stderr, "vantrel-nm-host: cannot remove %s: %s\n", manifest.c_str(),
                         error.message().c_str());
            return kExitFailed;
        }
        std::printf("removed %s\n", manifest.c_str());
        return 0;
    }
    if (!writeFile(manifest, nmManifest(request, hostPath))) {
        std::fprintf(stderr, "vantrel-nm-host: cannot write %s\n", manifest.c_str());
        return kExitFailed;
    }
    std::printf("wrote %s\n", manifest.c_str());
    return 0;
}
