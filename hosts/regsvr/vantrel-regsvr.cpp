// vantrel-regsvr: registers or unregisters an in-process server module through its own entry
// points, and tells what came of each call.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/ModuleEntryPoints.h"
#include "platform/ModuleLibrary.h"
#include "platform/Utf.h"

namespace {

// Returned by main as the process's exit status; run yields the code of the first entry point that
// was missing or failed.
enum ExitCode { kDone = 0, kBadArguments = 1, kLoadFailed = 3, kNoEntryPoint = 4, kCallFailed = 5 };

constexpr char kUsage[] =
    "Usage: vantrel-regsvr [-u] [-n] [-i[:CMDLINE]] MODULE\n"
    "       vantrel-regsvr -h | --help | --version\n"
    "  (none)       call DllRegisterServer\n"
    "  -u           unregister: call DllUnregisterServer\n"
    "  -i[:CMDLINE] also call DllInstall with CMDLINE (install, or uninstall with -u);\n"
    "               -i:user registers for the current user only\n"
    "  -n           do not call DllRegisterServer or DllUnregisterServer; needs -i\n"
    "The registry scopes are VANTREL_MACHINE_REGISTRY and VANTREL_USER_REGISTRY when set.\n";

struct Options {
    bool unregister = false;
    bool noRegister = false;
    // Empty text for a bare -i, so a set but empty value still means DllInstall is called.
    std::optional<std::string> install;  // the command line of DllInstall, when asked for
    std::string module;
};

bool takeOption(const std::string& arg, Options& options) {
    // OR with 0x20 folds ASCII letters to lower case, so -U, -N and -I are accepted; a lone "-"
    // gives 0 and is refused.
    const char letter = static_cast<char>(arg.size() >= 2 ? arg[1] | 0x20 : 0);
    // Accepts "-i" and "-i:TEXT" but not "-ix"; "-i:" gives an empty command line, and a later -i
    // overrides an earlier one.
    if (letter == 'i' && (arg.size() == 2 || arg[2] == ':')) {
        options.install = arg.size() == 2 ? std::string() : arg.substr(3);
        return true;
    }
    if (arg.size() != 2 || (letter != 'u' && letter != 'n')) {
        return false;
    }
    if (letter == 'u') {
        options.unregister = true;
    } else {
        options.noRegister = true;
    }
    return true;
}

bool parse(const std::vector<std::string>& args, Options& options, std::string& error) {
    for (const std::string& arg : args) {
        // Every argument starting with "-" is an option, so a module path beginning with "-"
        // cannot be named.
        if (arg.starts_with('-')) {
            if (!takeOption(arg, options)) {
                error = "unknown option " + arg;
                return false;
            }
        } else if (!options.module.empty()) {
            error = "more than one module named";
            return false;
        } else {
            options.module = arg;
        }
    }
    // Checked after the loop; success is an empty error, so `error` must be empty on entry.
    if (options.module.empty()) {
        error = "no module named";
    } else if (options.noRegister && !options.install) {
        error = "-n needs -i";
    }
    return error.empty();
}

std::string hex(platform::HRESULT result) {
    // Eleven bytes hold "0x", eight hex digits and the terminator; the cast prints a failing
    // code's 32-bit pattern, e.g. -1 as 0xFFFFFFFF.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

// Calls one entry point and tells what came of it.
template <class F, class... Args>
ExitCode call(const platform::ModuleLibrary& library, const Options& options, const char* name,
              Args... args) {
    // A module that does not export `name` gives null here, and the run stops with kNoEntryPoint.
    F* entry = library.function<F>(name);
    if (entry == nullptr) {
        std::fprintf(stderr, "%s was not found in %s.\n", name, options.module.c_str());
        return kNoEntryPoint;
    }
    const platform::HRESULT result = entry(args...);
    if (platform::FAILED(result)) {
        std::fprintf(stderr, "%s in %s failed. Return code was: %s\n", name, options.module.c_str(),
                     hex(result).c_str());
        return kCallFailed;
    }
    std::printf("%s in %s succeeded.\n", name, options.module.c_str());
    return kDone;
}

// Registration first and then the install, or the uninstall first and then unregistration.
ExitCode run(const platform::ModuleLibrary& library, const Options& options) {
    const std::u16string commandLine = platform::fromUtf8(options.install.value_or(""));
    const bool callInstall = options.install.has_value();
    // Starting at kDone lets -n skip registration and still reach the install.
    ExitCode code = kDone;
    if (!options.unregister) {
        if (!options.noRegister) {
            code =
                call<platform::DllRegisterServerFn>(library, options, platform::kDllRegisterServer);
        }
        // The install runs only after a registration that succeeded or was skipped.
        if (code == kDone && callInstall) {
            // DllInstall's first argument is 1 to install and 0 to uninstall, with the -i text as
            // its command line.
            code = call<platform::DllInstallFn>(library, options, platform::kDllInstall, 1,
                                                commandLine.c_str());
        }
        return code;
    }
    if (callInstall) {
        code = call<platform::DllInstallFn>(library, options, platform::kDllInstall, 0,
                                            commandLine.c_str());
    }
    // Unregistration waits for a successful uninstall when one was asked for.
    if (code == kDone && !options.noRegister) {
        code =
            call<platform::DllUnregisterServerFn>(library, options, platform::kDllUnregisterServer);
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Help and version count only as the sole argument; "-h MODULE" reaches parse, which refuses
    // -h as an unknown option.
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        std::fputs(kUsage, stdout);
        return kDone;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("vantrel-regsvr %s\n", VANTREL_VERSION);
        return kDone;
    }
    Options options;
    std::string error;
    if (!parse(args, options, error)) {
        std::fprintf(stderr, "vantrel-regsvr: %s\n%s", error.c_str(), kUsage);
        return kBadArguments;
    }
    platform::ModuleLibrary library;
    // load reports failure as an HRESULT and puts the reason in error, which parse left empty.
    if (platform::FAILED(library.load(options.module, error))) {
        std::fprintf(stderr, "vantrel-regsvr: the module %s failed to load: %s\n",
                     options.module.c_str(), error.c_str());
        return kLoadFailed;
    }
    return run(library, options);
}
