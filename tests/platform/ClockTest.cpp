#include "platform/Clock.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(Clock, TickCountFollowsTheSteadyClockInMilliseconds) {
    const std::uint32_t start = platform::tickCount();
    // A sleep lasts at least its duration on the steady clock; only the lower bound is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint32_t elapsed = platform::tickCount() - start;
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 3600000u);  // a backward step would show as a huge unsigned difference
}

}  // namespace
