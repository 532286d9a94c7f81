#include "component/ProgressText.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "component/ByteText.h"
#include "support/Text.h"

namespace {

std::uint64_t magnitude(std::int64_t value) {
    // In unsigned arithmetic, so that the smallest value does not overflow.
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// Cuts toward zero, held inside the target's range (a huge ratio must not overflow).
template <typename Int>
Int cutInRange(double value) {
    const double low = static_cast<double>(std::numeric_limits<Int>::min());
    const double high = static_cast<double>(std::numeric_limits<Int>::max());
    if (value <= low) {
        return std::numeric_limits<Int>::min();
    }
    if (value >= high) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(value);
}

}  // namespace

ProgressText::ProgressText(const std::atomic<std::int64_t>& lenLoc,
                           const std::atomic<std::int64_t>& lenSvr,
                           const std::atomic<std::int64_t>& speedValue)
    : lenLoc_(lenLoc), lenSvr_(lenSvr), speedValue_(speedValue) {}

std::string ProgressText::percentText() const {
    const std::int64_t loc = lenLoc_.load();
    const std::int64_t svr = lenSvr_.load();
    if (loc == 0) {
        return "0%";
    }
    if (svr == loc) {
        return "100%";
    }
    // Without a known length there is no fraction to show yet.
    if (svr == 0) {
        return "0%";
    }
    // Reduced first, so that huge counts lose no precision they need; the divisor is below 2^63
    // here because the two counts differ.
    const auto divisor = static_cast<std::int64_t>(std::gcd(magnitude(loc), magnitude(svr)));
    const double ratio = static_cast<double>(loc / divisor) / static_cast<double>(svr / divisor);
    // Single precision on purpose: 99.9999999 shows as 100.
    const auto percent = static_cast<float>(ratio * 100.0);
    return std::to_string(cutInRange<std::int64_t>(percent)) + "%";
}

std::string ProgressText::remainingText() const {
    const std::int64_t loc = lenLoc_.load();
    const std::int64_t svr = lenSvr_.load();
    const std::int64_t speed = speedValue_.load();
    if (svr == 0 || loc == 0 || speed <= 0) {
        return "00:00:00";
    }
    if (svr == loc) {
        return "00:00:00";
    }
    // In double precision, so that figures from the page cannot overflow the difference; below
    // 2^53 bytes it is exact. Less than a second's worth left, or more received than announced,
    // still shows a second.
    const double rest = static_cast<double>(svr) - static_cast<double>(loc);
    const double seconds = std::max(rest, static_cast<double>(speed)) / static_cast<double>(speed);
    return formatDuration(cutInRange<std::int32_t>(seconds));
}

std::string ProgressText::speedText() const {
    return Korbex::wideToUtf8(formatByteSize(speedValue_.load()) + u"/s");
}
