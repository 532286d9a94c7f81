/*
 * Tests platform::Apartment, a task queue served by one thread. post queues a task and returns at
 * once. call runs a task on the apartment's thread and waits for it. run and runUntil pump the
 * queue on the owning thread. The tests cover ordering per sender across threads, when the idle
 * hook runs, inline calls from the owning thread, and delivery inside a nested pump. They also
 * check that shutDown releases waiting callers, drops queued posts, and makes every later
 * operation fail with RPC_E_DISCONNECTED.
 */
#include "platform/Apartment.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Records which sender ran a task, the task's place in that sender's sequence, and whether it ran
// on the apartment's thread.
struct Sent {
    int sender;
    int sequence;
    bool onApartmentThread;
};

// Four threads each send 1000 tasks, using post for even i and call for odd i, while the main
// thread pumps until all 4000 have run. Each sender's numbers must then appear as 0, 1, 2, and so
// on with no gap or swap, which shows that posts and calls from one thread share a single FIFO
// order.
TEST(ApartmentTest, CallsAndPostsFromEachThreadRunInOrderOnTheApartmentThread) {
    constexpr int kSenders = 4;
    constexpr int kPerSender = 1000;
    Apartment apartment;
    std::vector<Sent> log;  // touched on the apartment's thread only
    {
        std::vector<std::jthread> senders;
        for (int sender = 0; sender < kSenders; ++sender) {
            senders.emplace_back([&apartment, &log, sender] {
                int lastRun = -1;  // written by the apartment's thread, read here after each call
                for (int i = 0; i < kPerSender; ++i) {
                    auto record = [&apartment, &log, sender, i] {
                        log.push_back({sender, i, apartment.isCurrentThread()});
                    };
                    if (i % 2 == 0) {
                        // The post returns before its task runs, yet the next call from this
                        // thread must still run after it.
                        ASSERT_EQ(S_OK, apartment.post(record));
                        continue;
                    }
                    ASSERT_EQ(S_OK, apartment.call([&] {
                        record();
                        lastRun = i;
                    }));
                    EXPECT_EQ(i, lastRun);  // the call returned after it ran
                }
            });
        }
        // The main thread owns the apartment and pumps it. The inner scope ends by joining every
        // sender before log is checked.
        EXPECT_TRUE(apartment.runUntil(
            [&] { return log.size() == static_cast<std::size_t>(kSenders * kPerSender); }));
    }
    std::vector<int> next(kSenders, 0);
    for (const Sent& sent : log) {
        EXPECT_TRUE(sent.onApartmentThread);
        EXPECT_EQ(next[sent.sender], sent.sequence) << "sender " << sent.sender;
        next[sent.sender] = sent.sequence + 1;
    }
}

// The pump's idle hook runs only once the queue has run dry, never between queued tasks.
TEST(ApartmentTest, TheHookBeforeSleepRunsOnlyWhenNoTaskWaits) {
    Apartment apartment;
    int ran = 0;
    std::vector<int> ranAtSleep;
    bool done = false;
    for (int task = 0; task < 3; ++task) {
        ASSERT_EQ(S_OK, apartment.post([&] { ++ran; }));
    }
    // Three tasks are queued before pumping starts. The hook sees ran equal to 3 and then posts
    // the task that ends the wait, so the hook runs only once and ranAtSleep ends as {3}.
    EXPECT_TRUE(apartment.runUntil([&] { return done; },
                                   [&] {
                                       ranAtSleep.push_back(ran);
                                       ASSERT_EQ(S_OK, apartment.post([&] { done = true; }));
                                   }));
    EXPECT_EQ(ranAtSleep, std::vector<int>{3});
}

// A call made from inside a task on the apartment's thread runs at once, not behind the task
// queued after it. A call from the owning thread with no pump running also runs in place.
TEST(ApartmentTest, CallOnTheApartmentThreadRunsInlineAheadOfQueuedTasks) {
    Apartment apartment;
    std::vector<std::string> log;
    ASSERT_EQ(S_OK, apartment.post([&] {
        log.push_back("outer begins");
        EXPECT_EQ(S_OK, apartment.call([&] { log.push_back("inline call"); }));
        log.push_back("outer ends");
    }));
    ASSERT_EQ(S_OK, apartment.post([&] { log.push_back("queued after"); }));
    EXPECT_TRUE(apartment.runUntil([&] { return log.size() == 4; }));
    EXPECT_EQ(
        (std::vector<std::string>{"outer begins", "inline call", "outer ends", "queued after"}),
        log);

    bool ran = false;
    EXPECT_EQ(S_OK, apartment.call([&] { ran = true; }));  // no pump needed
    EXPECT_TRUE(ran);
}

