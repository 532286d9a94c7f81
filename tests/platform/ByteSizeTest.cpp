/*
 * Checks formatByteSize against a table of counts. Below 1 KB it writes the exact count with
 * "bytes". From 1 KB up it writes three significant digits in 1024-based units, cut rather than
 * rounded.
 */
#include "platform/ByteSize.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

struct ByteSizeCase {
    std::int64_t count;
    std::u16string text;
};

class ByteSize : public testing::TestWithParam<ByteSizeCase> {};

TEST_P(ByteSize, WritesThreeSignificantDigitsCut) {
    EXPECT_EQ(platform::formatByteSize(GetParam().count), GetParam().text);
}

// Each unit is 1024 times the one before it, so kEB is 2^60 and still fits in int64.
constexpr std::int64_t kKB = 1024;
constexpr std::int64_t kMB = kKB * 1024;
constexpr std::int64_t kGB = kMB * 1024;
constexpr std::int64_t kTB = kGB * 1024;
constexpr std::int64_t kPB = kTB * 1024;
constexpr std::int64_t kEB = kPB * 1024;

// Traced cuts: 2047 bytes is 1.999 KB and is written 1.99. 1000 KB is 1000/1024 ≈ 0.976 MB and is
// written 0.97. The int64 maximum is just under 8 EB, so it gives 7.99.
INSTANTIATE_TEST_SUITE_P(
    Counts, ByteSize,
    testing::Values(
        ByteSizeCase{0, u"0 bytes"}, ByteSizeCase{1023, u"1023 bytes"},
        ByteSizeCase{-5, u"-5 bytes"},
        ByteSizeCase{std::numeric_limits<std::int64_t>::min(), u"-9223372036854775808 bytes"},
        ByteSizeCase{kKB, u"1.00 KB"}, ByteSizeCase{1536, u"1.50 KB"},
        ByteSizeCase{2047, u"1.99 KB"},  // cut, not rounded to 2.00
        ByteSizeCase{10 * kKB, u"10.0 KB"}, ByteSizeCase{10 * kKB + 1023, u"10.9 KB"},
        ByteSizeCase{100 * kKB, u"100 KB"}, ByteSizeCase{999 * kKB + 1023, u"999 KB"},
        // 1000..1023 of a unit are written in the next unit, so the text never grows to 4 digits.
        ByteSizeCase{1000 * kKB, u"0.97 MB"}, ByteSizeCase{kMB - 1, u"0.99 MB"},
        ByteSizeCase{kMB, u"1.00 MB"}, ByteSizeCase{5 * kGB / 2, u"2.50 GB"},
        ByteSizeCase{kTB, u"1.00 TB"}, ByteSizeCase{123 * kPB, u"123 PB"},
        ByteSizeCase{kEB, u"1.00 EB"},
        ByteSizeCase{std::numeric_limits<std::int64_t>::max(), u"7.99 EB"}));

}  // namespace
