#pragma once
// A manual-reset event: once set, every wait returns at once until it is reset.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace Korbex::Threading {

class EventHandler {
public:
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFF;
    static constexpr std::uint32_t kSignalled = 0;
    static constexpr std::uint32_t kTimeout = 0x102;
    static constexpr std::uint32_t kFailed = 0xFFFFFFFF;

    // Events of one group share a lock and a wake-up, so one wait can watch all of them.
    struct Group {
        std::mutex mutex;
        std::condition_variable changed;
    };

    EventHandler();
    explicit EventHandler(std::shared_ptr<Group> group);
    virtual ~EventHandler() = default;
    EventHandler(const EventHandler&) = delete;
    EventHandler& operator=(const EventHandler&) = delete;

    bool set();
    bool reset();

    // kSignalled, kTimeout or kFailed; kInfinite waits without a time-out. Leaves the event set.
    std::uint32_t wait(std::uint32_t milliseconds);

    // Waits until any of `events`, all of one group, is set: returns the lowest index that is
    // set, kTimeout or kFailed. Resets nothing.
    static std::uint32_t waitAny(std::span<const std::shared_ptr<EventHandler>> events,
                                 std::uint32_t milliseconds);

private:
    std::shared_ptr<Group> group_;
    bool signalled_ = false;  // guarded by group_->mutex
};

}  // namespace Korbex::Threading
