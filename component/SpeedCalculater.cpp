/*
 * Turns a running byte total into bytes per second. It keeps at most three samples, each at least
 * one second long, in a ring indexed by the sample count.
 */
#include "component/SpeedCalculater.h"

#include <utility>

#include "platform/Clock.h"

SpeedCalculater::SpeedCalculater(TickSource ticks)
    // An empty source would throw on every update; fall back to the system's.
    : ticks_(ticks ? std::move(ticks) : TickSource(&platform::tickCount)) {}

SpeedCalculater::~SpeedCalculater() = default;

void SpeedCalculater::reset(std::int64_t bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    lastBytes = bytes;
    lastSpeed = 0;
    sampleCount = 0;
    samples.fill(Sample{});
    // The clock restarts here, so the first sample measures from the reset.
    lastSampleTick = ticks_();
}

std::int64_t SpeedCalculater::update(std::int64_t bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::uint32_t now = ticks_();
    // Unsigned difference: the wrap of the tick count after 49.7 days does no harm.
    if (static_cast<std::uint32_t>(now - lastSampleTick) < kSampleInterval) {
        return lastSpeed;
    }
    // Before three samples are taken, the empty slots add 0 bytes and 0 ms, so the speed averages
    // only over the samples taken.
    samples[static_cast<std::size_t>(sampleCount % 3)] =
        Sample{bytes - lastBytes, static_cast<std::uint32_t>(now - lastSampleTick)};
    lastSampleTick = now;
    lastBytes = bytes;
    ++sampleCount;
    std::int64_t sum = 0;
    std::uint64_t span = 0;
    for (const Sample& sample : samples) {
        sum += sample.bytes;
        span += sample.milliseconds;
    }
    // Example: 3000, 2000 and 1000 bytes over 1000, 1000 and 2000 ms give 6000 × 1000 / 4000 =
    // 1500 bytes per second. A sum of 0 or less gives 0.
    lastSpeed = sum > 0 ? static_cast<std::int64_t>(static_cast<double>(sum) * 1000.0 /
                                                    static_cast<double>(span))
                        : 0;
    return lastSpeed;
}
