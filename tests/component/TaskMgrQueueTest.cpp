// The download queue of the task manager with real file jobs against the test server, fed through
// the handlers that the control registers. Jobs are held inside the outlet where the order of
// events must be fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "component/QueueHandlers.h"
#include "component/Settings.h"
#include "component/TaskMgr.h"
#include "tests/component/QueueFixture.h"
#include "tests/component/QueueRecorder.h"
#include "tests/component/TaskMgrFixture.h"

namespace {

using queue_test::countNamed;
using queue_test::countOf;
using queue_test::endOf;
using queue_test::endsOf;
using queue_test::firstOf;
using queue_test::indexOf;
using queue_test::kNoId;
using queue_test::kOneRun;
using queue_test::Messages;
using queue_test::Names;
using queue_test::queueNames;

using queue_test::named;

class TaskMgrQueueTest : public queue_test::TaskMgrTest {};

TEST_F(TaskMgrQueueTest, StartWithNothingWaitingBeginsCompletesAndEnds) {
    const Messages messages = runToIdle();
    EXPECT_EQ(queueNames(messages), kOneRun);
    EXPECT_EQ(messages.size(), kOneRun.size());
}

TEST_F(TaskMgrQueueTest, TwoTokensStartTheTwoSmallestIdsAndTheThirdWhenOneEnds) {
    Settings::instance().setThreadCount(2);
    for (const int id : {7, 3, 5}) {
        add(id, fileUrl(id));
    }
    // Both first jobs are held at their begin, so both have started before either can end.
    recorder_->hold("down_begin", 3);
    recorder_->hold("down_begin", 5);
    startQueue();
    ASSERT_TRUE(waitFor("down_begin", 3));
    ASSERT_TRUE(waitFor("down_begin", 5));
    EXPECT_EQ(firstOf(recorder_->messages(), 7), -1);
    recorder_->releaseAll();
    ASSERT_TRUE(waitIdle());

    const Messages messages = recorder_->messages();
    EXPECT_GT(firstOf(messages, 7), std::min(endOf(messages, 3), endOf(messages, 5)));
    for (const int id : {3, 5, 7}) {
        EXPECT_EQ(countOf(messages, "down_complete", id), 1) << id;
    }
    EXPECT_EQ(queueNames(messages), kOneRun);
}

// Tokens that found nothing to start stay free: entries added later start one per ended job.
TEST_F(TaskMgrQueueTest, EntriesAddedWhileRunningStartOnePerEndedJob) {
    Settings::instance().setThreadCount(3);
    add(1, fileUrl(1));
    recorder_->hold("down_begin", 1);
    startQueue();
    ASSERT_TRUE(waitFor("down_begin", 1));
    for (const int id : {2, 3, 4}) {
        add(id, fileUrl(id));
    }
    recorder_->releaseAll();
    ASSERT_TRUE(waitIdle());

    const Messages messages = recorder_->messages();
    for (const int id : {2, 3, 4}) {
        EXPECT_GT(firstOf(messages, id), endOf(messages, id - 1)) << id;
        EXPECT_EQ(countOf(messages, "down_complete", id), 1) << id;
    }
    EXPECT_EQ(queueNames(messages), kOneRun);
}

TEST_F(TaskMgrQueueTest, ASecondEntryWithAWaitingIdIsDropped) {
    add(1, server_.url("/file/1000/first.bin"));
    add(1, server_.url("/file/2000/second.bin"));
    const Messages messages = runToIdle();
    EXPECT_EQ(requestedTargets(), std::vector<std::string>{"/file/1000/first.bin"});
    EXPECT_EQ(endsOf(messages, 1), 1);
    EXPECT_EQ(indexOf(messages, "down_complete", 1), endOf(messages, 1));
}

TEST_F(TaskMgrQueueTest, StopFileDropsAWaitingEntryWithoutAMessage) {
    for (const int id : {1, 2, 3}) {
        add(id, fileUrl(id));
    }
    recorder_->hold("down_begin", 1);
    startQueue();
    ASSERT_TRUE(waitFor("down_begin", 1));
    stopFile(2);
    stopFile(99);  // neither waiting nor running: nothing happens
    recorder_->releaseAll();
    ASSERT_TRUE(waitIdle());

    const Messages messages = recorder_->messages();
    EXPECT_EQ(firstOf(messages, 2), -1);
    EXPECT_GE(indexOf(messages, "down_complete", 1), 0);
    EXPECT_GE(indexOf(messages, "down_complete", 3), 0);
    EXPECT_EQ(queueNames(messages), kOneRun);
}

TEST_F(TaskMgrQueueTest, StopFileStopsARunningEntryAndTheNextOneTakesItsToken) {
    add(1, silentUrl(1));
    add(2, fileUrl(2));
    startQueue();
    ASSERT_TRUE(waitFor("down_begin", 1));
    stopFile(1);
    ASSERT_TRUE(waitIdle());

    const Messages messages = recorder_->messages();
    EXPECT_EQ(endOf(messages, 1), indexOf(messages, "down_stoped", 1));
    EXPECT_EQ(endsOf(messages, 1), 1);
    EXPECT_GE(indexOf(messages, "down_complete", 2), 0);
    EXPECT_EQ(queueNames(messages), kOneRun);
}

TEST_F(TaskMgrQueueTest, StopQueueStopsTheRunningJobsAndKeepsTheWaitingOnesForTheNextStart) {
    Settings::instance().setThreadCount(2);
    add(1, silentUrl(1));
    add(2, silentUrl(2));
    add(3, fileUrl(3));
    add(4, fileUrl(4));
    startQueue();
    ASSERT_TRUE(waitFor("down_begin", 1));
    ASSERT_TRUE(waitFor("down_begin", 2));
    stopQueue();
    ASSERT_TRUE(waitIdle());

    Messages messages = recorder_->messages();
    EXPECT_EQ(queueNames(messages), (Names{"queue_begin", "queue_end"}));
    EXPECT_GE(indexOf(messages, "down_stoped", 1), 0);
    EXPECT_GE(indexOf(messages, "down_stoped", 2), 0);
    EXPECT_EQ(firstOf(messages, 3), -1);
    EXPECT_EQ(firstOf(messages, 4), -1);

    messages = runToIdle();
    EXPECT_GE(indexOf(messages, "down_complete", 3), 0);
    EXPECT_GE(indexOf(messages, "down_complete", 4), 0);
    EXPECT_EQ(queueNames(messages),
              (Names{"queue_begin", "queue_end", "queue_begin", "queue_complete", "queue_end"}));
}

TEST_F(TaskMgrQueueTest, StartRightAfterStopGoesOnWithoutANewBegin) {
    add(1, silentUrl(1));
    add(2, fileUrl(2));
    // Held, the stopped job cannot end before the start comes.
    recorder_->hold("down_begin", 1);
    startQueue();
    ASSERT_TRUE(waitFor("down_begin", 1));
    stopQueue();
    startQueue();
    recorder_->releaseAll();
    ASSERT_TRUE(waitIdle());

    const Messages messages = recorder_->messages();
    EXPECT_GE(indexOf(messages, "down_stoped", 1), 0);
    EXPECT_GE(indexOf(messages, "down_complete", 2), 0);
    EXPECT_EQ(queueNames(messages), kOneRun);
}

TEST_F(TaskMgrQueueTest, StartTwiceRunsOneQueue) {
    add(1, fileUrl(1));
    recorder_->hold("down_begin", 1);
    startQueue();
    ASSERT_TRUE(waitFor("down_begin", 1));
    startQueue();
    recorder_->releaseAll();
    ASSERT_TRUE(waitIdle());

    const Messages messages = recorder_->messages();
    EXPECT_EQ(countOf(messages, "down_complete", 1), 1);
    EXPECT_EQ(queueNames(messages), kOneRun);
}

TEST_F(TaskMgrQueueTest, ClearingTheWaitingListLetsTheRunningJobFinish) {
    for (const int id : {1, 2, 3}) {
        add(id, fileUrl(id));
    }
    recorder_->hold("down_begin", 1);
    startQueue();
    ASSERT_TRUE(waitFor("down_begin", 1));
    TaskMgr::instance().clearWaiting();
    recorder_->releaseAll();
    ASSERT_TRUE(waitIdle());

    const Messages messages = recorder_->messages();
    EXPECT_GE(indexOf(messages, "down_complete", 1), 0);
    EXPECT_EQ(firstOf(messages, 2), -1);
    EXPECT_EQ(firstOf(messages, 3), -1);
    EXPECT_EQ(queueNames(messages), kOneRun);
}

// A start_queue that comes after the queue thread has decided to end is not lost: the thread
// starts over after its "queue_end".
TEST_F(TaskMgrQueueTest, StartWhileTheQueueEndsRunsItAgain) {
    add(1, fileUrl(1));
    recorder_->hold("queue_complete", kNoId);
    startQueue();
    ASSERT_TRUE(waitFor("queue_complete", kNoId));
    add(2, fileUrl(2));
    startQueue();
    recorder_->releaseAll();
    ASSERT_TRUE(waitIdle());

    const Messages messages = recorder_->messages();
    EXPECT_GT(indexOf(messages, "down_complete", 2), indexOf(messages, "queue_complete", kNoId));
    EXPECT_EQ(queueNames(messages), (Names{"queue_begin", "queue_complete", "queue_end",
                                           "queue_begin", "queue_complete", "queue_end"}));
}

// A second entry with the id of a running one waits until that one has ended, while other
// entries take the tokens that come back; so stop_file always meets exactly one job.
TEST_F(TaskMgrQueueTest, AnEntryWithARunningIdWaitsUntilThatRunEnds) {
    Settings::instance().setThreadCount(2);
    add(5, server_.url("/file/3000/first5.bin"));
    add(6, fileUrl(6));
    add(8, fileUrl(8));
    recorder_->hold("down_begin", 5);
    recorder_->hold("down_begin", 6);
    startQueue();
    ASSERT_TRUE(waitFor("down_begin", 5));
    ASSERT_TRUE(waitFor("down_begin", 6));
    add(5, silentUrl(5));
    recorder_->release("down_begin", 6);
    // The token of 6 goes to 8, the smallest id that is not running.
    ASSERT_TRUE(waitFor("down_complete", 8));
    EXPECT_EQ(endOf(recorder_->messages(), 5), -1);
    EXPECT_EQ(requestedTargets().size(), 3U);

    recorder_->release("down_begin", 5);
    ASSERT_TRUE(waitFor("down_complete", 5));
    ASSERT_TRUE(server_.waitForRequests(4, queue_test::kTimeout));
    EXPECT_EQ(requestedTargets().back(), "/file/3000/e5.bin?silent=1");
    stopFile(5);
    ASSERT_TRUE(waitFor("down_stoped", 5));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(queueNames(recorder_->messages()), kOneRun);
}

TEST_F(TaskMgrQueueTest, StopFileWithoutAnIdStopsEntryZero) {
    add(0, silentUrl(0));
    startQueue();
    ASSERT_TRUE(waitFor("down_begin", 0));
    Json::Value message = named("stop_file");
    QueueHandlers::stopFile(message);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(endOf(recorder_->messages(), 0), indexOf(recorder_->messages(), "down_stoped", 0));
}

TEST_F(TaskMgrQueueTest, AFolderEntryRunsOnAFolderJobAfterTheFileBeforeIt) {
    add(1, fileUrl(1));
    Json::Value folder = named("add_folder");
    folder["id"] = 2;
    folder["nameLoc"] = "folder2";
    folder["pathLoc"] = "D:\\remote\\folder2";
    folder["lenSvr"] = 5000;
    for (const int size : {2000, 3000}) {
        Json::Value file(Json::objectValue);
        file["fileUrl"] = fileUrl(size, size);
        file["lenSvr"] = size;
        file["pathLoc"] = "D:\\remote\\folder2\\f" + std::to_string(size) + ".bin";
        folder["files"].append(file);
    }
    QueueHandlers::addFolder(folder);
    // The folder answers while it is read, before it waits.
    EXPECT_EQ(indexOf(recorder_->messages(), "init_end", 2), 0);
    const Messages messages = runToIdle();

    EXPECT_GT(indexOf(messages, "down_begin", 2), endOf(messages, 1));
    EXPECT_EQ(requestedTargets(),
              (std::vector<std::string>{"/file/3000/e1.bin", "/file/2000/e2000.bin",
                                        "/file/3000/e3000.bin"}));
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const Json::Value& message) {
        return queue_test::idOf(message) == 2 && message["name"] == "down_complete" &&
               message["all"].asBool();
    }));
    EXPECT_EQ(queueNames(messages), kOneRun);
}

