#pragma once
// A ticker on a detached thread of its own: fires `tick` at once when started, then once per
// period until stopped. Stopping never blocks; the sleep between ticks ends early on a stop.
//
// The thread holds the signal and its stop flag itself, so the owner may destroy the Timer at
// any time. A tick that is already under way still finishes; when its handlers use state that
// dies with the owner, call stopAndWait() first.
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

namespace Korbex::Threading {

class Timer {
public:
    using Signal = boost::signals2::signal<void()>;
    static constexpr std::uint32_t kPeriodMilliseconds = 1000;

    // Connect before start(); the handlers run on the timer's thread.
    Signal& tick;

    explicit Timer(std::uint32_t periodMilliseconds = kPeriodMilliseconds);
    // Stops the thread and disconnects the handlers without waiting for a running tick.
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Starts a new thread on a new stop flag; a run still going is stopped first. False when
    // the thread could not be started.
    bool start();

    // Sets the stop flag: the thread ends after the tick under way, if any, without sleeping out
    // its period. Returns at once.
    void stop();

    // Stops, then waits until every thread of this timer has ended, so that no handler runs any
    // more. Called from a tick handler it only stops, since that thread cannot wait for itself.
    void stopAndWait();

private:
    struct State;
    using StopFlag = std::shared_ptr<std::atomic<bool>>;

    explicit Timer(std::shared_ptr<State> state);
    static void run(const std::shared_ptr<State>& state, const StopFlag& stopFlag);

    std::shared_ptr<State> state_;
    StopFlag stopFlag_;
};

}  // namespace Korbex::Threading
