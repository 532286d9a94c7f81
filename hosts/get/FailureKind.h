#pragma once
// The exit status of a get for each kind of failure that "down_error" tells, so that a script can
// tell a missing file from a network down or a full disk.
#include "src/Network/down/Failure.h"

// The exit status of a get whose first failure had `kind`.
int exitCodeFor(Network::FailureKind kind);
