#include "hosts/common/SessionOutcome.h"

#include <stdio.h>

#include <cstdio>
#include <cstdlib>

// Standard output is flushed only when no other thread is inside it: a thread blocked writing to a
// reader that does not read would hold this one too. Whole lines already written stay whole.
void exitNow(int code) {
    if (::ftrylockfile(stdout) == 0) {
        std::fflush(stdout);
    }
    std::fflush(stderr);
    std::_Exit(code);
}
