#include "support/Timer.h"

#include <boost/thread/thread.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace Korbex::Threading {

namespace {

// The timer whose tick the current thread runs, if any.
thread_local const void* tickingTimer = nullptr;

}  // namespace

// Everything the thread touches; it outlives the Timer for as long as a thread runs.
struct Timer::State {
    explicit State(std::uint32_t periodMilliseconds) : period(periodMilliseconds) {}

    // Sleeps one period; false when the stop flag ended the sleep.
    bool sleepUnlessStopped(const std::atomic<bool>& stopFlag) {
        std::unique_lock<std::mutex> lock(mutex);
        return !changed.wait_for(lock, period, [&] { return stopFlag.load(); });
    }

    void stop(std::atomic<bool>& stopFlag) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            stopFlag.store(true);
        }
        changed.notify_all();
    }

    void enter() {
        std::lock_guard<std::mutex> guard(mutex);
        ++running;
    }

    void leave() {
        {
            std::lock_guard<std::mutex> guard(mutex);
            --running;
        }
        changed.notify_all();
    }

    void waitUntilNoneRuns() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return running == 0; });
    }

    Signal signal;
    const std::chrono::milliseconds period;
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;  // threads started and not yet ended
};

Timer::Timer(std::uint32_t periodMilliseconds)
    : Timer(std::make_shared<State>(periodMilliseconds)) {}

Timer::Timer(std::shared_ptr<State> state) : tick(state->signal), state_(std::move(state)) {}

Timer::~Timer() {
    stop();
    tick.disconnect_all_slots();
}

bool Timer::start() {
    stop();
    stopFlag_ = std::make_shared<std::atomic<bool>>(false);
    state_->enter();
    try {
        boost::thread(&Timer::run, state_, stopFlag_).detach();
        return true;
    } catch (const boost::thread_resource_error&) {
        state_->leave();
        return false;
    }
}

void Timer::stop() {
    if (stopFlag_ != nullptr) {
        state_->stop(*stopFlag_);
    }
}

void Timer::stopAndWait() {
    stop();
    if (tickingTimer != state_.get()) {
        state_->waitUntilNoneRuns();
    }
}

void Timer::run(const std::shared_ptr<State>& state, const StopFlag& stopFlag) {
    tickingTimer = state.get();
    while (!stopFlag->load()) {
        state->signal();
        if (!state->sleepUnlessStopped(*stopFlag)) {
            break;
        }
    }
    state->leave();
}

}  // namespace Korbex::Threading
