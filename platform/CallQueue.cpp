#include "platform/CallQueue.h"

#include <chrono>
#include <utility>

#include "platform/Futex.h"

namespace platform {

namespace {

// kSleeping: the caller gave up spinning and sleeps, so finishing must wake it.
enum : std::uint32_t { kWaiting, kSleeping, kRan, kDropped };

// A delivery usually completes within a microsecond when both threads have a core, while falling
// asleep and being woken costs tens of microseconds. So spin first, but no longer than about one
// sleep-and-wake would cost: never much worse than sleeping at once, and many waiters on few
// cores cannot burn the processor. On a single core spinning only delays the thread awaited.
constexpr std::chrono::microseconds kSpinLimit{10};
constexpr int kChecksPerClockRead = 16;

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

bool spinUntilChange(const std::atomic<std::uint32_t>& value, std::uint32_t old) {
    static const bool worthSpinning = std::thread::hardware_concurrency() > 1;
    if (!worthSpinning) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kSpinLimit;
    do {
        for (int check = 0; check < kChecksPerClockRead; ++check) {
            if (value.load(std::memory_order_acquire) != old) {
                return true;
            }
            cpuRelax();
        }
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void waitForChange(const std::atomic<std::uint32_t>& value, std::uint32_t old) {
    if (spinUntilChange(value, old)) {
        return;
    }
    while (value.load(std::memory_order_acquire) == old) {
        futex::wait(value, old);
    }
}

// Waits until a pending call has run or been dropped.
void awaitOutcome(std::atomic<std::uint32_t>& state) {
    if (spinUntilChange(state, kWaiting)) {
        return;
    }
    std::uint32_t expected = kWaiting;
    if (state.compare_exchange_strong(expected, kSleeping, std::memory_order_acq_rel)) {
        waitForChange(state, kSleeping);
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
    // The state is changed and notified under the lock: once we hold it, nobody touches
    // `pending` any more and it may leave this frame.
    std::lock_guard lock(mutex_);
    return pending.state.load(std::memory_order_relaxed) == kRan ? S_OK : RPC_E_DISCONNECTED;
}

bool CallQueue::run() {
    if (!isCurrentThread()) {
        return false;
    }
    pump(nullptr);
    return true;
}

bool CallQueue::runUntil(const std::function<bool()>& pred) {
    return isCurrentThread() && pump(&pred);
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

bool CallQueue::pump(const std::function<bool()>* pred) {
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
                waitForChange(signal_, seen);
                break;
            case Take::Closed:
                return false;
        }
    }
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
    std::lock_guard lock(mutex_);
    finish(*entry.call, kRan);
}

HRESULT CallQueue::enqueue(Entry entry) {
    {
        std::lock_guard lock(mutex_);
        if (shut_.load(std::memory_order_relaxed)) {
            return RPC_E_DISCONNECTED;
        }
        queue_.push_back(std::move(entry));
        signal_.fetch_add(1, std::memory_order_release);
    }
    futex::wakeAll(signal_);
    return S_OK;
}

void CallQueue::finish(PendingCall& call, std::uint32_t outcome) {
    if (call.state.exchange(outcome, std::memory_order_acq_rel) == kSleeping) {
        futex::wakeAll(call.state);
    }
}

}  // namespace platform
