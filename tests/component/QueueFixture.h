#pragma once
// The fixture of the queue tests, for a download queue of the test's own and for the task
// manager's: the test server, a download folder, the recorder as the outlet of queue and jobs,
// and an end that leaves nothing running for the next test, whatever the test left held.
#include <boost/signals2/connection.hpp>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "component/Settings.h"
#include "component/TaskMgr.h"
#include "tests/component/QueueRecorder.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestServer.h"

namespace queue_test {

using Names = std::vector<std::string>;

inline const Names kOneRun{"queue_begin", "queue_complete", "queue_end"};

// `Queue` is DownloadQueue or TaskMgr, which share the queue's operations.
template <typename Queue>
class QueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings::instance().setFolder(dir_.u16path());
        TaskMgr::instance().setSender(
            [recorder = recorder_](Json::Value& message) { recorder->deliver(message); });
    }

    void TearDown() override {
        recorder_->releaseAll();
        if (Queue* queue = queueUnderTest()) {
            queue->clearWaiting();
            queue->stopQueue();
            EXPECT_TRUE(waitIdle());
        }
        idle_.disconnect();
        TaskMgr::instance().setSender({});
        Settings::instance().restoreDefaults();
    }

    // The queue the test drives; null while it has none.
    virtual Queue* queueUnderTest() = 0;

    // The waits below re-test the queue when it becomes idle.
    void watchIdle(Queue& queue) {
        idle_ = queue.becameIdle.connect([recorder = recorder_] { recorder->poke(); });
    }

    // A file of `size` bytes whose server name, and so local name, is unique to `id`.
    std::string fileUrl(int id, int size = 3000, const std::string& query = "") const {
        return server_.url("/file/" + std::to_string(size) + "/e" + std::to_string(id) + ".bin" +
                           query);
    }
    // Its body never comes: the job runs until it is stopped.
    std::string silentUrl(int id) const { return fileUrl(id, 3000, "?silent=1"); }

    // Until the queue has ended and every job has sent its last message.
    bool waitIdle() {
        return recorder_->waitUntil([this](const Messages&) { return !queueUnderTest()->busy(); });
    }
    bool waitFor(const std::string& name, int id) { return recorder_->waitFor(name, id); }
    Messages runToIdle() {
        queueUnderTest()->startQueue();
        EXPECT_TRUE(waitIdle());
        return recorder_->messages();
    }

    vantrel::test::TestServer server_;
    vantrel::test::TempDir dir_;
    std::shared_ptr<QueueRecorder> recorder_ = std::make_shared<QueueRecorder>();

private:
    boost::signals2::scoped_connection idle_;
};

}  // namespace queue_test
