/*
 * Runs one watcher thread that polls three descriptors: an eventfd for its own shutdown, the
 * stop-signal descriptor and the optional input. Input bytes are cut into messages by the
 * splitter, and each message, the end of input and each stop signal are posted as tasks to the
 * page's queue, where the handlers run in the order they were posted. The destructor writes to the
 * eventfd so that poll returns, then joins the thread. A second stop signal ends the process
 * straight from the watcher.
 */
#include "hosts/common/HostEvents.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/SessionOutcome.h"

HostEvents::HostEvents(std::shared_ptr<platform::CallQueue> page, int input, Handlers handlers,
                       std::unique_ptr<InputSplitter> splitter)
    : page_(std::move(page)),
      handlers_(std::make_shared<Handlers>(std::move(handlers))),
      splitter_(std::move(splitter)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!signals_.valid()) {
        std::fprintf(stderr, "%s: cannot watch stop signals\n", program_invocation_short_name);
    }
    if (!wake_.valid()) {
        std::perror((std::string(program_invocation_short_name) + ": eventfd").c_str());
        return;
    }
    // The thread starts only when the eventfd exists; without it the destructor could not wake the
    // thread, and started() stays false.
    thread_ = std::thread([this, input] { watch(input); });
}

HostEvents::~HostEvents() {
    if (!started()) {
        return;
    }
    const std::uint64_t one = 1;
    // Adding 1 to the eventfd counter makes it readable, which wakes the watcher's poll.
    if (::write(wake_.get(), &one, sizeof one) < 0) {
        std::perror((std::string(program_invocation_short_name) + ": wake watcher").c_str());
    }
    thread_.join();
}

void HostEvents::watch(int input) {
    bool reading = input >= 0;
    for (;;) {
        std::array<pollfd, 3> fds = {pollfd{wake_.get(), POLLIN, 0},
                                     pollfd{signals_.fd(), POLLIN, 0},
                                     pollfd{reading ? input : -1, POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror((std::string(program_invocation_short_name) + ": poll").c_str());
            return;
        }
        // A wake-up ends the watcher at once, even when input or signals are also pending.
        if (fds[0].revents != 0) {
            return;
        }
        if (fds[1].revents != 0) {
            readSignals();
        }
        if (reading && fds[2].revents != 0) {
            reading = readInput(input);
        }
    }
}

// False once the input has ended (or failed), after the rest has been handed over.
bool HostEvents::readInput(int input) {
    std::array<char, 64 * 1024> buffer;
    const ssize_t got = ::read(input, buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    // Zero bytes means end of input; a read error is treated the same way after it is reported.
    const bool ended = got <= 0;
    if (got < 0) {
        std::perror((std::string(program_invocation_short_name) + ": read input").c_str());
    }
    std::vector<InputMessage> messages =
        ended ? splitter_->finish()
              : splitter_->feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    for (InputMessage& message : messages) {
        post([message = std::move(message)](Handlers& h) { h.message(message); });
    }
    if (ended) {
        post([](Handlers& h) { h.inputEnded(); });
    }
    return !ended;
}

// A second signal ends the process here, not on the page's thread: that one may be stuck writing
// to a reader that no longer reads, and "a second signal ends it at once" must hold then too.
void HostEvents::readSignals() {
    // The loop takes signals until take() returns 0.
    while (const int signal = signals_.take()) {
        // The first signal posts a stop; the second exits with that signal's status without
        // waiting for the page's thread.
        if (++signalsTaken_ > 1) {
            exitNow(stoppedExitCode(signal));
        }
        firstSignal_.store(signal);
        post([signal](Handlers& h) { h.stop(signal); });
    }
}

void HostEvents::post(std::function<void(Handlers&)> event) {
    // Each task holds its own share of the handlers, so they remain valid for every task still
    // queued.
    page_->post([handlers = handlers_, event = std::move(event)] { event(*handlers); });
}
