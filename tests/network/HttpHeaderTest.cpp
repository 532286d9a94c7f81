/*
 * Tests HttpHeader, which builds request header lines. Each table row starts from a fresh builder,
 * which already holds an Accept line and a multipart Content-Type line. The row may remove those
 * two lines, then applies its steps (set, cookie, range, remove) and compares build's output with
 * the expected CRLF-ended block. A separate test checks that a refused value is logged by header
 * name only.
 */
#include "src/Network/down/HttpHeader.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Utf.h"
#include "src/Biz/Log.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"

namespace {

// A fresh builder's block. Lines are sorted by name, which puts Accept before Content-Type.
const std::string kFormLines =
    "Accept: */*\r\n"
    "Content-Type: multipart/form-data; boundary=---------------------------7da1d41060a1a\r\n";

using Step = std::function<void(HttpHeader&)>;

// Every case but the first starts as the download jobs do: without the two form headers.
struct BlockCase {
    const char* name;
    // When false, the two default lines are removed first, so the expected block holds only what
    // the steps add.
    bool keepFormHeaders;
    std::vector<Step> steps;
    std::string block;
};

class HttpHeaderBlock : public testing::TestWithParam<BlockCase> {};

TEST_P(HttpHeaderBlock, BuildsTheExpectedLines) {
    HttpHeader header;
    if (!GetParam().keepFormHeaders) {
        header.remove("Content-Type");
        header.remove("Accept");
    }
    for (const Step& step : GetParam().steps) {
        step(header);
    }
    EXPECT_EQ(header.build(), GetParam().block);
    EXPECT_EQ(header.build(), GetParam().block) << "build changes nothing";
}

// Each step captures its arguments by value, because the lambda runs later inside the test, after
// these parameters are gone.
Step setStep(std::string name, std::string value) {
    return [=](HttpHeader& h) { h.set(name, value); };
}
Step cookieStep(std::string value) {
    return [=](HttpHeader& h) { h.cookie(value); };
}
Step rangeStep(std::int64_t first) {
    return [=](HttpHeader& h) { h.range(first); };
}
Step removeStep(std::string name) {
    return [=](HttpHeader& h) { h.remove(name); };
}

// Traced rows: cookie("") and range(0) add nothing. range(n) writes the open-ended "bytes=n-". An
// empty value leaves an older value in place. Names compare by byte, so "Cookie" (C is 0x43) sorts
// before "cookie" (c is 0x63). A name or value holding CR or LF is dropped whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpHeaderBlock,
    testing::Values(
        BlockCase{"FreshBuilder", true, {}, kFormLines},
        BlockCase{"NothingLeft", false, {cookieStep(""), rangeStep(0)}, ""},
        BlockCase{
            "CookieOnly", false, {cookieStep("sid=1; lang=en")}, "Cookie: sid=1; lang=en\r\n"},
        BlockCase{"ResumeWithCookie",
                  false,
                  {rangeStep(1048576), cookieStep("sid=1")},
                  "Cookie: sid=1\r\nRange: bytes=1048576-\r\n"},
        BlockCase{"RangeFromZeroOrBelowAddsNothing", false, {rangeStep(0), rangeStep(-5)}, ""},
        // Open-ended: a file that grew or shrank must answer with its own total, never a byte
        // past the end that the old length would ask for.
        BlockCase{"RangeRunsToTheEnd", false, {rangeStep(1)}, "Range: bytes=1-\r\n"},
        BlockCase{"RangeBeyondFourGiB",
                  false,
                  {rangeStep(5368709120)},
                  "Range: bytes=5368709120-\r\n"},
        BlockCase{"EmptyValueAddsNothing", false, {setStep("X-A", "")}, ""},
        BlockCase{"EmptyValueKeepsTheOldOne",
                  false,
                  {setStep("X-A", "1"), setStep("X-A", "")},
                  "X-A: 1\r\n"},
        BlockCase{
            "SecondSetReplaces", false, {setStep("X-A", "1"), setStep("X-A", "2")}, "X-A: 2\r\n"},
        BlockCase{"NamesAreCaseSensitiveAndSortedByByte",
                  false,
                  {setStep("cookie", "a"), cookieStep("b")},
                  "Cookie: b\r\ncookie: a\r\n"},
        BlockCase{"RemovingAnAbsentNameChangesNothing",
                  true,
                  {removeStep("Range"), removeStep("accept")},
                  kFormLines},
        BlockCase{"RemoveThenSetAgain",
                  false,
                  {cookieStep("a"), removeStep("Cookie"), cookieStep("b")},
                  "Cookie: b\r\n"},
        // A line break would let a value write header lines of its own.
        BlockCase{"CookieWithLineBreakIsRefused", false, {cookieStep("a\r\nHost: evil")}, ""},
        BlockCase{"LoneLineFeedIsRefused", false, {setStep("X-A", "1\nX-B: 2")}, ""},
        BlockCase{"LoneCarriageReturnIsRefused", false, {setStep("X-A", "1\rX-B: 2")}, ""},
        BlockCase{"RefusedValueKeepsTheOldOne",
                  false,
                  {setStep("X-A", "1"), setStep("X-A", "2\r\n")},
                  "X-A: 1\r\n"},
        BlockCase{"NameWithLineBreakIsRefused", false, {setStep("X-A\r\nX-B", "1")}, ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Switches the process log on into a temporary file and sends a cookie holding a line break. The
// log must then name the refused header but must not contain any part of the value.
TEST(HttpHeaderLog, RefusalIsLoggedWithoutTheValue) {
    const vantrel::test::TempDir dir;
    const std::string logPath = dir.file("header.log");
    Biz::Log::instance().switchOn(true, platform::fromUtf8(logPath));
    HttpHeader header;
    header.cookie("sid=secret\r\nHost: evil");
    const std::string log = vantrel::test::readFile(logPath);
    EXPECT_NE(log.find("header refused, its value holds a line break: Cookie"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

}  // namespace
