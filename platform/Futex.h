#pragma once
// Waiting on a 32-bit atomic through the kernel, keyed by its address alone. The standard
// library's atomic wait keeps its table of waiters in a static of its own, one copy per shared
// object that inlines it: a waiter in a loaded module and a waker in the host never meet there.
#include <atomic>
#include <cstdint>

namespace platform::futex {

// Sleeps while `word` holds `old`; may return early, so callers test again.
void wait(const std::atomic<std::uint32_t>& word, std::uint32_t old);
// Wakes every thread sleeping on `word`.
void wakeAll(const std::atomic<std::uint32_t>& word);

}  // namespace platform::futex
