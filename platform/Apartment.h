#pragma once
// The single-threaded apartment of the page: calls made from any thread run on the page's thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

#include "platform/CallQueue.h"
#include "platform/Result.h"
#include "platform/TaskRef.h"

namespace platform {

// The thread that constructs an Apartment is its thread for life: construct it on the thread
// that will pump it. Destroying it shuts it down; proxies that still hold its queue then fail at
// once instead of hanging. The members behave as those of CallQueue.
class Apartment {
public:
    Apartment();
    ~Apartment();
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;

    bool isCurrentThread() const { return queue_->isCurrentThread(); }
    bool isShutDown() const { return queue_->isShutDown(); }
    std::size_t queued() const { return queue_->queued(); }

    HRESULT post(std::function<void()> fn) { return queue_->post(std::move(fn)); }
    HRESULT call(TaskRef fn) { return queue_->call(fn); }
    bool run() { return queue_->run(); }
    bool runUntil(const std::function<bool()>& pred, const std::function<void()>& beforeSleep = {}) {
        return queue_->runUntil(pred, beforeSleep);
    }
    void shutDown() { queue_->shutDown(); }

    // The shared queue, for proxies that must not depend on this object's lifetime.
    const std::shared_ptr<CallQueue>& queue() const { return queue_; }

private:
    std::shared_ptr<CallQueue> queue_;
};

}  // namespace platform
