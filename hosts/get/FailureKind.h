#pragma once
// The commonest causes of a failed download, each with an exit status of its own, so that a
// script can tell a missing file from a network down or a full disk.
#include <json/value.h>

enum class FailureKind {
    Transfer,   // any other: the connection broke, the server's answer was unusable
    Http,       // the server answered with an error status
    Connect,    // the host could not be resolved or reached
    Tls,        // the secure connection failed: certificate, handshake
    LocalFile,  // the file could not be created or written
};

// The cause told by a "down_error" message: its "code", "status" and "reason".
FailureKind classifyFailure(const Json::Value& downError);

// The exit status of a get whose first failure had `kind`.
int exitCodeFor(FailureKind kind);
