/*
 * Keeps a mutex-guarded list of received requests and a connection count, shared by session
 * threads and the test. record wakes every thread blocked in waitFor, and each one rechecks the
 * size under the same mutex.
 */
#include "tests/support/RequestRecorder.h"

namespace vantrel::test {

void RequestRecorder::record(RecordedRequest request) {
    {
        const std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    // Notifying after the lock is released lets woken waiters take the mutex right away.
    arrived_.notify_all();
}

std::vector<RecordedRequest> RequestRecorder::requests() const {
    const std::lock_guard lock(mutex_);
    // The copy lets the caller read it without holding the lock.
    return requests_;
}

void RequestRecorder::clear() {
    const std::lock_guard lock(mutex_);
    requests_.clear();
}

bool RequestRecorder::waitFor(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void RequestRecorder::countConnection() {
    const std::lock_guard lock(mutex_);
    ++connections_;
}

std::size_t RequestRecorder::connections() const {
    const std::lock_guard lock(mutex_);
    return connections_;
}

}  // namespace vantrel::test
