#pragma once
// The skeleton that every session of the hosts shares: it makes the control with the page's
// callback, watches the input and the stop signals, pumps the page's thread until the session may
// end, and tells how it ended. A first stop signal stops the queue and gives the jobs a limited
// time to report; a second one ends the process from the watcher. A message of the input too
// long to take is told on standard error as it comes, with its number.
//
// A session fills in what differs: where the page's texts go, what its input is and what a
// message means, what it does first, and when it is done.
#include <memory>
#include <optional>
#include <string>

#include "hosts/common/ControlSetup.h"
#include "hosts/common/EndCondition.h"
#include "hosts/common/HostEvents.h"
#include "hosts/common/HostRuntime.h"
#include "hosts/common/InputSplitter.h"
#include "hosts/common/SessionOutcome.h"

class HostSession {
public:
    virtual ~HostSession() = default;
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Runs on the calling thread, which becomes the page's thread; the control is torn down
    // before it returns.
    SessionOutcome run();

protected:
    explicit HostSession(ControlSetup setup) : setup_(std::move(setup)) {}

    // Before the control is made; an outcome ends the session there.
    virtual std::optional<SessionOutcome> prepare() { return std::nullopt; }
    // One text the control delivered to the page, as UTF-8 without its final line feed.
    virtual void deliver(const std::string& text) = 0;
    // The descriptor the page's messages come on (-1 for none), and how they are cut.
    virtual int input() const { return -1; }
    virtual std::unique_ptr<InputSplitter> splitter() const;
    // One message of the input, until a stop signal came.
    virtual void onMessage(const InputMessage& /*message*/) {}
    // A message too long to take, after it was told on standard error.
    virtual void onTooLong() {}
    // After the last message of the input.
    virtual void onInputEnded() {}
    // Once the control and the watcher run, before the first wait.
    virtual void begin() {}
    // After every task of the pump and before its first, on the page's thread.
    virtual void beforeWait() {}
    // When the page's thread has nothing left to deliver, just before it sleeps.
    virtual void beforeSleep() {}
    // Whether only the queue's end is left to wait for: once the input ended or a stop came.
    virtual bool done() const { return inputEnded_ || stopped(); }
    // How the session ended, once the queue is idle or given up: 128 + signal when stopped.
    virtual SessionOutcome end();

    // Tells on standard error that `message` of the input is passed over, and why.
    void tellIgnored(const InputMessage& message, const std::string& why) const;

    // Sends "stop_queue" and starts the time limit of the stop.
    void stopQueue();

    HostRuntime& runtime() { return runtime_; }
    bool stopped() const { return stopSignal_ != 0; }
    // The stop signal that came, 0 when none: also one the page's thread has not run yet, for a
    // wait on that thread, which nothing else would end.
    int stopAsked() const;
    int stopSignal() const { return stopSignal_; }
    // False when the end gave up on a queue that still ran.
    bool workersIdle() const { return !end_.gaveUp(); }

private:
    SessionOutcome serve();
    void take(const InputMessage& message);
    void onStop(int signal);

    ControlSetup setup_;
    HostRuntime runtime_;
    EndCondition end_{runtime_, EndCondition::kStopLimit};
    std::string unit_;           // what the input's messages are called
    std::string tooLongReason_;  // why one too long is passed over
    bool inputEnded_ = false;
    int stopSignal_ = 0;
    const HostEvents* events_ = nullptr;  // while run() watches
};
