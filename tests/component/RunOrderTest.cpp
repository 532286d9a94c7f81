// What a page sees of entries that end, are stopped late or resume, through the task manager with
// real jobs against the test server: the queue's end comes after every message of every entry, a
// stop reaches only the entry it names, the first report comes when the request goes out, and the
// speed counts only the bytes of the run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "component/QueueHandlers.h"
#include "component/Settings.h"
#include "component/TaskMgr.h"
#include "support/Text.h"
#include "tests/component/QueueRecorder.h"
#include "tests/component/TaskMgrFixture.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/GeneratedContent.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestServer.h"

namespace {

using queue_test::countOf;
using queue_test::endOf;
using queue_test::endsOf;
using queue_test::idOf;
using queue_test::indexOf;
using queue_test::kNoId;
using queue_test::Messages;
using queue_test::QueueRecorder;

// The bytes per second that a "speed" text such as "58.6 KB/s" stands for.
double bytesPerSecond(const std::string& speed) {
    char* unit = nullptr;
    const double value = std::strtod(speed.c_str(), &unit);
    const std::string rest(unit);
    double scale = 1;
    for (const char* prefix : {"KB", "MB", "GB"}) {
        scale *= 1024;
        if (rest.find(prefix) != std::string::npos) {
            return value * scale;
        }
    }
    return value;
}

using queue_test::named;

class RunOrderTest : public queue_test::TaskMgrTest {};

// Every message that names an entry comes before the first queue message after `from`.
void expectEntriesBeforeQueueEnd(const Messages& messages, std::size_t from) {
    bool queueEnded = false;
    for (std::size_t i = from; i < messages.size(); ++i) {
        const std::string name = messages[i]["name"].asString();
        if (name == "queue_complete" || name == "queue_end") {
            queueEnded = true;
        } else if (queueEnded && idOf(messages[i]) != kNoId) {
            ADD_FAILURE() << "\"" << name << "\" for entry " << idOf(messages[i]) << " after the "
                          << "queue's end, message " << i;
            return;
        }
    }
}

// Rounds of entries that end every way at once: complete, fail, stopped one by one, stopped
// with the queue. The race this guards against lost about half of its rounds.
TEST_F(RunOrderTest, NoEntryHasAMessageAfterTheQueueEnds) {
    Settings::instance().setThreadCount(5);
    for (int round = 0; round < 10; ++round) {
        const std::size_t from = recorder_->messages().size();
        const int base = round * 10;
        add(base + 1, fileUrl(base + 1, 3000));
        add(base + 2, fileUrl(base + 2, 3000, "?status=404"));
        add(base + 3, fileUrl(base + 3, 3000, "?silent=1"));
        add(base + 4, fileUrl(base + 4, 3000, "?silent=1"));
        add(base + 5, fileUrl(base + 5, 3000, "?mute=1"));
        startQueue();
        for (const int id : {base + 3, base + 4, base + 5}) {
            ASSERT_TRUE(recorder_->waitFor("down_process", id));
        }
        if (round % 2 == 0) {
            stopFile(base + 3);
            stopFile(base + 4);
            stopFile(base + 5);
        } else {
            stopQueue();
        }
        ASSERT_TRUE(waitIdle());

        const Messages messages = recorder_->messages();
        expectEntriesBeforeQueueEnd(messages, from);
        for (int id = base + 1; id <= base + 5; ++id) {
            EXPECT_EQ(endsOf(messages, id), 1) << "entry " << id;
        }
    }
}

// A stop_file for an entry that has just ended must not reach the job that took up the next
// entry: with one slot, each job runs every entry in turn.
TEST_F(RunOrderTest, ALateStopReachesNoOtherEntry) {
    Settings::instance().setThreadCount(1);
    constexpr int kEntries = 60;
    for (int id = 1; id <= kEntries; ++id) {
        add(id, fileUrl(id, 2000));
    }
    std::atomic<bool> done{false};
    // Stops each entry as soon as it has completed, while the next one starts on the same job.
    std::future<void> latecomer = std::async(std::launch::async, [this, &done] {
        int next = 1;
        while (next <= kEntries && !done) {
            recorder_->waitUntil([next](const Messages& messages) {
                return indexOf(messages, "down_complete", next) >= 0;
            });
            stopFile(next++);
        }
    });
    startQueue();
    ASSERT_TRUE(recorder_->waitFor("queue_end", kNoId));
    done = true;
    recorder_->poke();
    latecomer.get();
    ASSERT_TRUE(waitIdle());

    const Messages messages = recorder_->messages();
    for (int id = 1; id <= kEntries; ++id) {
        EXPECT_EQ(endsOf(messages, id), 1) << "entry " << id;
        EXPECT_EQ(countOf(messages, "down_stoped", id), 0) << "entry " << id;
    }
}

// The page hears of a request when it goes out, not only once the server answers.
TEST_F(RunOrderTest, TheFirstProgressComesBeforeTheServerAnswers) {
    Settings::instance().setThreadCount(2);
    add(1, fileUrl(1, 3000, "?mute=1"));
    Json::Value folder = named("add_folder");
    folder["id"] = 2;
    folder["nameLoc"] = "folder2";
    folder["pathLoc"] = "D:\\remote\\folder2";
    folder["lenSvr"] = 3000;
    Json::Value file(Json::objectValue);
    file["fileUrl"] = fileUrl(2, 3000, "?mute=1");
    file["lenSvr"] = 3000;
    file["pathLoc"] = "D:\\remote\\folder2\\f.bin";
    folder["files"].append(file);
    QueueHandlers::addFolder(folder);
    startQueue();

    for (const int id : {1, 2}) {
        ASSERT_TRUE(recorder_->waitFor("down_process", id));
        const Messages messages = recorder_->messages();
        EXPECT_EQ(
            messages[static_cast<std::size_t>(indexOf(messages, "down_process", id))]["percent"],
            "0%");
        EXPECT_LT(indexOf(messages, "down_recv_name", id), 0) << "the server never answers";
    }
    stopQueue();
    ASSERT_TRUE(waitIdle());
    const Messages messages = recorder_->messages();
    EXPECT_GE(indexOf(messages, "down_stoped", 1), 0);
    EXPECT_GE(indexOf(messages, "down_stoped", 2), 0);
}

// After a resume the speed counts what this run receives, not the bytes already on disk.
TEST_F(RunOrderTest, TheSpeedAfterAResumeCountsOnlyNewBytes) {
    constexpr int kSize = 12 * 1024 * 1024;
    constexpr int kOnDisk = 8 * 1024 * 1024;
    const std::string path = dir_.file("resumed.bin");
    vantrel::test::writeFile(path, vantrel::test::content(0, kOnDisk));
    Json::Value message = named("add_file");
    message["id"] = 1;
    // 16 KiB every 100 ms: about 160 KiB/s, far below the bytes on disk over any sample.
    message["fileUrl"] = fileUrl(1, kSize, "?slow=100");
    message["pathLoc"] = path;
    message["lenLoc"] = kOnDisk;
    message["lenSvr"] = kSize;
    QueueHandlers::addFile(message);
    startQueue();

    ASSERT_TRUE(recorder_->waitUntil([](const Messages& messages) {
        for (const Json::Value& m : messages) {
            if (m["name"] == "down_process" && m["speed"].asString() != "0byte/s") {
                return true;
            }
        }
        return false;
    }));
    stopFile(1);
    ASSERT_TRUE(waitIdle());

    for (const Json::Value& m : recorder_->messages()) {
        if (m["name"] == "down_process" && m["speed"].asString() != "0byte/s") {
            EXPECT_LT(bytesPerSecond(m["speed"].asString()), 1024.0 * 1024.0)
                << m["speed"].asString();
            break;
        }
    }
}

}  // namespace
