#include "support/WorkerThreads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Korbex::Threading::runDetached;

// Bound for events that come within milliseconds; it only keeps a broken build from hanging.
// Shorter than the time a finished thread waits for more work, so that a release that only
// came with the thread's end fails the test.
constexpr auto kPatience = std::chrono::seconds(10);

TEST(WorkerThreads, RefusesEmptyWork) {
    EXPECT_FALSE(runDetached(nullptr));
}

// Jobs run side by side: work that waits for all the others must not wait for a thread that one
// of them occupies.
TEST(WorkerThreads, EveryWorkRunsAtOnceOnAThreadOfItsOwn) {
    constexpr int kWorks = 12;
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int finished = 0;
    bool offCaller = true;
    const std::thread::id caller = std::this_thread::get_id();
    for (int round = 0; round < 2; ++round) {
        for (int work = 0; work < kWorks; ++work) {
            ASSERT_TRUE(runDetached([&, round] {
                std::unique_lock lock(mutex);
                offCaller = offCaller && std::this_thread::get_id() != caller;
                ++started;
                changed.notify_all();
                changed.wait_for(lock, kPatience, [&] { return started >= kWorks * (round + 1); });
                ++finished;
                changed.notify_all();
            }));
        }
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            changed.wait_for(lock, kPatience, [&] { return finished == kWorks * (round + 1); }))
            << "round " << round << ": " << started << " started";
        EXPECT_EQ(started, finished);
    }
    EXPECT_TRUE(offCaller);
}

// A job's run holds the job; a thread that waits for more work must not keep it alive.
TEST(WorkerThreads, ReleasesWhatTheWorkHeldWhenItReturns) {
    struct Held {
        std::promise<void> released;
        ~Held() { released.set_value(); }
    };
    for (int run = 0; run < 3; ++run) {
        auto held = std::make_shared<Held>();
        std::future<void> released = held->released.get_future();
        ASSERT_TRUE(runDetached([held] {}));
        held.reset();
        EXPECT_EQ(released.wait_for(kPatience), std::future_status::ready) << "run " << run;
    }
}

}  // namespace
