/*
 * Table-driven tests pin down the Korbex text conversions: UTF-8 to UTF-16 and back with U+FFFD
 * for bad input, conversion through the locale's or a named narrow character set, recognition of
 * set names that read as UTF-8, URL decoding and decimal formatting of 32-bit integers. Each row
 * carries a label or input that SCOPED_TRACE or the failure message prints, so a failing row can
 * be told from the others.
 */
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/LocaleCharset.h"

using namespace std::string_literals;

namespace {

// U+FFFD as UTF-16 and as UTF-8.
const std::u16string kBad = u"\xFFFD";
const std::string kBadUtf8 = "\xEF\xBF\xBD";
// "中文" in UTF-8.
const std::string kChineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";

struct Utf8Case {
    const char* label;
    std::string utf8;
    std::u16string wide;
};

// Conversion stops at the first NUL, even inside a sequence. A valid start cut short by the end, a
// NUL or a letter gives one U+FFFD for the whole prefix. Bytes that cannot continue any valid
// sequence give one U+FFFD each, as in the overlong, surrogate and beyond-U+10FFFF rows.
TEST(Utf8ToWide, ConvertsUpToTheFirstNulAndReplacesEachMaximalInvalidSubpart) {
    const std::vector<Utf8Case> cases = {
        {"empty", "", u""},
        {"ascii", "abc", u"abc"},
        {"chinese", kChineseUtf8, u"中文"},
        {"four-byte character", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"largest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"nul in the middle", "a\0b"s, u"a"},
        {"nul first", "\0abc"s, u""},
        {"nul inside a sequence", "\xE4\xB8\0\xAD"s, kBad},
        {"lone continuation byte", "\x80", kBad},
        {"overlong slash", "\xC0\xAF", kBad + kBad},
        {"overlong three bytes", "\xE0\x80\x80", kBad + kBad + kBad},
        {"encoded surrogate", "\xED\xA0\x80", kBad + kBad + kBad},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},
        {"byte that opens nothing", "\xF5\xFF", kBad + kBad},
        {"truncated at the end", "\xE4\xB8", kBad},
        {"truncated before a letter", "\xE4\xB8z", kBad + u"z"},
        {"truncated four bytes", "\xF0\x9F\x98", kBad},
        {"mixed invalid subparts", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         u"a" + kBad + kBad + kBad + u"b" + kBad + u"c" + kBad + kBad + u"d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Korbex::utf8ToWide(c.utf8), c.wide);
        // With true as its second argument, toWide must agree with utf8ToWide on every row.
        EXPECT_EQ(Korbex::toWide(c.utf8, true), c.wide);
    }
}

struct WideCase {
    const char* label;
    std::u16string wide;
    std::string utf8;
};

// Unpaired surrogates, whether lone, doubled or in the wrong order, each become one U+FFFD. The
// length-boundaries row checks the last and first code unit of the one-, two- and three-byte
// forms. A high surrogate followed by NUL stays unpaired because conversion ends at the NUL.
TEST(WideToUtf8, ConvertsUpToTheFirstNulAndReplacesUnpairedSurrogates) {
    const std::vector<WideCase> cases = {
        {"empty", u"", ""},
        {"nul first", u"\0abc"s, ""},
        {"nul in the middle", u"ab\0cd"s, "ab"},
        {"chinese", u"中文", kChineseUtf8},
        {"surrogate pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"length boundaries", u"\x7F\x80\x7FF\x800\xFFFF",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {"lone high surrogate", u"\xD800", kBadUtf8},
        {"lone low surrogate", u"\xDC00", kBadUtf8},
        {"two high surrogates", u"\xD800\xD800", kBadUtf8 + kBadUtf8},
        {"pair in the wrong order", u"\xDC00\xD800", kBadUtf8 + kBadUtf8},
        {"high surrogate before a letter", u"\xD800z", kBadUtf8 + "z"},
        {"high surrogate before nul", u"\xD800\0\xDC00"s, kBadUtf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Korbex::wideToUtf8(c.wide), c.utf8);
    }
}

TEST(WideToUtf8, RoundTripsValidText) {
    const std::u16string text = u"下载/文件 ü \xD83D\xDE00.txt";
    EXPECT_EQ(Korbex::utf8ToWide(Korbex::wideToUtf8(text)), text);
    EXPECT_EQ(Korbex::wideToUtf8(Korbex::utf8ToWide(kChineseUtf8)), kChineseUtf8);
}

// The locale's narrow set is whatever the environment names; these hold in every usual one.
TEST(WideToAnsi, KeepsAsciiAndStopsAtNul) {
    EXPECT_EQ(Korbex::wideToAnsi(u"/tmp/log.txt"), "/tmp/log.txt");
    EXPECT_EQ(Korbex::wideToAnsi(u"ab\0cd"s), "ab");
    EXPECT_EQ(Korbex::wideToAnsi(u""), "");
    EXPECT_EQ(Korbex::toWide("/tmp/log.txt", false), u"/tmp/log.txt");
    EXPECT_EQ(Korbex::toWide("ab\0cd"s, false), u"ab");
}

// The narrow form of non-ASCII text is known only where the locale's set counts as UTF-8, so other
// locales skip rather than fail.
TEST(WideToAnsi, RoundTripsChineseWhereTheLocaleWritesUtf8) {
    if (!Korbex::narrowIsUtf8(Korbex::localeCharset())) {
        GTEST_SKIP() << "locale character set " << Korbex::localeCharset();
    }
    EXPECT_EQ(Korbex::wideToAnsi(u"中文"), kChineseUtf8);
    EXPECT_EQ(Korbex::toWide(kChineseUtf8, false), u"中文");
}

// An unknown locale name gives an empty set name, and the C locale gives a non-empty one that
// counts as UTF-8. The empty name and ASCII names also count as UTF-8, because ASCII text is
// already valid UTF-8.
TEST(LocaleCharset, NamesTheSetOfALocaleAndTakesTheCLocaleAsUtf8) {
    EXPECT_EQ(Korbex::charsetOfLocale("C.UTF-8"), "UTF-8");
    EXPECT_EQ(Korbex::charsetOfLocale("no_SUCH.locale"), "");
    const std::string cSet = Korbex::charsetOfLocale("C");
    EXPECT_FALSE(cSet.empty());
    EXPECT_TRUE(Korbex::narrowIsUtf8(cSet)) << cSet;

    const std::vector<std::pair<std::string, bool>> names = {
        {"UTF-8", true}, {"utf8", true},        {"ANSI_X3.4-1968", true}, {"US-ASCII", true},
        {"", true},      {"ISO-8859-1", false}, {"GB18030", false},       {"EUC-JP", false},
    };
    for (const auto& [name, utf8] : names) {
        EXPECT_EQ(Korbex::narrowIsUtf8(name), utf8) << name;
    }
}

struct CharsetCase {
    const char* charset;
    std::string utf8;
    std::string narrow;
};

// Each character the target set lacks becomes one '?', so the two Chinese characters in the second
// row give two. A set name the converter does not know returns the input unchanged.
TEST(LocaleCharset, WritesUnrepresentableCharactersAsQuestionMarks) {
    const std::vector<CharsetCase> cases = {
        {"ISO-8859-1", "a\xC3\xA9z", "a\xE9z"},
        {"ISO-8859-1", "\xC3\xA9" + kChineseUtf8 + "!", "\xE9\?\?!"},
        {"GB18030", kChineseUtf8, "\xD6\xD0\xCE\xC4"},
        {"GB18030", "\xF0\x9F\x98\x80", "\x94\x39\xFC\x36"},
        // A stateful set returns to ASCII before the '?'.
        {"ISO-2022-JP", "\xE4\xB8\xAD\xC3\xA9", "\x1B$BCf\x1B(B?"},
        {"ISO-2022-JP", "a\xE4\xB8\xADz", "a\x1B$BCf\x1B(Bz"},
        {"NO-SUCH-SET", kChineseUtf8, kChineseUtf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(Korbex::utf8ToCharset(c.utf8, c.charset), c.narrow);
    }
}

// In this direction invalid bytes read as U+FFFD. The row holding the first three narrow bytes of
// the previous row shows that a character cut short at the end gives a single U+FFFD.
TEST(LocaleCharset, ReadsInvalidNarrowTextAsReplacementCharacters) {
    const std::vector<CharsetCase> cases = {
        {"ISO-8859-1", "a\xC3\xA9", "a\xE9"},
        {"GB18030", kChineseUtf8, "\xD6\xD0\xCE\xC4"},
        {"GB18030", "a" + kBadUtf8 + "z", "a\xFFz"},
        {"GB18030", kChineseUtf8.substr(0, 3) + kBadUtf8, "\xD6\xD0\xCE"},
        {"GB18030", "a" + kBadUtf8, "a\x81\x30"},
        {"NO-SUCH-SET", "abc", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(Korbex::charsetToUtf8(c.narrow, c.charset), c.utf8);
    }
}

struct UrlCase {
    std::string encoded;
    std::string decoded;
};

// A '%' not followed by two hex digits is dropped and the characters after it are kept: "%4z"
// gives "4z", and "%%41" loses its first '%' before "%41" decodes to "A". Hex digits may be either
// case, '+' becomes a space, and NUL bytes, escaped or raw, pass through.
TEST(UrlDecode, DecodesEscapesAndPlusAndDropsOnlyTheBadPercent) {
    const std::vector<UrlCase> cases = {
        {"", ""},
        {"a%20b+c", "a b c"},
        {"100%", "100"},
        {"%zz", "zz"},
        {"%4", "4"},
        {"%4z", "4z"},
        {"%%41", "A"},
        {"%41%", "A"},
        {"%4a%4A", "JJ"},
        {"%2B+", "+ "},
        {"%e4%b8%ad", "\xE4\xB8\xAD"},
        {"%00", "\0"s},
        {"a\0b%41"s, "a\0bA"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Korbex::urlDecode(c.encoded), c.decoded) << c.encoded;
    }
}

// The minimum value is included because its magnitude does not fit in a 32-bit signed integer.
TEST(IntToText, WritesDecimalLikePercentD) {
    const std::vector<std::pair<std::int32_t, std::string>> cases = {
        {0, "0"},
        {50, "50"},
        {-7, "-7"},
        {std::numeric_limits<std::int32_t>::max(), "2147483647"},
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(Korbex::intToText(value), text);
    }
}

}  // namespace
