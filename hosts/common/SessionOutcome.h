#pragma once
// How a session of the host ended.
struct SessionOutcome {
    int exitCode = 0;
    // False when the host gave up on jobs that still run: their threads must not meet the
    // process's exit handlers, so the process then ends without running them.
    bool workersIdle = true;
};

// A get download failed for a cause without a status of its own (the transfer broke).
constexpr int kExitFailed = 1;
// Bad arguments, or the host could not start: no folder, no control, no watcher.
constexpr int kExitCannotStart = 2;
// A get download failed: its file could not be created or written.
constexpr int kExitLocalFile = 3;
// A get download failed: the host could not be resolved or reached.
constexpr int kExitCannotConnect = 4;
// A get download failed: the secure connection (certificate, handshake) failed.
constexpr int kExitTls = 5;
// A get download failed: the server answered with an error status.
constexpr int kExitHttpError = 8;

// The exit status of a host stopped by `signal`, as a shell reports it.
constexpr int stoppedExitCode(int signal) {
    return 128 + signal;
}

// Flushes the standard streams and ends the process at once, without exit handlers.
[[noreturn]] void exitNow(int code);
