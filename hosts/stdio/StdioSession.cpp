#include "hosts/stdio/StdioSession.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "hosts/common/EndCondition.h"
#include "hosts/common/HostEvents.h"
#include "hosts/common/HostRuntime.h"
#include "hosts/stdio/IgnoredLine.h"

namespace {

bool isBlank(const std::string& line) {
    return std::all_of(line.begin(), line.end(),
                       [](unsigned char c) { return std::isspace(c) != 0; });
}

// Flushed by flushWhenIdle, not per line: while messages keep coming, one write carries many.
void writeLine(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

class StdioSession {
public:
    explicit StdioSession(const HostOptions& options) : options_(options) {}

    SessionOutcome run() {
        if (!runtime_.start(options_, [](const std::string& text) { writeLine(text); })) {
            return {kExitCannotStart, true};
        }
        HostEvents events(runtime_.page().queue(), STDIN_FILENO,
                          {[this](const std::string& line) { onLine(line); },
                           [this] { inputEnded_ = true; }, [this](int signal) { onStop(signal); }});
        if (!events.started()) {
            return {kExitCannotStart, true};
        }
        runtime_.pumpUntil([this] {
            flushWhenIdle();
            return (inputEnded_ || stopSignal_ != 0) && end_.reached();
        });
        return {stopSignal_ != 0 ? stoppedExitCode(stopSignal_) : 0, !end_.gaveUp()};
    }

private:
    void onLine(const std::string& line) {
        ++lineNumber_;
        // Once stopping, the page has nothing more to say.
        if (stopSignal_ != 0 || isBlank(line)) {
            return;
        }
        // Standard output stays the control's messages alone; the person reads this on the side.
        if (const std::string why = whyIgnored(line); !why.empty()) {
            std::fprintf(stderr, "vantrel-host: line %zu ignored: %s\n", lineNumber_, why.c_str());
        }
        runtime_.send(line);
    }

    // The pump asks before every wait: no message stays in the buffer while the page's thread
    // has nothing more to deliver.
    void flushWhenIdle() {
        if (runtime_.page().queued() == 0) {
            std::fflush(stdout);
        }
    }

    // The first stop signal; a second one ends the process from the watcher.
    void onStop(int signal) {
        stopSignal_ = signal;
        runtime_.send(std::string(R"({"name":"stop_queue"})"));
        end_.stopRequested();
    }

    const HostOptions& options_;
    HostRuntime runtime_;
    EndCondition end_{runtime_, EndCondition::kStopLimit};
    bool inputEnded_ = false;
    std::size_t lineNumber_ = 0;
    int stopSignal_ = 0;
};

}  // namespace

SessionOutcome runStdioSession(const HostOptions& options) {
    return StdioSession(options).run();
}
