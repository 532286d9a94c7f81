#pragma once
// get: the control played for a person. It sends "init", one "add_file" per address with the
// resume figures kept in the download folder, and "start_queue", shows the progress, and keeps the
// figures up to date at every checkpoint and at the end.
#include "hosts/common/HostOptions.h"
#include "hosts/common/SessionOutcome.h"

// Runs on the calling thread, which becomes the page's thread. Exit code 0 when every address is
// complete; when one failed (each failure is told once on standard error with its address and
// reason), the status of the first failed address's cause (see exitCodeFor); 2 when the download
// folder cannot be used or the control cannot start; 128 + signal when stopped.
SessionOutcome runGetSession(const HostOptions& options);
