/*
 * Decides when the host may end: as soon as the queue is idle, or once a timer started by the
 * first stop request has run out, which it records as giving up.
 */
#include "hosts/common/EndCondition.h"

#include <cerrno>
#include <cstdio>

EndCondition::EndCondition(HostRuntime& runtime, std::chrono::milliseconds stopLimit)
    : runtime_(runtime), stopLimit_(stopLimit) {}

void EndCondition::stopRequested() {
    // Only the first request starts the timer, so the limit counts from that request.
    if (!stopTimer_) {
        stopTimer_.emplace(runtime_.page().queue(), stopLimit_);
    }
}

bool EndCondition::reached() {
    if (!runtime_.busy()) {
        return true;
    }
    // The timer is only checked while the queue is still busy; an idle queue ends things without
    // giving up.
    if (stopTimer_ && stopTimer_->expired()) {
        std::fprintf(stderr, "%s: the downloads did not stop in time; leaving\n",
                     program_invocation_short_name);
        gaveUp_ = true;
        return true;
    }
    return false;
}
