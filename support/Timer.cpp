#include "support/Timer.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Korbex::Threading {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// What the ticking thread touches of a timer; it outlives the Timer while a run holds it.
struct Timer::State {
    explicit State(std::uint32_t periodMilliseconds) : period(periodMilliseconds) {}

    Signal signal;
    const std::chrono::milliseconds period;
};

// One run of a timer, from start() to stop(). Its fields are guarded by the ticker's lock.
struct Timer::Run {
    Run(std::shared_ptr<State> owner, Clock::time_point firstDue)
        : state(std::move(owner)), due(firstDue) {}

    const std::shared_ptr<State> state;
    Clock::time_point due;
    bool stopped = false;
};

// The one thread that fires every timer's ticks, each run's when it falls due. Never destroyed:
// the thread waits on it until the process ends.
class Timer::Ticker {
public:
    static Ticker& instance() {
        static Ticker* const ticker = new Ticker;
        return *ticker;
    }

    bool add(std::shared_ptr<Run> run) {
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            if (!started_ && !startThread()) {
                run->stopped = true;
                return false;
            }
            // A thread that sleeps until an earlier moment, or is awake, sees the run in time.
            wake = run->due < sleepsUntil_;
            runs_.push_back(std::move(run));
        }
        if (wake) {
            wake_.notify_one();
        }
        return true;
    }

    // The thread is not woken: it drops the run when it next looks, and fires it no more.
    void stop(Run& run) {
        const std::lock_guard lock(mutex_);
        run.stopped = true;
    }

    // Until no tick of any run of `state` is under way. On the ticking thread at once: the tick
    // under way is the caller's own.
    void waitUntilIdle(const State& state) {
        std::unique_lock lock(mutex_);
        if (std::this_thread::get_id() != thread_) {
            idle_.wait(lock, [&] { return firing_ != &state; });
        }
    }

private:
    Ticker() = default;

    bool startThread() {
        try {
            boost::thread([this] { loop(); }).detach();
        } catch (const boost::thread_resource_error&) {
            return false;
        }
        started_ = true;
        return true;
    }

    void loop() {
        std::unique_lock lock(mutex_);
        thread_ = std::this_thread::get_id();
        for (;;) {
            std::erase_if(runs_, [](const std::shared_ptr<Run>& run) { return run->stopped; });
            const auto next = std::min_element(
                runs_.begin(), runs_.end(),
                [](const auto& left, const auto& right) { return left->due < right->due; });
            if (next == runs_.end()) {
                sleepsUntil_ = Clock::time_point::max();
                wake_.wait(lock);
            } else if ((*next)->due > Clock::now()) {
                sleepsUntil_ = (*next)->due;
                wake_.wait_until(lock, sleepsUntil_);
            } else {
                fire(lock, *next);
            }
            sleepsUntil_ = Clock::time_point::min();
        }
    }

    // Fires outside the lock, so that handlers may start and stop timers.
    void fire(std::unique_lock<std::mutex>& lock, std::shared_ptr<Run> run) {
        firing_ = run->state.get();
        lock.unlock();
        run->state->signal();
        lock.lock();
        firing_ = nullptr;
        run->due = Clock::now() + run->state->period;
        idle_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable wake_;  // for the ticking thread: a run came
    std::condition_variable idle_;  // for stopAndWait(): a tick ended
    std::vector<std::shared_ptr<Run>> runs_;
    const State* firing_ = nullptr;
    // When the thread's sleep ends by itself; the earliest moment while it is awake.
    Clock::time_point sleepsUntil_ = Clock::time_point::min();
    // Compared rather than marked in thread-local storage: in a loaded module that storage is
    // made per thread on first use, and LeakSanitizer crashed scanning it in threads that still
    // waited at exit.
    std::thread::id thread_;
    bool started_ = false;
};

Timer::Timer(std::uint32_t periodMilliseconds)
    : Timer(std::make_shared<State>(periodMilliseconds)) {}

Timer::Timer(std::shared_ptr<State> state) : tick(state->signal), state_(std::move(state)) {}

Timer::~Timer() {
    stop();
    tick.disconnect_all_slots();
}

bool Timer::start() {
    return startDueIn(std::chrono::milliseconds(0));
}

bool Timer::startAfterPeriod() {
    return startDueIn(state_->period);
}

bool Timer::startDueIn(std::chrono::milliseconds delay) {
    stop();
    run_ = std::make_shared<Run>(state_, Clock::now() + delay);
    return Ticker::instance().add(run_);
}

void Timer::stop() {
    if (run_ != nullptr) {
        Ticker::instance().stop(*run_);
    }
}

void Timer::stopAndWait() {
    stop();
    if (run_ != nullptr) {
        Ticker::instance().waitUntilIdle(*state_);
    }
}

}  // namespace Korbex::Threading
