#include "platform/CallQueue.h"

#include <utility>

#include "platform/Futex.h"

namespace platform {

namespace {

// kSleeping: the caller is asleep, or about to be, so finishing must wake it. A call that ran
// before its caller got there costs no wake-up.
//
// Neither side spins before sleeping: with more busy threads than cores, which is the common case
// for a queue of downloads, spinning measurably delayed the very threads being waited for.
enum : std::uint32_t { kWaiting, kSleeping, kRan, kDropped };

// Waits until a pending call has run or been dropped.
void awaitOutcome(std::atomic<std::uint32_t>& state) {
    std::uint32_t expected = kWaiting;
    if (!state.compare_exchange_strong(expected, kSleeping, std::memory_order_acq_rel)) {
        return;
    }
    while (state.load(std::memory_order_acquire) == kSleeping) {
        futex::wait(state, kSleeping);
    }
}

}  // namespace

struct CallQueue::PendingCall {
    explicit PendingCall(TaskRef task) : fn(task) {}
    TaskRef fn;
    std::atomic<std::uint32_t> state{kWaiting};
};

CallQueue::CallQueue() : owner_(std::this_thread::get_id()) {}

bool CallQueue::isCurrentThread() const {
    return std::this_thread::get_id() == owner_;
}

bool CallQueue::isShutDown() const {
    return shut_.load(std::memory_order_acquire);
}

std::size_t CallQueue::queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

HRESULT CallQueue::post(std::function<void()> fn) {
    if (!fn) {
        return E_INVALIDARG;
    }
    return enqueue(Entry{std::move(fn), nullptr});
}

HRESULT CallQueue::call(TaskRef fn) {
    if (isShutDown()) {
        return RPC_E_DISCONNECTED;
    }
    if (isCurrentThread()) {
        fn();
        return S_OK;
    }
    PendingCall pending(fn);
    if (const HRESULT queuedResult = enqueue(Entry{{}, &pending}); FAILED(queuedResult)) {
        return queuedResult;
    }
    awaitOutcome(pending.state);
    // Storing the outcome is the queue's last touch of `pending`, so it may leave this frame now
    // (see finish).
    return pending.state.load(std::memory_order_acquire) == kRan ? S_OK : RPC_E_DISCONNECTED;
}

bool CallQueue::run() {
    if (!isCurrentThread()) {
        return false;
    }
    pump(nullptr, nullptr);
    return true;
}

bool CallQueue::runUntil(const std::function<bool()>& pred,
                         const std::function<void()>& beforeSleep) {
    return isCurrentThread() && pump(&pred, beforeSleep ? &beforeSleep : nullptr);
}

void CallQueue::shutDown() {
    std::deque<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        if (shut_.exchange(true, std::memory_order_acq_rel)) {
            return;
        }
        dropped.swap(queue_);
        for (Entry& entry : dropped) {
            if (entry.call != nullptr) {
                finish(*entry.call, kDropped);
                entry.call = nullptr;
            }
        }
        signal_.fetch_add(1, std::memory_order_release);
    }
    futex::wakeAll(signal_);
}

bool CallQueue::pump(const std::function<bool()>* pred,
                     const std::function<void()>* beforeSleep) {
    for (;;) {
        if (pred != nullptr && (*pred)()) {
            return true;
        }
        const std::uint32_t seen = signal_.load(std::memory_order_acquire);
        Entry entry;
        switch (take(entry)) {
            case Take::Task:
                runEntry(entry);
                break;
            case Take::Empty:
                // A task queued meanwhile has moved the signal on from `seen`: no sleep then.
                if (beforeSleep != nullptr) {
                    (*beforeSleep)();
                }
                sleepUntilSignal(seen);
                break;
            case Take::Closed:
                return false;
        }
    }
}

void CallQueue::sleepUntilSignal(std::uint32_t seen) {
    // Counted before the last look at the signal, both sequentially consistent: an enqueue
    // either sees the sleeper and wakes it, or bumped the signal before that look.
    sleepers_.fetch_add(1);
    while (signal_.load() == seen) {
        futex::wait(signal_, seen);
    }
    sleepers_.fetch_sub(1);
}

CallQueue::Take CallQueue::take(Entry& entry) {
    std::lock_guard lock(mutex_);
    if (shut_.load(std::memory_order_relaxed)) {
        return Take::Closed;
    }
    if (queue_.empty()) {
        return Take::Empty;
    }
    entry = std::move(queue_.front());
    queue_.pop_front();
    return Take::Task;
}

void CallQueue::runEntry(Entry& entry) {
    if (entry.call == nullptr) {
        entry.posted();
        return;
    }
    entry.call->fn();
    finish(*entry.call, kRan);
}

HRESULT CallQueue::enqueue(Entry entry) {
    {
        std::lock_guard lock(mutex_);
        if (shut_.load(std::memory_order_relaxed)) {
            return RPC_E_DISCONNECTED;
        }
        queue_.push_back(std::move(entry));
        signal_.fetch_add(1);
    }
    // A pump that is running tasks takes this one without a wake-up, which is a system call.
    if (sleepers_.load() != 0) {
        futex::wakeAll(signal_);
    }
    return S_OK;
}

// Once the outcome is stored the caller may return and `call` be gone: only the address of its
// state is used after that, for the wake, which reads no memory. Should the caller's frame hold
// another call's state by then, that waiter takes the wake as a spurious one and sleeps again.
// Finishing without the queue's lock spares the page's thread and the caller a lock each per
// call.
void CallQueue::finish(PendingCall& call, std::uint32_t outcome) {
    const std::atomic<std::uint32_t>& state = call.state;
    if (call.state.exchange(outcome, std::memory_order_acq_rel) == kSleeping) {
        futex::wakeAll(state);
    }
}

}  // namespace platform
