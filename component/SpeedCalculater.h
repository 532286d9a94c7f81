#pragma once
// The download speed: the growth of the byte count over the last three samples, at most one
// sample per second, divided by the time those samples span. Dividing by three whatever the
// time showed a third of the real speed in the first second and a fifth after a five-second gap.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/Clock.h"

class SpeedCalculater {
public:
    using TickSource = std::function<std::uint32_t()>;

    // `ticks` gives milliseconds; tests pass a clock of their own.
    explicit SpeedCalculater(TickSource ticks = &platform::tickCount);
    virtual ~SpeedCalculater();
    SpeedCalculater(const SpeedCalculater&) = delete;
    SpeedCalculater& operator=(const SpeedCalculater&) = delete;

    void reset(std::int64_t bytes);
    // `bytes` is the running total received; the result is bytes per second.
    std::int64_t update(std::int64_t bytes);

private:
    static constexpr std::uint32_t kSampleInterval = 1000;

    std::int32_t sampleCount = 0;
    std::int64_t lastBytes = 0;
    std::int64_t lastSpeed = 0;
    struct Sample {
        std::int64_t bytes = 0;
        std::uint32_t milliseconds = 0;
    };
    std::array<Sample, 3> samples{};
    std::uint32_t lastSampleTick = 0;
    TickSource ticks_;
    std::mutex mutex_;
};
