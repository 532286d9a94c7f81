/*
 * Issues raw futex system calls on the address of a 32-bit atomic, private to this process.
 */
#include "platform/Futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace platform::futex {

namespace {

// The kernel reads the word as a plain 32-bit integer, so the atomic must match its size and use
// no lock.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

long call(const std::atomic<std::uint32_t>& word, int op, std::uint32_t value) {
    return ::syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word),
                     op | FUTEX_PRIVATE_FLAG, value, nullptr, nullptr, 0);
}

}  // namespace

void wait(const std::atomic<std::uint32_t>& word, std::uint32_t old) {
    call(word, FUTEX_WAIT, old);
}

void wakeAll(const std::atomic<std::uint32_t>& word) {
    call(word, FUTEX_WAKE, INT_MAX);
}

}  // namespace platform::futex
