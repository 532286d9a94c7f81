#pragma once
// A ticker: fires `tick` at once when started, then once per period until stopped. Stopping
// never blocks; a stopped timer's next tick is dropped at once, not slept out.
//
// The ticks of all timers run on one thread, started with the first timer and kept for the life
// of the process: jobs start a timer for every file, and a thread of its own for each start
// cost more than the download of a small file. Handlers must therefore return quickly.
//
// That thread holds the signal itself, so the owner may destroy the Timer at any time. A tick
// that is already under way still finishes; when its handlers use state that dies with the
// owner, call stopAndWait() first.
#include <boost/signals2/signal.hpp>

#include <chrono>
#include <cstdint>
#include <memory>

namespace Korbex::Threading {

class Timer {
public:
    using Signal = boost::signals2::signal<void()>;
    static constexpr std::uint32_t kPeriodMilliseconds = 1000;

    // Connect before start(); the handlers run on the ticking thread.
    Signal& tick;

    explicit Timer(std::uint32_t periodMilliseconds = kPeriodMilliseconds);
    // Stops and disconnects the handlers without waiting for a running tick.
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Starts a new run; a run still going is stopped first. False when the ticking thread could
    // not be started.
    bool start();
    // The same, with the first tick one period after the start instead of at once. A run that
    // is stopped before then costs the ticking thread nothing, not even a wake.
    bool startAfterPeriod();

    // Ends the run: no tick begins after this, a tick under way finishes. Returns at once.
    void stop();

    // Stops, then waits until no tick of this timer runs any more. Called from a tick handler it
    // only stops: ticks run one at a time, so none of another timer can be under way then.
    void stopAndWait();

private:
    struct State;
    struct Run;
    class Ticker;

    explicit Timer(std::shared_ptr<State> state);
    bool startDueIn(std::chrono::milliseconds delay);

    std::shared_ptr<State> state_;
    std::shared_ptr<Run> run_;
};

}  // namespace Korbex::Threading
