#include "platform/Clock.h"

#include <chrono>

namespace platform {

std::uint32_t tickCount() {
    const auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // Keep the low 32 bits: callers compare ticks as unsigned differences, so the wrap does no
    // harm.
    return static_cast<std::uint32_t>(ms);
}

}  // namespace platform
