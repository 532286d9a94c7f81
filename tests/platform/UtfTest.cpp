/*
 * Checks that platform::toUtf8 and platform::fromUtf8 convert valid text between UTF-16 and UTF-8
 * exactly, in both directions. Ill-formed input on either side must turn into U+FFFD replacement
 * characters rather than fail or be dropped.
 */
#include "platform/Utf.h"

#include <gtest/gtest.h>

namespace {

struct Utf8Case {
    std::u16string wide;
    std::string utf8;
};

class UtfRoundTrip : public testing::TestWithParam<Utf8Case> {};

// Each case is checked in both directions, so a pair only passes if the two encodings map exactly
// onto each other.
TEST_P(UtfRoundTrip, ConvertsBothWays) {
    EXPECT_EQ(platform::toUtf8(GetParam().wide), GetParam().utf8);
    EXPECT_EQ(platform::fromUtf8(GetParam().utf8), GetParam().wide);
}

// The last pair is built with explicit lengths so that its embedded NUL is kept; conversion has to
// go by length, not stop at the first zero.
INSTANTIATE_TEST_SUITE_P(Texts, UtfRoundTrip,
                         testing::Values(Utf8Case{u"", ""}, Utf8Case{u"a/b.txt", "a/b.txt"},
                                         Utf8Case{u"\u00e9", "\xc3\xa9"},
                                         Utf8Case{u"\u4e2d\u6587", "\xe4\xb8\xad\xe6\x96\x87"},
                                         Utf8Case{u"\U0001F600", "\xf0\x9f\x98\x80"},
                                         Utf8Case{std::u16string(u"a\0b", 3),
                                                  std::string("a\0b", 3)}));

// An unpaired high or low surrogate becomes one U+FFFD (EF BF BD). In the third case the first
// D800 has no low half after it. The following D800 DC00 pair is U+10000, since
// (0xD800-0xD800)<<10 + (0xDC00-0xDC00) + 0x10000 = 0x10000, and that encodes as F0 90 80 80.
TEST(Utf, LoneSurrogatesBecomeReplacementCharacters) {
    EXPECT_EQ(platform::toUtf8(u"a\xD800"), "a\xef\xbf\xbd");
    EXPECT_EQ(platform::toUtf8(u"\xDC00z"), "\xef\xbf\xbdz");
    EXPECT_EQ(platform::toUtf8(u"\xD800\xD800\xDC00"), "\xef\xbf\xbd\xf0\x90\x80\x80");
}

struct MalformedCase {
    std::string utf8;
    std::u16string wide;
};

class UtfMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(UtfMalformed, BecomesReplacementCharacters) {
    EXPECT_EQ(platform::fromUtf8(GetParam().utf8), GetParam().wide);
}

// Most bad bytes give one U+FFFD each, so an overlong or out-of-range sequence yields as many
// replacements as it has bytes. A sequence cut short gives a single U+FFFD for the whole prefix:
// "\xe4\xb8" has a valid lead and one continuation, so there is one replacement, and a following
// "z" still decodes.
INSTANTIATE_TEST_SUITE_P(
    Sequences, UtfMalformed,
    testing::Values(MalformedCase{"\x80", u"\uFFFD"},                      // stray continuation
                    MalformedCase{"\xc0\xaf", u"\uFFFD\uFFFD"},            // overlong lead
                    MalformedCase{"\xe0\x80\xaf", u"\uFFFD\uFFFD\uFFFD"},  // overlong 3-byte
                    MalformedCase{"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
                    MalformedCase{"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // > U+10FFFF
                    MalformedCase{"\xe4\xb8", u"\uFFFD"},    // cut at the end
                    MalformedCase{"\xe4\xb8z", u"\uFFFDz"},  // cut before ASCII
                    MalformedCase{"\xff", u"\uFFFD"}));

}  // namespace
