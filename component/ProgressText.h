#pragma once
// The progress texts of one job, built anew from the figures the job keeps: bytes on disk
// (lenLoc), announced length (lenSvr) and the current speed in bytes per second.
#include <atomic>
#include <cstdint>
#include <string>

class ProgressText {
public:
    ProgressText(const std::atomic<std::int64_t>& lenLoc, const std::atomic<std::int64_t>& lenSvr,
                 const std::atomic<std::int64_t>& speedValue);

    // "37%"; "0%" while nothing is on disk or no length is known, "100%" when complete.
    std::string percentText() const;
    // The time the rest takes at the current speed, "00:00:00" when it cannot be told.
    std::string remainingText() const;
    // "1.50 KB/s", "0byte/s".
    std::string speedText() const;

private:
    const std::atomic<std::int64_t>& lenLoc_;
    const std::atomic<std::int64_t>& lenSvr_;
    const std::atomic<std::int64_t>& speedValue_;
};
