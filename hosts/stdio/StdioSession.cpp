#include "hosts/stdio/StdioSession.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "hosts/common/HostSession.h"
#include "hosts/stdio/IgnoredLine.h"

namespace {

bool isBlank(const std::string& line) {
    return std::all_of(line.begin(), line.end(),
                       [](unsigned char c) { return std::isspace(c) != 0; });
}

class StdioSession : public HostSession {
public:
    explicit StdioSession(const HostOptions& options) : HostSession(options.control) {}

private:
    // Flushed by beforeSleep, not per line: while messages keep coming, one write carries many.
    void deliver(const std::string& text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    }

    int input() const override { return STDIN_FILENO; }

    void onMessage(const InputMessage& line) override {
        if (isBlank(line.text)) {
            return;
        }
        // The control drops such a line without a word; the person reads why on the side.
        if (const std::string why = whyIgnored(line.text); !why.empty()) {
            tellIgnored(line, why);
        }
        runtime().send(line.text);
    }

    // No message stays in the buffer while the page's thread has nothing more to deliver.
    void beforeSleep() override { std::fflush(stdout); }
};

}  // namespace

SessionOutcome runStdioSession(const HostOptions& options) {
    return StdioSession(options).run();
}
