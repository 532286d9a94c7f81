#pragma once
// When the host may end: no queue runs and every job's run has sent its last message.
#include <chrono>
#include <optional>

#include "hosts/common/HostRuntime.h"
#include "hosts/common/WakeTimer.h"

class EndCondition {
public:
    // After a stop request, a queue that has not wound down within `stopLimit` is given up, so
    // that a stuck job cannot keep the host from ending.
    EndCondition(HostRuntime& runtime, std::chrono::milliseconds stopLimit);

    static constexpr std::chrono::milliseconds kStopLimit{10000};

    // Starts the stop limit; later calls change nothing.
    void stopRequested();

    // Call it from the pump's predicate, on the page's thread: true once the queue is idle, or
    // once the stop limit has run out (told on standard error then).
    bool reached();

    // Whether the end came by giving up on a queue or a job that still ran.
    bool gaveUp() const { return gaveUp_; }

private:
    HostRuntime& runtime_;
    std::chrono::milliseconds stopLimit_;
    std::optional<WakeTimer> stopTimer_;
    bool gaveUp_ = false;
};
