#include "component/RetryLoop.h"

#include <algorithm>

#include "component/DownItem.h"
#include "component/RunStop.h"
#include "src/Biz/Log.h"

AttemptResult RetryLoop::run(const std::function<AttemptResult()>& once, const DownItem& file) {
    constexpr std::chrono::seconds kLongestPause{30};
    std::int64_t before = file.lenLoc;
    AttemptResult result = once();
    std::chrono::seconds pause{1};
    std::int32_t left = allowed_;
    while (result.end == AttemptEnd::Failed && result.transient) {
        // A try that brought bytes counts as progress: the tries and the pause start afresh, so a
        // server that cuts every connection still delivers a large file in the end.
        if (file.lenLoc > before) {
            left = allowed_;
            pause = std::chrono::seconds{1};
        }
        if (left-- <= 0) {
            break;
        }
        VLOG_DEBUG("传输失败,稍后重试:" << result.failure.failure.reason);
        if (!this->pause(pause)) {
            result = AttemptResult{AttemptEnd::Stopped, {}, false};
            break;
        }
        pause = std::min(pause * 2, kLongestPause);
        retrying_ = true;
        before = file.lenLoc;
        result = once();
    }
    retrying_ = false;
    return result;
}

bool RetryLoop::pause(std::chrono::seconds length) {
    // Set before the pause's lock is taken: a stop calls the hook under the hook's lock.
    const RunStop::Hook wake(stop_, [this] {
        const std::lock_guard lock(pauseLock_);
        pauseWake_.notify_all();
    });
    std::unique_lock lock(pauseLock_);
    return !pauseWake_.wait_for(lock, length, [this] { return stop_.requested(); });
}
