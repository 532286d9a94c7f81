#pragma once
// The figures a run keeps about its own progress: the speed of what it receives and the mark of
// its last checkpoint. Sampled on the worker's thread and on the timer's.
#include <atomic>
#include <cstdint>

#include "component/SpeedCalculater.h"

class RunProgress {
public:
    // `filePart`: the bytes between two checkpoints, as the run's settings say.
    explicit RunProgress(std::int32_t filePart) : filePart_(filePart) { speed_.reset(0); }

    // The speed counts from `bytes` on: what was on disk before is not received.
    void restart(std::int64_t bytes) { speed_.reset(bytes); }
    // `bytes`: the running total.
    void sample(std::int64_t bytes) { value_ = speed_.update(bytes); }
    std::int64_t speed() const { return value_.load(); }

    // True, with the mark moved, when `count` has gone a checkpoint's worth past the last one.
    bool passCheckpoint(std::int64_t count);

private:
    const std::int32_t filePart_;
    SpeedCalculater speed_;
    std::atomic<std::int64_t> value_{0};
    std::int64_t mark_ = 0;
};
