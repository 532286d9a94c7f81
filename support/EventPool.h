#pragma once
// A pool of five tokens, each a manual-reset event. The queue hands a token to each job it starts
// and waits; a job holds its token while it runs and gives it back by setting its event. Every operation runs on
// the thread that owns the pool; holders only set their item's event.
#include <boost/signals2/signal.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>

#include "support/EventHandler.h"

namespace Korbex::Threading {

struct event_item {
    // Shared with the pool, so a holder may still set it after the pool has gone.
    std::shared_ptr<EventHandler> handle;
    std::int32_t index = 0;
};

class EventPool {
public:
    static constexpr std::int32_t kCount = 5;

    // Fired by wait() each time a token comes back to the free list.
    boost::signals2::signal<void()> freed;

    EventPool();
    ~EventPool();
    EventPool(const EventPool&) = delete;
    EventPool& operator=(const EventPool&) = delete;

    // Takes the front token off the free list; empty when none is free.
    std::shared_ptr<event_item> acquire();

    // Waits for a set token: returns its index after putting it back on the free list and
    // firing `freed`, or EventHandler::kTimeout / kFailed with nothing else done.
    std::uint32_t wait(std::uint32_t milliseconds);

    bool allFree() const;

private:
    std::int32_t count_ = kCount;
    std::shared_ptr<std::array<std::shared_ptr<EventHandler>, kCount>> handles_;
    std::unordered_map<std::int32_t, std::shared_ptr<event_item>> items_;
    std::deque<std::shared_ptr<event_item>> free_;
};

}  // namespace Korbex::Threading
