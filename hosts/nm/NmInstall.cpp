/*
 * Turns an --install or --uninstall command line into a request, then writes or removes the
 * browser's host manifest for it. isNmInstallCommand tells whether the arguments are such a
 * command. parseNmInstall must succeed before runNmInstall is called, and runNmInstall gets the
 * folder from nmManifestFolder and the text from nmManifest. The browser named right after the
 * command decides the folder, which key lists the allowed ids, and how each id is checked.
 */
#include "hosts/nm/NmInstall.h"

#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <system_error>

#include "hosts/common/SessionOutcome.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

// On an unknown name `browser` keeps its old value and false comes back.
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

// Chromium's ids are 32 letters from a to p; Firefox's add-on ids are a braced UUID or a name with
// an "@" in it.
bool validExtensionId(NmBrowser browser, const std::string& id) {
    // Chromium and Chrome share one id form; any other length, or a letter past 'p', is refused.
    if (browser != NmBrowser::Firefox) {
        return id.size() == 32 &&
               std::all_of(id.begin(), id.end(), [](char c) { return c >= 'a' && c <= 'p'; });
    }
    // Built once. icase lets upper-case hex digits and letters through, and regex_match requires
    // the whole id to fit one of the two forms.
    static const std::regex addOnId(
        R"(\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}|[a-z0-9._-]*@[a-z0-9._-]+)",
        std::regex::icase);
    return std::regex_match(id, addOnId);
}

// The browser takes a relative folder from the working folder it was started in, which need not
// be this one: name it in full now.
bool absoluteFolder(const std::string& text, fs::path& folder) {
    std::error_code error;
    // Taken against the current working folder, then cleaned without touching the disk: from
    // /home/u, "p/../q" becomes /home/u/q.
    folder = fs::absolute(text, error).lexically_normal();
    // An empty text would resolve to the working folder itself, so it is refused.
    return !error && !text.empty();
}

// 0, or the errno of the failure.
int writeManifest(const fs::path& path, const std::string& text) {
    std::error_code error;
    // A folder that exists already is no error; any other failure stops the write with its own
    // error value.
    fs::create_directories(path.parent_path(), error);
    return error ? error.value() : platform::replaceFile(path, text);
}

}  // namespace

bool isNmInstallCommand(const std::vector<std::string>& args) {
    return !args.empty() && (args[0] == "--install" || args[0] == "--uninstall");
}

bool parseNmInstall(const std::vector<std::string>& args, NmInstallRequest& request,
                    std::string& error) {
    // at throws on an empty list, so isNmInstallCommand must have held first.
    request.uninstall = args.at(0) == "--uninstall";
    if (args.size() < 2 || !browserNamed(args[1], request.browser)) {
        error = "name the browser: chromium, chrome or firefox";
        return false;
    }
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An option that needs a value but comes last falls through to the unknown or incomplete
        // branch.
        const bool hasValue = i + 1 < args.size();
        if (arg == "--user" || arg == "--system") {
            request.system = arg == "--system";
        } else if (arg == "--user-data-dir" && hasValue) {
            if (!absoluteFolder(args[++i], request.userDataDir)) {
                error = "--user-data-dir names no usable folder";
                return false;
            }
        } else if (arg == "--extension-id" && hasValue) {
            // The browser is always args[1], so it is known here whatever order the options come
            // in.
            if (!validExtensionId(request.browser, args[++i])) {
                error = "not an extension id for this browser: " + args[i];
                return false;
            }
            request.extensionIds.push_back(args[i]);
        } else {
            error = "unknown or incomplete option " + arg;
            return false;
        }
    }
    // Checked after the loop, so where --system or --user-data-dir stood makes no difference.
    if (!request.userDataDir.empty() && (request.system || request.browser == NmBrowser::Firefox)) {
        error = "--user-data-dir is for chromium or chrome, per user";
        return false;
    }
    return true;
}

fs::path nmManifestFolder(const NmInstallRequest& request, const NmEnvironment& env) {
    if (!request.userDataDir.empty()) {
        return request.userDataDir / "NativeMessagingHosts";
    }
    switch (request.browser) {
        case NmBrowser::Chromium:
            return request.system
                       ? fs::path("/etc/chromium/native-messaging-hosts")
                       : fs::path(platform::configHome(env)) / "chromium" / "NativeMessagingHosts";
        case NmBrowser::Chrome:
            return request.system ? fs::path("/etc/opt/chrome/native-messaging-hosts")
                                  : fs::path(platform::configHome(env)) / "google-chrome" /
                                        "NativeMessagingHosts";
        case NmBrowser::Firefox:
            return request.system ? fs::path("/usr/lib/mozilla/native-messaging-hosts")
                                  : fs::path(platform::homeFolder(env)) / ".mozilla" /
                                        "native-messaging-hosts";
    }
    // Reached only for a value outside the three browsers; the empty folder then makes the
    // manifest path relative to the working folder.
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
    // The extension's own id always comes first; an id also given with --extension-id is listed a
    // second time.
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
    // An installed package puts a link there: writing through it would change the package's
    // own file, removing it would take the host from the browser until the package is reinstalled.
    std::error_code ignored;
    // symlink_status does not follow the link; when the check itself fails, the status is not a
    // link and the run goes on.
    if (fs::is_symlink(fs::symlink_status(manifest, ignored))) {
        std::fprintf(stderr,
                     "vantrel-nm-host: %s is a link, as an installed package leaves it; it is left "
                     "as it is\n",
                     manifest.c_str());
        return kExitFailed;
    }
    if (request.uninstall) {
        std::error_code error;
        // remove returns false both when nothing was there (no error set) and when it fails; the
        // message tells the two apart.
        if (!fs::remove(manifest, error)) {
            std::fprintf(stderr, "vantrel-nm-host: cannot remove %s: %s\n", manifest.c_str(),
                         error ? error.message().c_str() : "there is no manifest");
            return kExitFailed;
        }
        std::printf("removed %s\n", manifest.c_str());
        return 0;
    }
    if (const int failed = writeManifest(manifest, nmManifest(request, hostPath)); failed != 0) {
        std::fprintf(stderr, "vantrel-nm-host: cannot write %s: %s\n", manifest.c_str(),
                     std::strerror(failed));
        return kExitFailed;
    }
    std::printf("wrote %s\n", manifest.c_str());
    return 0;
}
