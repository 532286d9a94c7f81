/*
 * Checks the header-value helpers of the download code against tables of input strings and the
 * value each must return. The helpers covered are Content-Range parsing into first, last and
 * total, the Content-Disposition filename as UTF-16, the last segment of an address, HTTP dates
 * written and read, the digits-only length check, and the ResponseHeaders store. Parameterized
 * suites take each generated test's name from the row through rowName, and PrintTo keeps a row's
 * bytes out of the test listings.
 */
#include "src/Network/down/HeaderValues.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "src/Network/down/ResponseHeaders.h"
#include "support/Text.h"

namespace {

// The returned name becomes the generated test's suffix, so each row's name must be unique within
// its suite and hold only letters, digits and underscores.
template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& row) {
    return row.param.name;
}

// A row of input text and the expected first, last and total; all three are zero where the value
// must be rejected.
struct RangeCase {
    const char* name;
    std::string value;
    std::int64_t first;
    std::int64_t last;
    std::int64_t total;
};

// Test listings show the row's name, not its bytes.
void PrintTo(const RangeCase& row, std::ostream* out) {
    *out << row.name;
}

class ContentRangeValues : public testing::TestWithParam<RangeCase> {};

// The test name says the last value counts: in the LastMatchCounts row, "1-2/3, 4-5/6" reads as 4,
// 5 and 6.
TEST_P(ContentRangeValues, ReadsTheLastFirstLastTotal) {
    const RangeCase& c = GetParam();
    const Network::ContentRange range = Network::parseContentRange(c.value);
    EXPECT_EQ(range.first, c.first);
    EXPECT_EQ(range.last, c.last);
    EXPECT_EQ(range.total, c.total);
}

// A digit run too large for int64 reads as this maximum. In the TooLargeReadsAsMaximum row, first
// becomes kMax while last (1) and total (2) still parse normally.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

INSTANTIATE_TEST_SUITE_P(Cases, ContentRangeValues,
                         testing::Values(RangeCase{"Plain", "bytes 100-199/1000", 100, 199, 1000},
                                         RangeCase{"Past4GiB",
                                                   "bytes 4294967296-5368709119/5368709120",
                                                   4294967296, 5368709119, 5368709120},
                                         RangeCase{"Unsatisfied", "bytes */1000", 0, 0, 0},
                                         RangeCase{"Empty", "", 0, 0, 0},
                                         RangeCase{"UnknownTotal", "bytes 1-2/*", 0, 0, 0},
                                         RangeCase{"LastMatchCounts", "1-2/3, 4-5/6", 4, 5, 6},
                                         RangeCase{"TooLargeReadsAsMaximum",
                                                   "bytes 99999999999999999999-1/2", kMax, 1, 2}),
                         rowName<RangeCase>);

// fileName is the expected UTF-16 name, empty when the header has no filename parameter.
struct NameCase {
    const char* name;
    std::string value;
    std::u16string fileName;
};

void PrintTo(const NameCase& row, std::ostream* out) {
    *out << row.name;
}

class DispositionNames : public testing::TestWithParam<NameCase> {};

// The name as UTF-16; the reading rules themselves are ContentDisposition's table.
TEST_P(DispositionNames, AreTheFilenameAsUtf16) {
    EXPECT_EQ(Network::dispositionName(GetParam().value), GetParam().fileName);
}

// The rows show that %20 and + both become a space, that a filename ends at the next ';', and that
// filename* decodes UTF-8 into a surrogate pair. An invalid UTF-8 byte becomes U+FFFD. Unlike
// Content-Range, the first filename wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispositionNames,
    testing::Values(NameCase{"Quoted", "attachment; filename=\"a b.zip\"", u"a b.zip"},
                    NameCase{"ParametersFollow", "attachment; filename=report%202.pdf; size=9",
                             u"report 2.pdf"},
                    NameCase{"EscapedUtf8AndPlus", "attachment; filename=%E4%B8%AD+1.txt",
                             u"中 1.txt"},
                    NameCase{"NoFilename", "attachment", u""},
                    NameCase{"ExtendedForm", "attachment; filename*=UTF-8''%F0%9F%98%80.txt",
                             u"\U0001F600.txt"},
                    NameCase{"InvalidUtf8Replaced", "attachment; filename=%FF.txt", u"\uFFFD.txt"},
                    NameCase{"FirstFilenameCounts", "filename=a; filename=b", u"a"}),
    rowName<NameCase>);

