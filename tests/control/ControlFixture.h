#pragma once
// A control on an apartment whose thread is the test's own: the test plays the page's thread.
#include <gtest/gtest.h>
#include <json/value.h>

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>
#include <string>

#include "control/CDownloaderPartition.h"
#include "control/FolderChooser.h"
#include "platform/Apartment.h"
#include "tests/control/RecordingPage.h"

class ControlFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override { resetProcessState(); }

    // A new control with `page` as its callback.
    std::shared_ptr<CDownloaderPartition> createControl(
        std::shared_ptr<FolderChooser> chooser = nullptr);

    // The page hands `json` (UTF-8) to the control.
    static void post(CDownloaderPartition& control, const std::string& json);

    // Pumps the page's thread until `done` holds and neither a queue nor a job runs.
    void pumpUntilIdle(const std::function<bool()>& done);

    // Sends a message named `name` through the task manager's outlet, as a job does.
    static void sendFromJob(const std::string& name, int worker = 0, int seq = 0);

    platform::Apartment apartment;  // constructed on the test's thread
    std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>(apartment);
    // Wakes the page's thread when the task manager becomes idle, so that the pump re-tests.
    boost::signals2::scoped_connection idleWake;

private:
    // Controls, outlet and settings are process-wide; each test starts and leaves them clean.
    static void resetProcessState();
};
