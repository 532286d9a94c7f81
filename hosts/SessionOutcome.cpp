/*
 * Ends the process at once with the given status, after flushing both standard streams, since
 * _Exit runs no exit handlers and flushes no buffers.
 */
#include "hosts/SessionOutcome.h"

#include <cstdio>
#include <cstdlib>

void exitNow(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
