#include "support/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Korbex::Threading::Timer;

// A period no test waits out: a run that only ends after its sleep would hang the test.
constexpr std::uint32_t kNever = 24 * 60 * 60 * 1000;
// Generous bound for events that come within milliseconds; it only keeps a broken build from
// hanging.
constexpr auto kPatience = std::chrono::seconds(30);

// Counts ticks and remembers the threads they ran on.
class TickProbe {
public:
    void connectTo(Timer& timer) {
        timer.tick.connect([this] {
            std::lock_guard guard(mutex_);
            threads_.push_back(std::this_thread::get_id());
            changed_.notify_all();
        });
    }

    bool waitForTicks(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return threads_.size() >= count; });
    }

    std::vector<std::thread::id> threads() {
        std::lock_guard guard(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread::id> threads_;
};

// A timer of the shortest period, started now, ticks three times and is stopped. Every timer
// ticks on one thread, earliest due first: whatever fell due before those ticks has run by then.
bool witnessTicksThrice() {
    Timer witness(1);
    TickProbe probe;
    probe.connectTo(witness);
    const bool ticked = witness.start() && probe.waitForTicks(3);
    witness.stopAndWait();
    return ticked;
}

TEST(Timer, FirstTickComesAtOnceOffTheStartingThread) {
    Timer timer(kNever);
    TickProbe probe;
    probe.connectTo(timer);
    ASSERT_TRUE(timer.start());

    ASSERT_TRUE(probe.waitForTicks(1));
    EXPECT_NE(probe.threads()[0], std::this_thread::get_id());
    timer.stopAndWait();
}

// Ticks run on one thread, earliest due first: a witness that ticks three times would have let
// a tick due at the start come first.
TEST(Timer, StartAfterPeriodLeavesOutTheTickAtOnce) {
    Timer late(kNever);
    TickProbe lateProbe;
    lateProbe.connectTo(late);
    ASSERT_TRUE(late.startAfterPeriod());
    ASSERT_TRUE(witnessTicksThrice());
    late.stopAndWait();
    EXPECT_TRUE(lateProbe.threads().empty());
}

// A run added while the ticking thread sleeps until a later moment (or for good) must wake it,
// whichever way it starts; a run due later than the thread's sleep need not.
TEST(Timer, ARunDueBeforeTheThreadsSleepEndsIsNotMissed) {
    struct Case {
        const char* label;
        bool sleeperRuns;  // a run due in a day keeps the thread asleep until then
        bool afterPeriod;
    };
    for (const Case& c : {Case{"asleep for good, at once", false, false},
                          Case{"asleep for good, after the period", false, true},
                          Case{"asleep for a day, at once", true, false},
                          Case{"asleep for a day, after the period", true, true}}) {
        SCOPED_TRACE(c.label);
        Timer sleeper(kNever);
        if (c.sleeperRuns) {
            ASSERT_TRUE(sleeper.startAfterPeriod());
        }
        Timer timer(1);
        TickProbe probe;
        probe.connectTo(timer);
        ASSERT_TRUE(c.afterPeriod ? timer.startAfterPeriod() : timer.start());
        EXPECT_TRUE(probe.waitForTicks(2));
        timer.stopAndWait();
        sleeper.stopAndWait();
    }
}

// Every timer ticks on one thread, earliest due first. The stopped timer falls due a period after
// its last tick, before the second tick of a witness of the same period started after the stop:
// once the witness has ticked three times, a tick the stop failed to drop would have come.
TEST(Timer, KeepsTickingUntilStoppedAndNotAfter) {
    Timer timer(1);
    TickProbe probe;
    probe.connectTo(timer);
    ASSERT_TRUE(timer.start());
    ASSERT_TRUE(probe.waitForTicks(3));

    timer.stopAndWait();
    const auto ticks = probe.threads();
    ASSERT_TRUE(witnessTicksThrice());

    EXPECT_EQ(probe.threads().size(), ticks.size()) << "a tick after the stop";
    for (const auto& thread : ticks) {
        EXPECT_EQ(thread, ticks[0]);
    }
}

TEST(Timer, TicksAgainAfterTheDefaultSecond) {
    Timer timer;
    TickProbe probe;
    probe.connectTo(timer);
    ASSERT_TRUE(timer.start());
    EXPECT_TRUE(probe.waitForTicks(2));
    timer.stopAndWait();
}

// With a period of a day, stopAndWait() returns only if the stop cuts the sleep short.
TEST(Timer, StopEndsTheSleepBetweenTicks) {
    Timer timer(kNever);
    TickProbe probe;
    probe.connectTo(timer);
    ASSERT_TRUE(timer.start());
    ASSERT_TRUE(probe.waitForTicks(1));
    timer.stopAndWait();
    EXPECT_EQ(probe.threads().size(), 1u);
}

TEST(Timer, StopBeforeStartAndStopTwiceAreHarmless) {
    Timer timer(kNever);
    timer.stop();
    timer.stopAndWait();
    ASSERT_TRUE(timer.start());
    timer.stop();
    timer.stop();
    timer.stopAndWait();
}

// A restart runs on a new thread; the earlier thread ends on its own flag, whether or not the
// owner stopped it first (stopAndWait waits for both).
TEST(Timer, RestartEndsTheEarlierRun) {
    for (const bool stopFirst : {true, false}) {
        Timer timer(kNever);
        TickProbe probe;
        probe.connectTo(timer);
        ASSERT_TRUE(timer.start());
        ASSERT_TRUE(probe.waitForTicks(1));
        if (stopFirst) {
            timer.stop();
        }
        ASSERT_TRUE(timer.start());
        ASSERT_TRUE(probe.waitForTicks(2)) << "stopFirst " << stopFirst;
        timer.stopAndWait();
        EXPECT_EQ(probe.threads().size(), 2u);
    }
}

TEST(Timer, HandlerMayStopItsOwnTimer) {
    Timer timer(1);
    TickProbe probe;
    probe.connectTo(timer);
    timer.tick.connect([&timer] { timer.stopAndWait(); });
    ASSERT_TRUE(timer.start());
    ASSERT_TRUE(probe.waitForTicks(1));
    timer.stopAndWait();
    EXPECT_EQ(probe.threads().size(), 1u);
}

// Ticks of all timers share one thread, so a handler that waited for another timer's tick to
// end would wait for itself.
TEST(Timer, HandlerMayStopAndWaitForAnotherTimer) {
    Timer other(1);
    TickProbe otherProbe;
    otherProbe.connectTo(other);
    ASSERT_TRUE(other.start());
    ASSERT_TRUE(otherProbe.waitForTicks(1));

    Timer timer(kNever);
    timer.tick.connect([&other] { other.stopAndWait(); });
    TickProbe probe;
    probe.connectTo(timer);
    ASSERT_TRUE(timer.start());
    ASSERT_TRUE(probe.waitForTicks(1));
    const std::size_t otherTicks = otherProbe.threads().size();
    timer.stopAndWait();
    EXPECT_EQ(otherProbe.threads().size(), otherTicks);
}

// The owner destroys the timer while a tick runs; the tick finishes on state the thread owns.
TEST(Timer, OwnerMayDestroyTheTimerDuringATick) {
    auto timer = std::make_unique<Timer>(1);
    std::mutex mutex;
    std::condition_variable changed;
    bool inTick = false;
    bool released = false;
    bool finished = false;
    timer->tick.connect([&] {
        std::unique_lock lock(mutex);
        inTick = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        finished = true;
        changed.notify_all();
    });
    ASSERT_TRUE(timer->start());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kPatience, [&] { return inTick; }));
    }

    timer.reset();
    std::unique_lock lock(mutex);
    released = true;
    changed.notify_all();
    EXPECT_TRUE(changed.wait_for(lock, kPatience, [&] { return finished; }));
}

}  // namespace