// The handler pumps a nested runUntil while a worker calls in, and every call must run inside that
// nested pump, so all three deliveries record inModalWait as true. call blocks the worker, so
// without nested delivery the worker and the handler would each wait for the other.
TEST(ApartmentTest, ModalWaitKeepsDeliveringCallsFromOtherThreads) {
    constexpr int kDeliveries = 3;
    Apartment apartment;
    bool inModalWait = false;
    bool chooserClosed = false;
    bool handlerDone = false;
    std::vector<bool> deliveredDuringWait;
    ASSERT_EQ(S_OK, apartment.post([&] {
        // Plays a handler that opens a modal chooser: a worker delivers while it is open and
        // closes it by posting.
        std::jthread worker([&] {
            for (int i = 0; i < kDeliveries; ++i) {
                EXPECT_EQ(S_OK,
                          apartment.call([&] { deliveredDuringWait.push_back(inModalWait); }));
            }
            EXPECT_EQ(S_OK, apartment.post([&] { chooserClosed = true; }));
        });
        inModalWait = true;
        EXPECT_TRUE(apartment.runUntil([&] { return chooserClosed; }));
        inModalWait = false;
        handlerDone = true;
    }));
    EXPECT_TRUE(apartment.runUntil([&] { return handlerDone; }));
    EXPECT_EQ(std::vector<bool>(kDeliveries, true), deliveredDuringWait);
}

// After shutDown, call and post fail on any thread without running the task, and runUntil reports
// false.
TEST(ApartmentTest, EverythingFailsAtOnceAfterShutDown) {
    Apartment apartment;
    apartment.shutDown();
    bool ran = false;
    auto mark = [&] { ran = true; };
    EXPECT_EQ(RPC_E_DISCONNECTED, apartment.call(mark));
    EXPECT_EQ(RPC_E_DISCONNECTED, apartment.post(mark));
    std::jthread([&] {
        EXPECT_EQ(RPC_E_DISCONNECTED, apartment.call(mark));
        EXPECT_EQ(RPC_E_DISCONNECTED, apartment.post(mark));
    }).join();
    EXPECT_FALSE(apartment.runUntil([] { return false; }));
    EXPECT_TRUE(apartment.run());  // returns at once
    EXPECT_FALSE(ran);
    apartment.shutDown();  // a second shutdown is harmless
}

// One post and three blocked calls wait in the queue with nobody pumping. shutDown must give each
// caller RPC_E_DISCONNECTED and run none of the tasks. It must also destroy the queued post, which
// releases the shared_ptr it captured, so postedAlive expires.
TEST(ApartmentTest, ShutDownReleasesWaitingCallersAndDropsPosts) {
    constexpr std::size_t kCallers = 3;
    Apartment apartment;
    auto postedCapture = std::make_shared<int>(0);
    std::weak_ptr<int> postedAlive = postedCapture;
    bool ran = false;
    ASSERT_EQ(S_OK, apartment.post([&ran, capture = std::move(postedCapture)] { ran = true; }));
    std::vector<HRESULT> results(kCallers, S_OK);
    std::vector<std::jthread> callers;
    for (std::size_t i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] { results[i] = apartment.call([&] { ran = true; }); });
    }
    // Nobody pumps: wait until every caller is queued behind the post.
    while (apartment.queued() < kCallers + 1) {
        std::this_thread::yield();
    }
    apartment.shutDown();
    for (std::jthread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(std::vector<HRESULT>(kCallers, RPC_E_DISCONNECTED), results);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(postedAlive.expired());
    EXPECT_EQ(0u, apartment.queued());
}

// The apartment belongs to another thread that runs it, so on the test thread run and runUntil
// refuse to pump, and posting null gives E_INVALIDARG. A call whose task shuts the apartment down
// still returns S_OK, later calls fail, and the owner's run returns true.
TEST(ApartmentTest, TaskThatShutsDownCompletesItsCallAndEndsRun) {
    std::promise<Apartment*> started;
    std::promise<void> leave;
    bool runReturned = false;
    std::jthread page([&] {
        Apartment apartment;
        started.set_value(&apartment);
        runReturned = apartment.run();
        leave.get_future().wait();  // keep the apartment until the test has used it
    });
    Apartment& apartment = *started.get_future().get();
    EXPECT_FALSE(apartment.run());  // not this thread's apartment
    EXPECT_FALSE(apartment.runUntil([] { return true; }));
    EXPECT_EQ(E_INVALIDARG, apartment.post(nullptr));

    bool ran = false;
    EXPECT_EQ(S_OK, apartment.call([&] {
        ran = true;
        apartment.shutDown();
    }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(RPC_E_DISCONNECTED, apartment.call([] {}));
    leave.set_value();
    page.join();
    EXPECT_TRUE(runReturned);
}

// The queue handle outlives the apartment. Destroying the apartment shuts the queue down, so a
// later call from another thread fails at once instead of waiting for a pump that is gone.
TEST(ApartmentTest, QueueOutlivingItsApartmentFailsAtOnce) {
    std::shared_ptr<CallQueue> queue;
    {
        Apartment apartment;
        queue = apartment.queue();
    }
    EXPECT_TRUE(queue->isShutDown());
    std::jthread([&] { EXPECT_EQ(RPC_E_DISCONNECTED, queue->call([] {})); }).join();
}

}  // namespace
}  // namespace platform
