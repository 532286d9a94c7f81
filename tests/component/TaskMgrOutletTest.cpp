/*
 * Exercises the outlet of the singleton TaskMgr: send hands each message to the sender bound last
 * through setSender, by reference and on the sending thread, and drops it when none is bound,
 * while settle runs the optional second callback on the calling thread. The last two tests use
 * latches and several threads to check that replacing the outlet mid-send neither waits for the
 * running send nor destroys the outlet it is using.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "component/TaskMgr.h"

namespace {

// Leaves the process-wide outlet unbound after each test.
class TaskMgrOutletTest : public ::testing::Test {
protected:
    void TearDown() override { TaskMgr::instance().setSender({}); }

    static Json::Value message(const char* name, int id) {
        Json::Value value(Json::objectValue);
        value["name"] = name;
        value["id"] = id;
        return value;
    }
};

TEST_F(TaskMgrOutletTest, HandsTheSameMessageToTheOutletOnTheCallingThread) {
    const Json::Value* received = nullptr;
    Json::Value copy;
    std::thread::id caller;
    TaskMgr::instance().setSender([&](Json::Value& value) {
        received = &value;
        copy = value;
        caller = std::this_thread::get_id();
    });
    Json::Value sent = message("down_begin", 4);
    sent["pathLoc"] = "/tmp/a.bin";

    std::thread sender([&sent] { TaskMgr::instance().send(sent); });
    const std::thread::id senderId = sender.get_id();
    sender.join();

    // Equal addresses show the outlet received the sender's own object rather than a copy; the
    // copy taken inside keeps the contents for the next check.
    EXPECT_EQ(received, &sent);
    EXPECT_EQ(copy, sent);
    EXPECT_EQ(caller, senderId);
}

TEST_F(TaskMgrOutletTest, TheOutletBoundLastReceivesEveryMessage) {
    int first = 0;
    int second = 0;
    TaskMgr::instance().setSender([&first](Json::Value&) { ++first; });
    TaskMgr::instance().setSender([&second](Json::Value&) { ++second; });
    Json::Value sent = message("queue_begin", 0);
    TaskMgr::instance().send(sent);
    TaskMgr::instance().send(sent);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2);
}

TEST_F(TaskMgrOutletTest, AnUnboundOutletDropsTheMessage) {
    int calls = 0;
    TaskMgr::instance().setSender([&calls](Json::Value&) { ++calls; });
    TaskMgr::instance().setSender({});
    Json::Value sent = message("down_process", 1);
    const Json::Value before = sent;
    TaskMgr::instance().send(sent);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(sent, before);
}

// An outlet that only queues its messages is settled on the thread that sent them; one that
// delivers as it sends needs nothing.
TEST_F(TaskMgrOutletTest, SettleWaitsOnTheOutletOfTheCallingThread) {
    std::vector<std::thread::id> settledOn;
    TaskMgr::instance().setSender(
        [](Json::Value&) {}, [&settledOn] { settledOn.push_back(std::this_thread::get_id()); });
    std::thread::id worker;
    std::thread([&worker] {
        worker = std::this_thread::get_id();
        TaskMgr::instance().settle();
    }).join();
    EXPECT_EQ(settledOn, std::vector<std::thread::id>{worker});

    // Neither an outlet bound without a settle callback nor an unbound one runs anything on
    // settle, so the count stays at the worker's one call.
    TaskMgr::instance().setSender([](Json::Value&) {});
    TaskMgr::instance().settle();
    TaskMgr::instance().setSender({});
    TaskMgr::instance().settle();
    EXPECT_EQ(settledOn.size(), 1u);
}

// The outlet being replaced stays alive until the send inside it returns, and the replacement
// does not wait for that send.
TEST_F(TaskMgrOutletTest, ReplacingTheOutletDuringASendKeepsTheRunningOneAlive) {
    std::latch entered(1);
    std::latch release(1);
    auto state = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = state;
    // Once the local pointer is reset the outlet's captured copy is the only owner, so watch
    // expires exactly when that outlet is destroyed.
    TaskMgr::instance().setSender([state, &entered, &release](Json::Value&) {
        entered.count_down();
        release.wait();
        ++*state;
    });
    state.reset();

    std::thread sender([] {
        Json::Value sent = message("down_complete", 1);
        TaskMgr::instance().send(sent);
    });
    // The first send is now blocked inside the old outlet; the replacement and a send through it
    // must finish on this thread before release, or the test hangs.
    entered.wait();
    int replacementCalls = 0;
    TaskMgr::instance().setSender([&replacementCalls](Json::Value&) { ++replacementCalls; });
    Json::Value sent = message("down_complete", 2);
    TaskMgr::instance().send(sent);
    EXPECT_EQ(replacementCalls, 1);
    EXPECT_FALSE(watch.expired());

    release.count_down();
    sender.join();
    // Joining the sender first makes the check certain: the last owner goes once the blocked send
    // has returned.
    EXPECT_TRUE(watch.expired());
}

// Meant to run under ThreadSanitizer as well: every message reaches exactly one outlet while
// the outlet is replaced over and over.
TEST_F(TaskMgrOutletTest, ConcurrentSendsSurviveReplacement) {
    constexpr int kSenders = 4;
    constexpr int kMessagesEach = 5000;
    auto delivered = std::make_shared<std::atomic<int>>(0);
    // Each binding captures a fresh tag and reads it on every call, so a call reaching an outlet
    // whose captures were already destroyed touches freed memory that a sanitizer run can report.
    auto bind = [delivered](int generation) {
        auto tag = std::make_shared<int>(generation);
        TaskMgr::instance().setSender([delivered, tag](Json::Value& value) {
            if (value["name"].asString() == "down_process" && *tag >= 0) {
                delivered->fetch_add(1);
            }
        });
    };
    bind(0);

    // The main thread is the extra participant, so replacements start only when all four senders
    // are about to send.
    std::latch start(kSenders + 1);
    std::atomic<int> running(kSenders);
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&start, &running, s] {
            start.arrive_and_wait();
            for (int i = 0; i < kMessagesEach; ++i) {
                Json::Value sent = message("down_process", s * kMessagesEach + i);
                TaskMgr::instance().send(sent);
            }
            running.fetch_sub(1);
        });
    }
    start.arrive_and_wait();
    int replacements = 0;
    // Rebinding goes on until every sender has made its 5000 sends, so replacements overlap the
    // whole run.
    while (running.load() > 0) {
        bind(++replacements);
    }
    for (auto& sender : senders) {
        sender.join();
    }
    // 4 * 5000 = 20000: the shared counter shows each message was counted once, by whichever
    // outlet was bound when it was sent.
    EXPECT_EQ(delivered->load(), kSenders * kMessagesEach);
}

}  // namespace
