/*
 * Tests EventPool, a pool of five tokens, each with an index and an EventHandler. acquire takes
 * the front of a free list, and the holder sets the token's handle when done. pool.wait then takes
 * back one set token, puts it at the back of the free list and emits freed. allFree reports
 * whether every token has come back. The last test uses this cycle to cap how many jobs run at
 * once.
 */
#include "support/EventPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Korbex::Threading::event_item;
using Korbex::Threading::EventHandler;
using Korbex::Threading::EventPool;

class EventPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counts freed emissions so tests can check there is exactly one per returned token.
        pool.freed.connect([this] { ++freedCount; });
    }

    // Empties the free list and tells the indices in the order they came.
    std::vector<std::int32_t> drain() {
        std::vector<std::int32_t> order;
        // acquire yields null once the free list is empty, which ends the loop.
        while (auto item = pool.acquire()) {
            order.push_back(item->index);
        }
        return order;
    }

    EventPool pool;
    int freedCount = 0;
};

TEST_F(EventPoolTest, TokensSetTogetherComeBackInIndexOrder) {
    const auto first = pool.acquire();
    const auto second = pool.acquire();
    second->handle->set();
    first->handle->set();
    EXPECT_FALSE(pool.allFree());

    // Both tokens are set, but each wait hands back only one, the lower index first. freed fires
    // once per token returned.
    EXPECT_EQ(pool.wait(EventHandler::kInfinite), 0u);
    EXPECT_EQ(freedCount, 1);
    EXPECT_FALSE(pool.allFree());
    EXPECT_EQ(pool.wait(EventHandler::kInfinite), 1u);
    EXPECT_EQ(freedCount, 2);
    EXPECT_TRUE(pool.allFree());
}

TEST_F(EventPoolTest, TimeOutLeavesThePoolAsItWas) {
    EXPECT_EQ(pool.wait(0), EventHandler::kTimeout);
    EXPECT_EQ(freedCount, 0);
    EXPECT_TRUE(pool.allFree());
}

TEST_F(EventPoolTest, AcquiredTokenReturnsToTheBackWhenItsHolderSetsIt) {
    const auto held = pool.acquire();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->index, 0);
    EXPECT_FALSE(pool.allFree());
    // A token that is acquired but not yet set is not something wait can return, so a zero wait
    // times out.
    EXPECT_EQ(pool.wait(0), EventHandler::kTimeout);

    std::thread holder([held] { held->handle->set(); });
    EXPECT_EQ(pool.wait(EventHandler::kInfinite), 0u);
    holder.join();

    EXPECT_EQ(freedCount, 1);
    EXPECT_TRUE(pool.allFree());
    // The returned token 0 goes behind the four never taken, giving the order 1, 2, 3, 4, 0.
    EXPECT_EQ(drain(), (std::vector<std::int32_t>{1, 2, 3, 4, 0}));
}

TEST_F(EventPoolTest, AcquireOnAnEmptyFreeListGivesNothing) {
    EXPECT_EQ(drain().size(), 5u);
    EXPECT_EQ(pool.acquire(), nullptr);
}

TEST_F(EventPoolTest, TokenSetAgainAfterItCameBackIsNotListedTwice) {
    const auto held = pool.acquire();
    held->handle->set();
    EXPECT_EQ(pool.wait(0), 0u);
    // Setting a token that is already back still lets wait report it. drain below shows it sits in
    // the free list only once.
    held->handle->set();
    EXPECT_EQ(pool.wait(0), 0u);

    EXPECT_TRUE(pool.allFree());
    EXPECT_EQ(drain(), (std::vector<std::int32_t>{1, 2, 3, 4, 0}));
}

TEST_F(EventPoolTest, HolderMaySetItsTokenAfterThePoolIsGone) {
    auto owned = std::make_unique<EventPool>();
    const auto held = owned->acquire();
    owned.reset();
    // A token acquired from a pool stays usable after the pool is destroyed, and set must still
    // succeed.
    EXPECT_TRUE(held->handle->set());
}

// The queue's use: start the first round at once, then one job per `freed`, each job giving its
// token back from a thread of its own when it ends.
TEST_F(EventPoolTest, BoundsHowManyHoldersRunAtOnce) {
    constexpr int kJobs = 12;
    constexpr int kBound = 2;
    int started = 0;
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    std::vector<std::thread> jobs;
    // startOne runs only on the test thread, either directly or from freed inside pool.wait, so
    // started is a plain int. running is atomic because job threads decrement it.
    const auto startOne = [&] {
        if (started == kJobs) {
            return;
        }
        ++started;
        auto token = pool.acquire();
        ASSERT_NE(token, nullptr);
        const int now = ++running;
        int seen = mostRunning.load();
        // Raises mostRunning to now only if now is larger; a failed exchange reloads seen and the
        // loop compares again.
        while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
        }
        // The job lowers running before it sets its token. So when wait returns the token and
        // startOne counts the next job, the finished one is already excluded and the peak stays at
        // kBound.
        jobs.emplace_back([&running, token] {
            --running;
            token->handle->set();
        });
    };
    pool.freed.connect(startOne);
    for (int i = 0; i < kBound; ++i) {
        startOne();
    }
    // Stops only when all 12 jobs have started and every token has come back; stopping on allFree
    // alone could end before all jobs have started.
    while (!(pool.allFree() && started == kJobs)) {
        ASSERT_NE(pool.wait(EventHandler::kInfinite), EventHandler::kFailed);
    }
    for (auto& job : jobs) {
        job.join();
    }
    EXPECT_EQ(started, kJobs);
    EXPECT_LE(mostRunning.load(), kBound);
}

}  // namespace
