/*
 * Forwards enter and leave straight to a recursive boost mutex.
 */
#include "support/CriticalSection.h"

namespace Korbex::Threading {

void CriticalSection::enter() {
    mutex_.lock();
}

void CriticalSection::leave() {
    mutex_.unlock();
}

}  // namespace Korbex::Threading
