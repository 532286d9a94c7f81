/*
 * Calls a stop's hook at most once each time it is set.
 */
#include "component/RunStop.h"

#include <utility>

void RunStop::request() {
    // The flag is stored before the lock is taken.
    flag_->store(true);
    const std::lock_guard lock(hookLock_);
    if (hook_) {
        hook_();
        hook_ = nullptr;
    }
}

RunStop::Hook::Hook(RunStop& stop, std::function<void()> hook) : stop_(stop) {
    const std::lock_guard lock(stop_.hookLock_);
    stop_.hook_ = std::move(hook);
}

RunStop::Hook::~Hook() {
    const std::lock_guard lock(stop_.hookLock_);
    stop_.hook_ = nullptr;
}
