#pragma once
// The core of an apartment: a queue of calls that run on one thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/Result.h"
#include "platform/TaskRef.h"

namespace platform {

// Bound for life to the thread that constructs it. Held by shared_ptr so that proxies may outlive
// the Apartment that owns it: once shut down, every post and call fails at once.
// Calls from one sending thread run in the order sent; a call made on the queue's own thread runs
// at once, ahead of tasks still queued, as a direct call would. Tasks must not throw.
class CallQueue {
public:
    CallQueue();
    CallQueue(const CallQueue&) = delete;
    CallQueue& operator=(const CallQueue&) = delete;

    bool isCurrentThread() const;
    bool isShutDown() const;
    // Tasks and calls waiting to run.
    std::size_t queued() const;

    // Queues fn to run later on the queue's thread. RPC_E_DISCONNECTED once shut down,
    // E_INVALIDARG for an empty function.
    HRESULT post(std::function<void()> fn);
    // Runs fn on the queue's thread and waits until it has run; inline on that thread. S_OK when
    // fn ran, RPC_E_DISCONNECTED when the queue shut down before it could run. Waiting does not
    // pump this thread's own apartment, if it has one.
    HRESULT call(TaskRef fn);
    // Pumps until shut down. False, without pumping, off the queue's thread.
    bool run();
    // Pumps until pred() holds; pred is checked first and after every task, so whatever makes it
    // true must reach the queue as a task. False when shut down first or called off the thread.
    // `beforeSleep`, when given, runs each time the queue has run dry, just before the pump sleeps:
    // work that may wait while tasks keep coming, such as a flush of buffered output.
    bool runUntil(const std::function<bool()>& pred, const std::function<void()>& beforeSleep = {});
    // Stops the pumps, releases waiting callers with failure and drops queued posts (destroyed on
    // the calling thread). A task already running finishes.
    void shutDown();

private:
    struct PendingCall;
    struct Entry {
        std::function<void()> posted;
        PendingCall* call = nullptr;  // on the caller's stack while it waits
    };
    enum class Take { Task, Empty, Closed };

    bool pump(const std::function<bool()>* pred, const std::function<void()>* beforeSleep);
    // Waits until the signal moves on from `seen`.
    void sleepUntilSignal(std::uint32_t seen);
    Take take(Entry& entry);
    void runEntry(Entry& entry);
    HRESULT enqueue(Entry entry);
    static void finish(PendingCall& call, std::uint32_t outcome);

    const std::thread::id owner_;
    mutable std::mutex mutex_;
    std::deque<Entry> queue_;
    std::atomic<bool> shut_{false};
    // Bumped on every enqueue and at shutdown; the idle pump waits for it to change.
    std::atomic<std::uint32_t> signal_{0};
    // Pumps asleep on the signal, or about to be.
    std::atomic<std::uint32_t> sleepers_{0};
};

}  // namespace platform