struct PeakCase {
    int threadCount;
    int peak;  // the most entries running at once
};

void PrintTo(const PeakCase& row, std::ostream* out) {
    *out << "ThreadCount " << row.threadCount << " peak " << row.peak;
}

class ConcurrencyPeak : public TaskMgrQueueTest, public ::testing::WithParamInterface<PeakCase> {};

// Every entry is held at its "down_begin" until the test lets it go, so that the peak is reached
// whatever the timing: each step waits until as many entries run as the tokens allow, then lets
// the smallest id go and waits for its end.
TEST_P(ConcurrencyPeak, RunsAsManyEntriesAtOnceAsTheTokensAllow) {
    constexpr int kEntries = 7;
    const PeakCase& row = GetParam();
    Settings::instance().setThreadCount(row.threadCount);
    for (int id = 1; id <= kEntries; ++id) {
        add(id, fileUrl(id));
        recorder_->hold("down_begin", id);
    }
    startQueue();
    for (int id = 1; id <= kEntries; ++id) {
        const int begun = std::min(id - 1 + row.peak, kEntries);
        ASSERT_TRUE(recorder_->waitUntil([begun](const Messages& messages) {
            return countNamed(messages, "down_begin") >= begun;
        })) << "entry "
            << id << ": fewer than " << begun << " begun";
        recorder_->release("down_begin", id);
        ASSERT_TRUE(waitFor("down_complete", id));
    }
    ASSERT_TRUE(waitIdle());

    const Messages messages = recorder_->messages();
    EXPECT_EQ(queue_test::peakOf(messages), row.peak);
    for (int id = 1; id <= kEntries; ++id) {
        EXPECT_EQ(endsOf(messages, id), 1) << id;
    }
    EXPECT_EQ(queueNames(messages), kOneRun);
}

