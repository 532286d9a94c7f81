#pragma once
// The host that plays the page over standard input and output: one message per line in, every
// delivered text per line out.
#include "hosts/common/HostOptions.h"
#include "hosts/common/SessionOutcome.h"

// Runs on the calling thread, which becomes the page's thread. Returns once the input has ended
// and the queue has wound down (exit 0), or once a stop signal has stopped the queue and the jobs
// have reported (exit 128 + signal). A second stop signal ends the process at once.
SessionOutcome runStdioSession(const HostOptions& options);
