// vantrel-host: plays the page of the download control from a shell.
#include <cstdio>
#include <string>
#include <vector>

#include "control/ControlVersion.h"
#include "hosts/common/HostOptions.h"
#include "hosts/common/SessionOutcome.h"
#include "hosts/common/StopSignals.h"
#include "hosts/get/GetSession.h"
#include "hosts/get/ResizeWatch.h"
#include "hosts/stdio/StdioSession.h"

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the blocked stop signals.
    StopSignals::prepareProcess();
    // Also done before any thread exists, like the stop signals.
    ResizeWatch::prepareProcess();

    HostOptions options;
    std::string error;
    // Parsing and loading the address list share one error; either failing stops before any mode
    // runs.
    if (!parseHostOptions(std::vector<std::string>(argv + 1, argv + argc), options, error) ||
        !loadAddressList(options, error)) {
        std::fprintf(stderr, "vantrel-host: %s (see --help)\n", error.c_str());
        return kExitCannotStart;
    }
    if (options.mode == HostMode::Help) {
        std::fputs(hostUsage().c_str(), stdout);
        return 0;
    }
    if (options.mode == HostMode::Version) {
        std::printf("vantrel-host %s (control %s)\n", VANTREL_VERSION, kControlVersion);
        return 0;
    }
    // Get mode runs its own session; every other mode that reaches here plays the page on standard
    // input and output.
    const SessionOutcome outcome =
        options.mode == HostMode::Get ? runGetSession(options) : runStdioSession(options);
    // Only with idle workers does main flush and return; otherwise the exit code goes to exitNow.
    if (!outcome.workersIdle) {
        exitNow(outcome.exitCode);
    }
    std::fflush(stdout);
    return outcome.exitCode;
}
