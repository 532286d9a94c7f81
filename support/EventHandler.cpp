/*
 * Builds manual-reset events on a lock and condition variable shared by a group. set and reset
 * flip a flag under the group's mutex, and wait and waitAny sleep on the group's condition
 * variable until a predicate over those flags holds. set wakes every waiter of the group, and each
 * waiter rechecks its own predicate; only reset() clears a flag.
 */
#include "support/EventHandler.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace Korbex::Threading {

namespace {

// Blocks until `ready` holds or the time-out elapses; true when `ready` holds.
template <typename Ready>
bool waitFor(EventHandler::Group& group, std::unique_lock<std::mutex>& lock,
             std::uint32_t milliseconds, Ready ready) {
    if (milliseconds == EventHandler::kInfinite) {
        // The predicate form rechecks after every wake-up, so spurious wake-ups and notices meant
        // for other events of the group are slept through.
        group.changed.wait(lock, ready);
        return true;
    }
    return group.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

}  // namespace

EventHandler::EventHandler() : EventHandler(std::make_shared<Group>()) {}

EventHandler::EventHandler(std::shared_ptr<Group> group) : group_(std::move(group)) {}

bool EventHandler::set() {
    {
        std::lock_guard<std::mutex> guard(group_->mutex);
        signalled_ = true;
    }
    // The flag was written under the lock, so no waiter can miss it. Notifying after the lock is
    // released spares woken waiters from blocking on the mutex again.
    group_->changed.notify_all();
    return true;
}

bool EventHandler::reset() {
    std::lock_guard<std::mutex> guard(group_->mutex);
    signalled_ = false;
    return true;
}

std::uint32_t EventHandler::wait(std::uint32_t milliseconds) {
    try {
        std::unique_lock<std::mutex> lock(group_->mutex);
        return waitFor(*group_, lock, milliseconds, [this] { return signalled_; }) ? kSignalled
                                                                                   : kTimeout;
    } catch (const std::system_error&) {
        return kFailed;
    }
}

std::uint32_t EventHandler::waitAny(std::span<const std::shared_ptr<EventHandler>> events,
                                    std::uint32_t milliseconds) {
    // Every event must share the first event's group, because one mutex and condition variable can
    // only watch flags they guard.
    if (events.empty() || events.front() == nullptr) {
        return kFailed;
    }
    const auto group = events.front()->group_;
    for (const auto& event : events) {
        if (event == nullptr || event->group_ != group) {
            return kFailed;
        }
    }
    std::uint32_t index = kTimeout;
    auto anySet = [&] {
        for (std::uint32_t i = 0; i < events.size(); ++i) {
            // Scans from index 0, so the lowest set index wins; with events 1 and 3 both set, the
            // result is 1.
            if (events[i]->signalled_) {
                index = i;
                return true;
            }
        }
        return false;
    };
    try {
        std::unique_lock<std::mutex> lock(group->mutex);
        return waitFor(*group, lock, milliseconds, anySet) ? index : kTimeout;
    } catch (const std::system_error&) {
        return kFailed;
    }
}

}  // namespace Korbex::Threading
