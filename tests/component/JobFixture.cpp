/*
 * Carries out the shared job fixture: a Recorder that stores messages from any thread and wakes
 * waiters, run tokens polled without blocking, and a JobTest that sends TaskMgr messages to the
 * recorder. watch must run before begin, so the job's finished and runEnded signals are counted
 * under endLock_ from the first run. begin also hooks each message into observe, and expectRunEnd
 * checks the recorded flags once waitRunsEnded has seen the run end.
 */
#include "tests/component/JobFixture.h"

#include <algorithm>
#include <utility>

#include "component/Settings.h"
#include "component/TaskMgr.h"
#include "support/EventHandler.h"
#include "support/Text.h"

namespace job_test {

using Korbex::Threading::event_item;
using Korbex::Threading::EventHandler;

// Appends under the lock, then notifies and runs the hook after releasing it, so a hook that calls
// messages() does not deadlock on the non-recursive mutex.
void Recorder::record(const Json::Value& message) {
    {
        const std::lock_guard lock(mutex_);
        messages_.push_back(message);
    }
    changed_.notify_all();
    if (hook) {
        hook(message);
    }
}

Messages Recorder::messages() const {
    const std::lock_guard lock(mutex_);
    return messages_;
}

// The predicate is checked on entry and after every notify, while the lock is held, so done sees a
// steady list.
bool Recorder::waitFor(const std::function<bool(const Messages&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return done(messages_); });
}

Downloader::Token newToken() {
    auto token = std::make_shared<event_item>();
    token->handle = std::make_shared<EventHandler>();
    return token;
}

// wait(0) only polls, so checking a token never blocks.
bool isSet(const Downloader::Token& token) {
    return token->handle->wait(0) == EventHandler::kSignalled;
}

void JobTest::SetUp() {
    // The sender copies the recorder's shared_ptr, so the recorder lives as long as TaskMgr holds
    // the sender.
    Settings::instance().setFolder(Korbex::utf8ToWide(folder()));
    TaskMgr::instance().setSender(
        [recorder = recorder_](Json::Value& message) { recorder->record(message); });
}

void JobTest::TearDown() {
    // Clears the sender so later messages cannot reach this fixture once it is destroyed.
    TaskMgr::instance().setSender({});
    Settings::instance().restoreDefaults();
}

void JobTest::watch(const std::shared_ptr<Downloader>& job) {
    job->finished.connect(
        [this, weak = std::weak_ptr<Downloader>(job)](const std::shared_ptr<Downloader>& ended) {
            const auto self = weak.lock();
            std::function<void()> then;
            {
                const std::lock_guard lock(endLock_);
                ++finishedCount_;
                // sameJob_ stays true only if every finished passed the job itself, and
                // tokenSetAtFinished_ latches if any finished came after the token.
                sameJob_ = sameJob_ && ended == self;
                tokenSetAtFinished_ = tokenSetAtFinished_ || isSet(token_);
                stoppingAtFinished_ = self->stopping();
                // Taking onFinished with exchange runs it at most once, and it is called after the
                // lock is released, since it may start a run through begin, which locks endLock_.
                then = std::exchange(onFinished, nullptr);
            }
            if (then) {
                then();
            }
        });
    job->runEnded.connect([this](const std::shared_ptr<Downloader>&) {
        // Notified under the lock: once the test sees the count, this thread is done with the
        // fixture.
        const std::lock_guard lock(endLock_);
        ++runsEnded_;
        ended_.notify_all();
    });
}

// Runs on the sending thread for every message; messageAfterToken_ latches once the run's token
// was already set when a message arrived.
void JobTest::observe(const Json::Value& message) {
    const std::lock_guard lock(endLock_);
    messageAfterToken_ = messageAfterToken_ || isSet(token_);
    if (message["name"] == "down_stoped") {
        finishedBeforeStopped_ = finishedCount_ > 0;
    }
}

void JobTest::begin(const std::shared_ptr<Downloader>& job, const std::shared_ptr<DownItem>& item) {
    {
        const std::lock_guard lock(endLock_);
        token_ = newToken();
    }
    // Wraps the current hook instead of replacing it, so a hook the test set earlier still runs,
    // after observe.
    recorder_->hook = [this, hook = recorder_->hook](const Json::Value& message) {
        observe(message);
        if (hook) {
            hook(message);
        }
    };
    // The item and the token are set before start, so the job's thread sees both.
    job->item = item;
    job->doneEvent = token_;
    job->start();
}

void JobTest::waitRunsEnded(int runs) {
    std::unique_lock lock(endLock_);
    // A failed ASSERT here only leaves this function; the test keeps going.
    ASSERT_TRUE(ended_.wait_for(lock, kPatience, [&] { return runsEnded_ >= runs; }))
        << "the run hangs";
}

void JobTest::run(const std::shared_ptr<Downloader>& job, const std::shared_ptr<DownItem>& item) {
    // Watching first means no finished or runEnded from this run can be missed.
    watch(job);
    begin(job, item);
    waitRunsEnded(1);
}

void JobTest::expectRunEnd(bool stopped) {
    const std::lock_guard lock(endLock_);
    EXPECT_EQ(finishedCount_, 1);
    EXPECT_TRUE(sameJob_) << "finished carries the job itself";
    EXPECT_FALSE(tokenSetAtFinished_) << "the token comes back after finished";
    EXPECT_TRUE(isSet(token_));
    EXPECT_EQ(stoppingAtFinished_, stopped);
    EXPECT_FALSE(messageAfterToken_) << "a message after the token";
    // Reads the recorder's list under its own mutex while endLock_ is held.
    const Messages all = messages();
    ASSERT_FALSE(all.empty());
    if (stopped) {
        EXPECT_EQ(all.back()["name"], "down_stoped");
        EXPECT_FALSE(finishedBeforeStopped_) << "down_stoped comes before finished";
    } else {
        EXPECT_TRUE(std::none_of(all.begin(), all.end(),
                                 [](const Json::Value& m) { return m["name"] == "down_stoped"; }));
    }
}

}  // namespace job_test
