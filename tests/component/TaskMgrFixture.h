/*
 * Short helpers that build each page message by name and hand it to the matching QueueHandlers
 * call, plus the list of targets the test server was asked for, so tests read as the sequence of
 * messages the page sends.
 */
#pragma once
// The fixture of tests that drive the task manager as the page does: through the handlers that
// the control registers, with real jobs against the test server.
#include <json/value.h>

#include <string>
#include <vector>

#include "component/QueueHandlers.h"
#include "component/TaskMgr.h"
#include "tests/component/QueueFixture.h"

namespace queue_test {

inline Json::Value named(const char* name) {
    Json::Value message(Json::objectValue);
    message["name"] = name;
    return message;
}

class TaskMgrTest : public QueueTest<TaskMgr> {
protected:
    void SetUp() override {
        QueueTest::SetUp();
        // watchIdle is given the same singleton that queueUnderTest returns, after the base setup
        // has run.
        watchIdle(TaskMgr::instance());
    }

    TaskMgr* queueUnderTest() override { return &TaskMgr::instance(); }

    // Only id and fileUrl are sent, so the entry has no local path or sizes; tests that need those
    // build their own add_file message.
    static void add(int id, const std::string& url) {
        Json::Value message = named("add_file");
        message["id"] = id;
        message["fileUrl"] = url;
        QueueHandlers::addFile(message);
    }
    static void startQueue() {
        Json::Value message = named("start_queue");
        QueueHandlers::startQueue(message);
    }
    static void stopQueue() {
        Json::Value message = named("stop_queue");
        QueueHandlers::stopQueue(message);
    }
    static void stopFile(int id) {
        Json::Value message = named("stop_file");
        message["id"] = id;
        QueueHandlers::stopFile(message);
    }

    // Targets keep the order and duplicates of server_.requests(), so tests can compare whole
    // request sequences.
    std::vector<std::string> requestedTargets() const {
        std::vector<std::string> targets;
        for (const auto& request : server_.requests()) {
            targets.push_back(request.target);
        }
        return targets;
    }
};

}  // namespace queue_test
