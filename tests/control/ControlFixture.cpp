/*
 * Sets up a control driven from the test's own thread. SetUp clears process-wide state and links
 * the task manager's idle signal to the apartment. The pump runs the apartment until the test's
 * condition holds and the task manager is not busy. Messages reach the control through postMessage
 * as wide text. Job messages are sent through the task manager, and TearDown clears the state
 * again.
 */
#include "tests/control/ControlFixture.h"

#include "component/Settings.h"
#include "component/TaskMgr.h"
#include "platform/InterfaceTable.h"
#include "support/Text.h"

void ControlFixture::SetUp() {
    resetProcessState();
    // The empty task only wakes the apartment's loop, so runUntil checks its condition again once
    // the task manager becomes idle.
    idleWake =
        TaskMgr::instance().becameIdle.connect([queue = apartment.queue()] { queue->post([] {}); });
}

void ControlFixture::pumpUntilIdle(const std::function<bool()>& done) {
    apartment.runUntil([&] { return done() && !TaskMgr::instance().busy(); });
}

std::shared_ptr<CDownloaderPartition> ControlFixture::createControl(
    std::shared_ptr<FolderChooser> chooser) {
    auto control = CDownloaderPartition::create(apartment, std::move(chooser));
    EXPECT_NE(nullptr, control);
    // EXPECT rather than ASSERT, so a null control is returned as it is and is not used here.
    if (control != nullptr) {
        EXPECT_EQ(platform::S_OK, control->recvMessage(page));
    }
    return control;
}

void ControlFixture::post(CDownloaderPartition& control, const std::string& json) {
    EXPECT_EQ(platform::S_OK, control.postMessage(Korbex::utf8ToWide(json)));
}

void ControlFixture::sendFromJob(const std::string& name, int worker, int seq) {
    Json::Value message;
    message["name"] = name;
    message["worker"] = worker;
    message["seq"] = seq;
    TaskMgr::instance().send(message);
}

void ControlFixture::resetProcessState() {
    platform::InterfaceTable::tearDown();
    TaskMgr::instance().setSender({});
    Settings::instance().restoreDefaults();
}
