#pragma once
// The millisecond tick count: steady, unrelated to the wall clock, wraps after about 49.7 days.
#include <cstdint>

namespace platform {

std::uint32_t tickCount();

}  // namespace platform
