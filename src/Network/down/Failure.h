#pragma once
// Why a download failed: a kind that says what can be done about it (a script's exit status, a
// page's choice to retry), and a few English words for the person. The kind is decided where the
// cause is known and travels beside the words, so nobody reads it back out of them.
#include <string>

namespace Network {

enum class FailureKind {
    Transfer,   // any other: the connection broke, the server's answer was unusable
    Http,       // the server answered with an error status
    Connect,    // the host could not be resolved or reached
    Tls,        // the secure connection failed: certificate, handshake
    LocalFile,  // the file could not be created or written
};

struct Failure {
    FailureKind kind = FailureKind::Transfer;
    std::string reason;
};

}  // namespace Network
