/*
 * Builds five events in one group so that a single waitAny watches all of them, and keeps each one
 * as an item in an index map and a free list. acquire hands out items from the front of the free
 * list. wait blocks until a holder sets an item, then resets it, puts it back on the free list and
 * fires freed.
 */
#include "support/EventPool.h"

#include <algorithm>

namespace Korbex::Threading {

EventPool::EventPool()
    : handles_(std::make_shared<std::array<std::shared_ptr<EventHandler>, kCount>>()) {
    const auto group = std::make_shared<EventHandler::Group>();
    for (std::int32_t i = 0; i < count_; ++i) {
        (*handles_)[i] = std::make_shared<EventHandler>(group);
        // The item's index equals its slot in handles_, so the index that waitAny returns finds
        // the item in items_.
        auto item = std::make_shared<event_item>(event_item{(*handles_)[i], i});
        items_.emplace(i, item);
        free_.push_back(std::move(item));
    }
}

EventPool::~EventPool() {
    freed.disconnect_all_slots();
}

std::shared_ptr<event_item> EventPool::acquire() {
    if (free_.empty()) {
        return nullptr;
    }
    auto item = std::move(free_.front());
    free_.pop_front();
    return item;
}

std::uint32_t EventPool::wait(std::uint32_t milliseconds) {
    const std::uint32_t result = EventHandler::waitAny(*handles_, milliseconds);
    if (result == EventHandler::kTimeout || result == EventHandler::kFailed) {
        return result;
    }
    const auto& item = items_.at(static_cast<std::int32_t>(result));
    // Reset before the item goes back on the list, so its next holder starts unsignalled and the
    // next wait does not return it again.
    item->handle->reset();
    // A token set twice by its holder must not sit twice in the free list.
    if (std::find(free_.begin(), free_.end(), item) == free_.end()) {
        free_.push_back(item);
    }
    freed();
    return result;
}

bool EventPool::allFree() const {
    // True only when all five tokens are back on the free list.
    return free_.size() == static_cast<std::size_t>(count_);
}

}  // namespace Korbex::Threading
