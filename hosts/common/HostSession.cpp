/*
 * Runs one session. It prepares, starts the runtime with deliver as its callback, and starts a
 * watcher that feeds take, the input's end and onStop. It then pumps the page's thread until
 * done() and the end condition both hold. The watcher lives on serve's stack, so events_ points at
 * it only until serve returns, and run tears the runtime down after every path.
 */
#include "hosts/common/HostSession.h"

#include "hosts/common/HostEvents.h"
#include "hosts/common/LineSplitter.h"

SessionOutcome HostSession::run() {
    const SessionOutcome outcome = serve();
    // While the session's own parts still stand: a delivery during the teardown reaches them.
    runtime_.tearDown();
    return outcome;
}

std::unique_ptr<InputSplitter> HostSession::splitter() const {
    return std::make_unique<LineSplitter>();
}

SessionOutcome HostSession::serve() {
    // An outcome here ends the session before any control exists; tearDown in run copes with the
    // null control.
    if (const std::optional<SessionOutcome> early = prepare()) {
        return *early;
    }
    if (!runtime_.start(setup_, [this](const std::string& text) { deliver(text); })) {
        return {kExitCannotStart, true};
    }
    std::unique_ptr<InputSplitter> cutter = splitter();
    // Read before the splitter is moved into the watcher, which then owns it.
    unit_ = cutter->unit();
    tooLongReason_ = tooLongReason(*cutter);
    HostEvents events(runtime_.page().queue(), input(),
                      {[this](const InputMessage& message) { take(message); },
                       [this] {
                           inputEnded_ = true;
                           onInputEnded();
                       },
                       [this](int signal) { onStop(signal); }},
                      std::move(cutter));
    if (!events.started()) {
        return {kExitCannotStart, true};
    }
    events_ = &events;
    begin();
    runtime_.pumpUntil(
        [this] {
            beforeWait();
            return done() && end_.reached();
        },
        [this] { beforeSleep(); });
    const SessionOutcome outcome = end();
    events_ = nullptr;
    return outcome;
}

int HostSession::stopAsked() const {
    // Once onStop has run, or outside serve, the stored signal is the answer. Otherwise the
    // watcher may hold a signal whose onStop task has not run yet on this thread.
    if (stopped() || events_ == nullptr) {
        return stopSignal_;
    }
    return events_->firstSignal();
}

SessionOutcome HostSession::end() {
    // For a stopped session the code comes from stoppedExitCode of the signal; the second field is
    // false when the end gave up on a running queue.
    return {stopped() ? stoppedExitCode(stopSignal_) : 0, workersIdle()};
}

void HostSession::take(const InputMessage& message) {
    // Told even after a stop, so every dropped message is still reported with its number.
    if (message.tooLong) {
        tellIgnored(message, tooLongReason_);
    }
    // Once stopping, the page has nothing more to say.
    if (stopped()) {
        return;
    }
    if (message.tooLong) {
        onTooLong();
    } else {
        onMessage(message);
    }
}

void HostSession::tellIgnored(const InputMessage& message, const std::string& why) const {
    ::tellIgnored(unit_, message.number, why);
}

void HostSession::stopQueue() {
    runtime_.send(std::string(R"({"name":"stop_queue"})"));
    // The stop's time limit starts only once "stop_queue" has gone to the control.
    end_.stopRequested();
}

// The first stop signal; a second one ends the process from the watcher.
void HostSession::onStop(int signal) {
    stopSignal_ = signal;
    stopQueue();
}
