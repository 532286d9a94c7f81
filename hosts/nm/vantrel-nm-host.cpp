// vantrel-nm-host: the download control for a web page, reached through the browser's extension
// by native messaging. The browser starts it with arguments of its own, which are not read; a
// person runs it to install or remove the manifest by which the browser finds it.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "control/ControlVersion.h"
#include "hosts/common/SessionOutcome.h"
#include "hosts/common/StopSignals.h"
#include "hosts/nm/NmInstall.h"
#include "hosts/nm/NmSession.h"
#include "hosts/nm/NmSettings.h"

namespace {

constexpr char kUsage[] =
    "usage: vantrel-nm-host --install chromium|chrome|firefox [--user|--system]\n"
    "                       [--user-data-dir DIR] [--extension-id ID]\n"
    "       vantrel-nm-host --uninstall chromium|chrome|firefox [--user|--system]\n"
    "                       [--user-data-dir DIR]\n"
    "       vantrel-nm-host -h | --help | --version\n"
    "Otherwise the browser starts it for a page. Settings: $XDG_CONFIG_HOME/vantrel/host.json\n"
    "(\"roots\": the folders pages may write in; default: the user's download folder).\n"
    "  --install, --uninstall  write or remove the browser's host manifest, naming this program\n"
    "  --user                  in the user's own manifest folder (the default)\n"
    "  --system                in the folder for every user (a link left by a package is kept)\n"
    "  --user-data-dir DIR     in the browser profile DIR (chromium, chrome)\n"
    "  --extension-id ID       the extension allowed to start the host, instead of the built one\n"
    "Exit status: 0 done; 1 the manifest could not be written or removed; 2 bad arguments.\n";

int install(const std::vector<std::string>& args) {
    NmInstallRequest request;
    std::string error;
    if (!parseNmInstall(args, request, error)) {
        std::fprintf(stderr, "vantrel-nm-host: %s\n%s", error.c_str(), kUsage);
        return kExitCannotStart;
    }
    std::error_code failed;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) {
        std::fprintf(stderr, "vantrel-nm-host: cannot find its own path\n");
        return kExitCannotStart;
    }
    return runNmInstall(request, platform::processEnvironment, self);
}

// Downloads without a folder of their own land in the working folder: make it the first root.
bool enterFirstRoot(const NmSettings& settings) {
    if (settings.roots.empty()) {
        std::fprintf(stderr, "vantrel-nm-host: no folder is allowed for downloads\n");
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(settings.roots.front(), error);
    if (::chdir(settings.roots.front().c_str()) != 0) {
        std::perror("vantrel-nm-host: enter the download folder");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the blocked stop signals.
    StopSignals::prepareProcess();

    const std::vector<std::string> args(argv + 1, argv + argc);
    if (isNmInstallCommand(args)) {
        return install(args);
    }
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!args.empty() && args[0] == "--version") {
        std::printf("vantrel-nm-host %s (control %s)\n", VANTREL_VERSION, kControlVersion);
        return 0;
    }
    std::string error;
    const std::optional<NmSettings> settings = loadNmSettings(platform::processEnvironment, error);
    if (!settings) {
        std::fprintf(stderr, "vantrel-nm-host: %s\n", error.c_str());
        return kExitCannotStart;
    }
    if (!enterFirstRoot(*settings)) {
        return kExitCannotStart;
    }
    const SessionOutcome outcome = runNmSession(*settings);
    if (!outcome.workersIdle) {
        exitNow(outcome.exitCode);
    }
    std::fflush(stdout);
    return outcome.exitCode;
}
