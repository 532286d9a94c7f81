// The download queue on its own, with a job factory of the test's choosing: real file jobs where
// reuse is counted, stand-in jobs where the order of threads must be steered.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "component/DownloadQueue.h"
#include "component/FdDownItem.h"
#include "component/JobKinds.h"
#include "component/Settings.h"
#include "tests/component/QueueFixture.h"
#include "tests/component/QueueRecorder.h"

namespace {

using queue_test::endOf;
using queue_test::firstOf;
using queue_test::indexOf;
using queue_test::kNoId;
using queue_test::kOneRun;
using queue_test::Messages;
using queue_test::Names;
using queue_test::queueNames;
using queue_test::QueueRecorder;

// Ends every run at once on a thread of its own, through the file job's end protocol, and then
// calls `afterRun` with the entry's id on that thread.
class QuickJob : public Downloader {
public:
    explicit QuickJob(std::function<void(int)> afterRun) : afterRun_(std::move(afterRun)) {}

    void start() override {
        beginRun();
        std::thread([this, self = getSelf(), file = item, token = doneEvent] {
            endRun(file, token);
            afterRun_(file->id);
        }).detach();
    }

private:
    std::function<void(int)> afterRun_;
};

// Calls `onStart` inside start() just before the job gives its run a stop of its own, as a stop from the page
// that comes while the queue starts this job would; then runs until it is stopped.
class StopRacingJob : public Downloader {
public:
    explicit StopRacingJob(std::function<void(int)> onStart) : onStart_(std::move(onStart)) {}

    void start() override {
        onStart_(item->id);
        beginRun();
        std::thread([this, self = getSelf(), file = item, token = doneEvent] {
            {
                std::unique_lock lock(mutex_);
                stopped_.wait_for(lock, queue_test::kTimeout, [this] { return stopping(); });
            }
            endRun(file, token);
        }).detach();
    }

    void stop() override {
        Downloader::stop();
        const std::lock_guard lock(mutex_);
        stopped_.notify_all();
    }

private:
    std::function<void(int)> onStart_;
    std::mutex mutex_;
    std::condition_variable stopped_;
};

class DownloadQueueTest : public queue_test::QueueTest<DownloadQueue> {
protected:
    DownloadQueue* queueUnderTest() override { return queue_.get(); }

    void makeQueue(DownloadQueue::JobFactory makeJob) {
        queue_ = DownloadQueue::create(
            [recorder = recorder_](Json::Value& message) { recorder->deliver(message); },
            std::move(makeJob));
        watchIdle(*queue_);
    }

    static std::shared_ptr<DownItem> entry(int id, const std::string& url = "") {
        auto item = std::make_shared<DownItem>();
        item->id = id;
        item->fileUrl = url;
        return item;
    }
    // A folder of one file of 3000 bytes.
    static std::shared_ptr<FdDownItem> folder(int id, const std::string& url) {
        Json::Value message(Json::objectValue);
        message["id"] = id;
        message["nameLoc"] = "folder" + std::to_string(id);
        message["lenSvr"] = 3000;
        message["pathLoc"] = "/remote/folder";
        message["files"][0]["fileUrl"] = url;
        message["files"][0]["lenSvr"] = 3000;
        message["files"][0]["pathLoc"] = "/remote/folder/file.bin";
        auto item = std::make_shared<FdDownItem>();
        item->fromJson(message);
        return item;
    }