// The fragment is dropped before the last slash is looked for: in "file.zip#a/b" the slash inside
// the fragment does not count. The query stays, a trailing slash gives an empty segment, and text
// with no slash is returned whole.
TEST(LastSegment, IsTheTextAfterTheLastSlashWithoutTheFragment) {
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"http://host/dir/file.zip", u"file.zip"},
        {u"http://host/get?id=7", u"get?id=7"},
        {u"http://host/dir/", u""},
        {u"http://host/dir/file.zip#part2", u"file.zip"},
        {u"http://host/get?id=7#top", u"get?id=7"},
        {u"http://host/file.zip#a/b", u"file.zip"},
        {u"http://host/dir/#x", u""},
        {u"file.zip", u"file.zip"},
    };
    for (const auto& [url, segment] : cases) {
        // Streaming the address as UTF-8 names the failing row in the test output.
        EXPECT_EQ(Network::lastSegment(url), segment) << Korbex::wideToUtf8(url);
    }
}

// 784111777 seconds is the instant written in each of the three accepted forms. Writing uses only
// the first form. Empty or unparseable text reads as -1.
TEST(HttpDate, IsWrittenInEnglishAndReadInEachOfItsForms) {
    EXPECT_EQ(Network::httpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(Network::httpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    const struct {
        const char* text;
        std::int64_t seconds;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"", -1},
        {"yesterday-ish", -1},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(Network::parseHttpDate(row.text), row.seconds) << row.text;
    }
}

// Leading zeros are accepted. A sign, a space, a comma, a hex prefix, letters or an empty string
// all make the value not a plain length.
TEST(PlainLength, IsDigitsOnly) {
    for (const std::string value : {"0", "300000", "0012"}) {
        EXPECT_TRUE(Network::isPlainLength(value)) << value;
    }
    for (const std::string value : {"", "12ab", "-5", "+5", "1 2", "10, 10", "0x10", " 7"}) {
        EXPECT_FALSE(Network::isPlainLength(value)) << value;
    }
}

// Names match without regard to case, and values are compared after trimming, so "10" and " 10 "
// do not conflict while "20" does. find keeps the first value, and clear() forgets the conflict
// along with the fields.
TEST(ResponseHeaders, TellsAFieldRepeatedWithAnotherValue) {
    Network::ResponseHeaders headers;
    headers.addLine("Content-Length: 10\r\n");
    headers.addLine("content-length:  10 \r\n");
    EXPECT_FALSE(headers.conflicts("content-length"));
    headers.addLine("Content-Length: 20\r\n");
    EXPECT_TRUE(headers.conflicts("content-length"));
    EXPECT_EQ(*headers.find("content-length"), "10");
    headers.clear();
    EXPECT_FALSE(headers.conflicts("content-length"));
}

// Lookup is by lower-case name, the surrounding spaces of a value are trimmed, and the first of
// two same-named fields wins. An empty value is stored as an empty string rather than left absent.
// A line without a colon stores nothing.
TEST(ResponseHeaders, FindsFieldsByLowerCaseNameFirstOneCounting) {
    Network::ResponseHeaders headers;
    headers.addLine("Content-Type:  text/plain \r\n");
    headers.addLine("content-type: image/png\r\n");
    headers.addLine("X-Empty:\r\n");
    headers.addLine("not a field\r\n");

    ASSERT_NE(headers.find("content-type"), nullptr);
    EXPECT_EQ(*headers.find("content-type"), "text/plain");
    ASSERT_NE(headers.find("x-empty"), nullptr);
    EXPECT_EQ(*headers.find("x-empty"), "");
    EXPECT_EQ(headers.find("not a field"), nullptr);

    headers.clear();
    EXPECT_EQ(headers.find("content-type"), nullptr);
}

}  // namespace
