/*
 * A thread waits until `after` passes or the destructor sets cancel_. Only a timeout sets expired
 * and posts an empty task, which wakes the page's thread.
 */
#include "hosts/common/WakeTimer.h"

WakeTimer::WakeTimer(std::shared_ptr<platform::CallQueue> page, std::chrono::milliseconds after) {
    thread_ = std::thread([this, page = std::move(page), after] {
        std::unique_lock lock(mutex_);
        if (cancelled_.wait_for(lock, after, [this] { return cancel_; })) {
            return;
        }
        expired_.store(true);
        page->post([] {});
    });
}

WakeTimer::~WakeTimer() {
    {
        std::lock_guard lock(mutex_);
        cancel_ = true;
    }
    cancelled_.notify_all();
    thread_.join();
}
