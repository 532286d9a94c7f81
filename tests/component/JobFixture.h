#pragma once
// What the tests of the file job and of the folder job share: an outlet that records what the
// jobs send from any thread, run tokens, a job stopped as its run starts, and a fixture that runs
// jobs against the test server into a download folder of its own and checks how each run ends.
#include <json/value.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "component/DownItem.h"
#include "component/Downloader.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestServer.h"

namespace job_test {

using Messages = std::vector<Json::Value>;

constexpr auto kPatience = std::chrono::seconds(60);

class Recorder {
public:
    using Hook = std::function<void(const Json::Value&)>;

    void record(const Json::Value& message);
    Messages messages() const;
    // Waits until `done` holds, re-tested after every message; false after kPatience.
    bool waitFor(const std::function<bool(const Messages&)>& done);

    // Runs on the sending thread after the message is recorded; set it before the run starts.
    Hook hook;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Messages messages_;
};

Downloader::Token newToken();
bool isSet(const Downloader::Token& token);

// A job whose run is stopped as it starts, before its worker can send anything.
template <typename Job>
class StopsAtStart : public Job {
public:
    std::shared_ptr<Downloader> getSelf() override {
        if (stopsLeft.exchange(0) > 0) {
            this->stop();
        }
        return Job::getSelf();
    }
    std::atomic<int> stopsLeft{1};
};

class JobTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The download folder, inside the test's own temporary folder.
    std::string folder() const { return root_.file("down"); }

    // Counts the job's `finished` and its ends of runs; once per job.
    void watch(const std::shared_ptr<Downloader>& job);
    // Starts `item` on `job` with a fresh token.
    void begin(const std::shared_ptr<Downloader>& job, const std::shared_ptr<DownItem>& item);
    // Waits until `runs` runs have ended.
    void waitRunsEnded(int runs);
    void run(const std::shared_ptr<Downloader>& job, const std::shared_ptr<DownItem>& item);

    Messages messages() const { return recorder_->messages(); }

    // How the one run of the test ended: `finished` once, with the job itself, and the token set
    // after it; every message came before the token, so a queue that ends on it ends after them.
    // A stopped run's last message is "down_stoped", a run that was not stopped sends none.
    void expectRunEnd(bool stopped);

    vantrel::test::TestServer server_;
    vantrel::test::TempDir root_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    std::function<void()> onFinished;  // called once, inside the next `finished`

private:
    void observe(const Json::Value& message);

    std::mutex endLock_;
    std::condition_variable ended_;
    int runsEnded_ = 0;
    Downloader::Token token_;
    int finishedCount_ = 0;
    bool sameJob_ = true;
    bool tokenSetAtFinished_ = false;
    bool stoppingAtFinished_ = false;
    bool messageAfterToken_ = false;
    bool finishedBeforeStopped_ = false;
};

}  // namespace job_test