    std::shared_ptr<DownloadQueue> queue_;
};

TEST_F(DownloadQueueTest, AJobThatEndedServesTheNextEntryOfItsKind) {
    auto madeKinds = std::make_shared<std::vector<std::int32_t>>();
    makeQueue([madeKinds](std::int32_t kind) {
        madeKinds->push_back(kind);  // only the queue thread makes jobs
        return makeJob(kind);
    });
    queue_->addTask(entry(1, silentUrl(1)));
    queue_->addTask(entry(2, fileUrl(2)));
    queue_->addTask(folder(3, fileUrl(30)));
    queue_->addTask(entry(4, fileUrl(4)));
    queue_->addTask(folder(5, fileUrl(50)));
    queue_->startQueue();
    ASSERT_TRUE(recorder_->waitFor("down_begin", 1));
    queue_->stopTask(1);
    ASSERT_TRUE(waitIdle());

    const Messages messages = recorder_->messages();
    EXPECT_EQ(*madeKinds, (std::vector<std::int32_t>{0, 1}));
    EXPECT_GE(indexOf(messages, "down_stoped", 1), 0);
    // The reused file job starts clean after its stopped run.
    for (const int id : {2, 3, 4, 5}) {
        EXPECT_GE(indexOf(messages, "down_complete", id), 0) << id;
    }
    EXPECT_EQ(server_.requests().size(), 5U);
}

// A worker whose run ends takes the next waiting entry itself and keeps its slot, instead of
// handing the slot back to the queue thread for each entry.
TEST_F(DownloadQueueTest, AWorkerWhoseRunEndsTakesTheNextEntryItself) {
    Settings::instance().setThreadCount(1);
    auto slotsBack = std::make_shared<std::atomic<int>>(0);
    makeQueue([slotsBack](std::int32_t kind) {
        std::shared_ptr<Downloader> job = makeJob(kind);
        job->finished.connect([slotsBack](const std::shared_ptr<Downloader>&) { ++*slotsBack; });
        return job;
    });
    for (const int id : {1, 2, 3}) {
        queue_->addTask(entry(id, fileUrl(id)));
    }
    const Messages messages = runToIdle();
    for (const int id : {1, 2, 3}) {
        EXPECT_GE(indexOf(messages, "down_complete", id), 0) << id;
    }
    EXPECT_EQ(queueNames(messages), kOneRun);
    EXPECT_EQ(slotsBack->load(), 1);
}

TEST_F(DownloadQueueTest, AnEntryOfAKindWithoutAJobTypeIsDroppedAndTheQueueGoesOn) {
    makeQueue(&makeJob);
    auto unknown = entry(1, fileUrl(1));
    unknown->kind = 7;
    queue_->addTask(unknown);
    queue_->addTask(entry(2, fileUrl(2)));
    const Messages messages = runToIdle();
    EXPECT_EQ(firstOf(messages, 1), -1);
    EXPECT_GE(indexOf(messages, "down_complete", 2), 0);
    EXPECT_EQ(queueNames(messages), kOneRun);
}

// Each run adds the next entry from its own thread just after its token came back, so the add
// falls at random points of the queue thread's last start decision and its run-dry test. Every
// entry must run: either in the same queue run or, when the queue ended first, after the next
// start; a queue thread that waits with an entry waiting and no token out fails the wait.
TEST_F(DownloadQueueTest, AnEntryAddedWhileTheQueueRunsDryIsNeverStranded) {
    constexpr int kEntries = 500;
    struct Chain {
        std::atomic<int> runs{0};
        std::weak_ptr<DownloadQueue> queue;
        std::shared_ptr<QueueRecorder> recorder;
    };
    auto chain = std::make_shared<Chain>();
    chain->recorder = recorder_;
    makeQueue([chain](std::int32_t) {
        return std::make_shared<QuickJob>([chain](int id) {
            thread_local std::minstd_rand jitter(std::random_device{}());
            for (auto spins = jitter() % 200; spins > 0; --spins) {
                std::this_thread::yield();
            }
            if (const auto queue = chain->queue.lock(); queue && id + 1 < kEntries) {
                queue->addTask(entry(id + 1));
            }
            ++chain->runs;
            chain->recorder->poke();
        });
    });
    chain->queue = queue_;
    queue_->addTask(entry(0));
    queue_->startQueue();
    int ends = 0;
    while (chain->runs < kEntries) {
        // A queue that ended before the next entry came is started again.
        ASSERT_TRUE(recorder_->waitUntil([&](const Messages& messages) {
            return chain->runs == kEntries ||
                   queue_test::countOf(messages, "queue_end", kNoId) > ends;
        })) << "runs: "
            << chain->runs;
        if (chain->runs < kEntries) {
            ++ends;
            queue_->startQueue();
        }
    }
    EXPECT_TRUE(waitIdle());
}

struct StopCase {
    const char* name;
    std::function<void(DownloadQueue&, int)> stop;
    Names queueNames;
};

void PrintTo(const StopCase& stopCase, std::ostream* out) {
    *out << stopCase.name;
}

class StopWhileStarting : public DownloadQueueTest,
                          public ::testing::WithParamInterface<StopCase> {};

// A stop that comes after the queue took the entry but before the job cleared its flag for the
// new run is not lost: the run is stopped all the same.
TEST_P(StopWhileStarting, StopsTheNewRun) {
    const StopCase& stopCase = GetParam();
    makeQueue([this, &stopCase](std::int32_t) {
        const std::weak_ptr<DownloadQueue> queue = queue_;
        return std::make_shared<StopRacingJob>(
            [queue, &stopCase](int id) { stopCase.stop(*queue.lock(), id); });
    });
    queue_->addTask(entry(1));
    const Messages messages = runToIdle();
    EXPECT_GE(indexOf(messages, "down_stoped", 1), 0);
    EXPECT_EQ(queueNames(messages), stopCase.queueNames);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopWhileStarting,
    ::testing::Values(StopCase{"stop_queue", [](DownloadQueue& queue, int) { queue.stopQueue(); },
                               Names{"queue_begin", "queue_end"}},
                      StopCase{"stop_file",
                               [](DownloadQueue& queue, int id) { queue.stopTask(id); }, kOneRun}),
    [](const ::testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

}  // namespace
