#include "platform/ByteSize.h"

#include <array>

namespace platform {

namespace {

constexpr std::array<const char16_t*, 6> kUnits = {u"KB", u"MB", u"GB", u"TB", u"PB", u"EB"};

std::u16string decimal(std::uint64_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

std::u16string signedDecimal(std::int64_t value) {
    // Negate in unsigned arithmetic so that the smallest value does not overflow.
    const auto magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    return (value < 0 ? u"-" : u"") + decimal(magnitude);
}

// The first `count` decimal digits of rest / unit (rest < unit), cut; long division keeps every
// step below 10 * 2^60, inside 64 bits.
std::u16string fractionDigits(std::uint64_t rest, std::uint64_t unit, int count) {
    std::u16string digits;
    for (int i = 0; i < count; ++i) {
        rest *= 10;
        digits.push_back(static_cast<char16_t>(u'0' + rest / unit));
        rest %= unit;
    }
    return digits;
}

}  // namespace

std::u16string formatByteSize(std::int64_t count) {
    if (count < 1024) {
        return signedDecimal(count) + u" bytes";
    }
    const auto bytes = static_cast<std::uint64_t>(count);
    std::size_t unitIndex = 0;
    std::uint64_t unit = 1024;
    // Every count fits below 8 EB, so the last unit needs no test (1000 EB would overflow).
    while (unitIndex + 1 < kUnits.size() && bytes / unit >= 1000) {
        unit *= 1024;
        ++unitIndex;
    }
    const std::uint64_t whole = bytes / unit;
    const std::uint64_t rest = bytes % unit;
    const int fractionCount = whole >= 100 ? 0 : (whole >= 10 ? 1 : 2);
    std::u16string text = decimal(whole);
    if (fractionCount > 0) {
        text += u'.' + fractionDigits(rest, unit, fractionCount);
    }
    return text + u' ' + kUnits[unitIndex];
}

}  // namespace platform
