#pragma once
// SIGINT and SIGTERM as readable events of a descriptor, so that a stop request reaches the page's
// thread as an ordinary task instead of interrupting whichever thread the kernel picks.
#include "platform/Files.h"

class StopSignals {
public:
    // Blocks SIGINT and SIGTERM for the calling thread and every thread started from it later, and
    // ignores SIGPIPE so that a closed output is a failed write. Call it first in main, before any
    // thread exists.
    static void prepareProcess();

    // Opens the descriptor; valid() is false when the system refuses one.
    StopSignals();

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    // The number of one pending stop signal, 0 when none is pending.
    int take();

private:
    platform::UniqueFd fd_;
};
