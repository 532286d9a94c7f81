/*
 * Tests EventHandler as a manual-reset event: set leaves it signalled for any number of waits
 * until reset clears it, and one set wakes every waiting thread. The static waitAny reports the
 * lowest index among signalled events, provided they all share one Group. It returns a plain index
 * on success, or kTimeout or kFailed.
 */
#include "support/EventHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Korbex::Threading::EventHandler;

TEST(EventHandler, WaitReportsTheStateWithoutChangingIt) {
    EventHandler event;
    // A wait of 0 only polls the state. A wait of 10 blocks briefly, and both time out while the
    // event is unset.
    EXPECT_EQ(event.wait(0), EventHandler::kTimeout);
    EXPECT_EQ(event.wait(10), EventHandler::kTimeout);

    EXPECT_TRUE(event.set());
    EXPECT_EQ(event.wait(0), EventHandler::kSignalled);
    EXPECT_EQ(event.wait(0), EventHandler::kSignalled);
    EXPECT_EQ(event.wait(EventHandler::kInfinite), EventHandler::kSignalled);

    EXPECT_TRUE(event.reset());
    EXPECT_EQ(event.wait(0), EventHandler::kTimeout);
    // The timeout code is pinned to the exact value 258, not merely to being distinct from the
    // other results.
    EXPECT_EQ(EventHandler::kTimeout, 258u);
}

TEST(EventHandler, OneSetReleasesEveryThreadWaitingWithoutTimeOut) {
    EventHandler event;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (event.wait(EventHandler::kInfinite) == EventHandler::kSignalled) {
                ++released;
            }
        });
    }
    // The set may happen before some threads have started waiting. All three must still be
    // released, because a wake leaves the event signalled instead of consuming it.
    event.set();
    for (auto& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(released.load(), 3);
}

class WaitAnyTest : public ::testing::Test {
protected:
    // Every event is built on the same shared Group. FailsOnEventsItCannotWaitOnTogether shows
    // that waitAny refuses events outside a common group.
    void SetUp() override {
        auto group = std::make_shared<EventHandler::Group>();
        for (auto& event : events) {
            event = std::make_shared<EventHandler>(group);
        }
    }

    // Starts as four null pointers; SetUp replaces each one before any test body runs.
    std::vector<std::shared_ptr<EventHandler>> events{4};
};

TEST_F(WaitAnyTest, ReturnsTheLowestSetIndexAndResetsNothing) {
    EXPECT_EQ(EventHandler::waitAny(events, 0), EventHandler::kTimeout);

    events[3]->set();
    events[1]->set();
    // Events 3 and 1 are both set, and the lowest index wins. The repeated call shows waitAny
    // resets nothing.
    EXPECT_EQ(EventHandler::waitAny(events, 0), 1u);
    EXPECT_EQ(EventHandler::waitAny(events, 0), 1u);

    events[1]->reset();
    EXPECT_EQ(EventHandler::waitAny(events, EventHandler::kInfinite), 3u);
}

TEST_F(WaitAnyTest, WakesOnASetFromAnotherThread) {
    // The set may land before or after waitAny begins blocking; either way it must return index 2.
    std::thread setter([this] { events[2]->set(); });
    EXPECT_EQ(EventHandler::waitAny(events, EventHandler::kInfinite), 2u);
    setter.join();
}

TEST_F(WaitAnyTest, FailsOnEventsItCannotWaitOnTogether) {
    const auto stranger = std::make_shared<EventHandler>();
    stranger->set();
    // The lists are an empty list, one with an event from no shared group, and one with a null
    // entry. Each must give kFailed even though "stranger" is already signalled, so the check
    // happens before any state is read.
    const std::vector<std::vector<std::shared_ptr<EventHandler>>> cases = {
        {},
        {events[0], stranger},
        {events[0], nullptr},
    };
    for (const auto& set : cases) {
        EXPECT_EQ(EventHandler::waitAny(set, 0), EventHandler::kFailed) << set.size();
    }
}

}  // namespace