// Below one, one token; above five, the five the queue has.
INSTANTIATE_TEST_SUITE_P(Peaks, ConcurrencyPeak,
                         ::testing::Values(PeakCase{-3, 1}, PeakCase{0, 1}, PeakCase{1, 1},
                                           PeakCase{3, 3}, PeakCase{5, 5}, PeakCase{9, 5}),
                         [](const ::testing::TestParamInfo<PeakCase>& row) {
                             const int count = row.param.threadCount;
                             return "ThreadCount" + (count < 0 ? "Minus" + std::to_string(-count)
                                                               : std::to_string(count));
                         });

// Hundreds of short entries with stops of single entries and of the whole queue at random
// moments: every entry ends at most once, every entry that no stop_file named ends exactly once,
// and the last run drains the queue to "queue_complete", which no lost token would allow.
TEST_F(TaskMgrQueueTest, StressWithRandomStops) {
    constexpr int kEntries = 200;
    constexpr int kActions = 60;
    Settings::instance().setThreadCount(3);
    for (int id = 0; id < kEntries; ++id) {
        add(id, id % 10 == 0 ? fileUrl(id, 200000, "?slow=5") : fileUrl(id, 1000 + id * 37));
    }
    auto endCount = [](const Messages& messages) {
        return std::count_if(messages.begin(), messages.end(), queue_test::isEnd);
    };
    auto dryCount = [](const Messages& messages) {
        return countOf(messages, "queue_complete", kNoId);
    };
    std::mt19937 random(20240611);
    std::set<int> named;
    startQueue();
    // Each action waits until one more entry has ended, or the queue has run dry, counted from
    // the messages that the last decision saw: a run that ran dry since then ends the loop.
    Messages seen = recorder_->messages();
    for (int action = 0; action < kActions; ++action) {
        ASSERT_TRUE(recorder_->waitUntil([&](const Messages& messages) {
            return endCount(messages) > endCount(seen) || dryCount(messages) > dryCount(seen);
        }));
        const Messages now = recorder_->messages();
        if (dryCount(now) > dryCount(seen)) {
            break;
        }
        seen = now;
        switch (random() % 3) {
            case 0: {
                const int id = static_cast<int>(random() % kEntries);
                named.insert(id);
                stopFile(id);
                break;
            }
            case 1:
                stopQueue();
                startQueue();
                break;
            default:
                stopQueue();
                ASSERT_TRUE(waitIdle());
                startQueue();
                break;
        }
    }
    ASSERT_TRUE(waitIdle());

    const Messages messages = recorder_->messages();
    for (int id = 0; id < kEntries; ++id) {
        if (named.contains(id)) {
            EXPECT_LE(endsOf(messages, id), 1) << id;
        } else {
            EXPECT_EQ(endsOf(messages, id), 1) << id;
        }
    }
    const Names names = queueNames(messages);
    ASSERT_GE(names.size(), 3U);
    EXPECT_EQ(Names(names.end() - 2, names.end()), (Names{"queue_complete", "queue_end"}));
}

}  // namespace
