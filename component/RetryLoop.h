#pragma once
// The tries of one file: after a transient failure the transfer runs again while the "Retry" tries
// last, each time after a pause that doubles from 1 s up to 30 s; a stop during a pause ends it at
// once. The next try resumes from the bytes on disk, and a try that brought bytes gives the tries
// and the pause back.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "component/TransferAttempt.h"

class DownItem;
class RunStop;

class RetryLoop {
public:
    RetryLoop(std::int32_t allowed, RunStop& stop) : allowed_(allowed), stop_(stop) {}
    RetryLoop(const RetryLoop&) = delete;
    RetryLoop& operator=(const RetryLoop&) = delete;

    // Runs `once` for `file` until it ends other than by a transient failure or the tries run out.
    AttemptResult run(const std::function<AttemptResult()>& once, const DownItem& file);
    // Whether a try after a transient failure is running: its begin is not told again.
    bool retrying() const { return retrying_; }

private:
    // False when the run was stopped during the pause.
    bool pause(std::chrono::seconds length);

    const std::int32_t allowed_;
    RunStop& stop_;
    bool retrying_ = false;
    std::mutex pauseLock_;
    std::condition_variable pauseWake_;
};
