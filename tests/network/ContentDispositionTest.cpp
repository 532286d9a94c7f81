/*
 * Tests the Content-Disposition reading in Network. parseDisposition splits a header value into a
 * lower-cased type and an ordered list of parameters, each with a lower-cased name, a value and a
 * quoted flag. findParameter looks one parameter up by name, and decodeExtValue turns an RFC 8187
 * value into UTF-8 or nothing. dispositionFileName builds on these to pick a file name. Per the
 * rows, a usable filename* wins over filename wherever it stands, the first of duplicates counts,
 * an unusable extended name falls back to the plain one, and anything unreadable gives an empty
 * name.
 */
#include "src/Network/down/ContentDisposition.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Gives each generated test its row's name. gtest wants these names to hold only letters, digits
// and underscores, which every row's name does.
template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& row) {
    return row.param.name;
}

// ---- the file name: the table every reading rule ends in ----

struct FileNameCase {
    // Row name, shown in listings and used as the test name.
    const char* name;
    // The raw header value as a server would send it.
    std::string value;
    std::string fileName;  // UTF-8; empty: none
};

// Test listings show the row's name, not its bytes.
void PrintTo(const FileNameCase& row, std::ostream* out) {
    *out << row.name;
}

// Each instantiation below feeds its own rows to this one check.
class DispositionFileNames : public testing::TestWithParam<FileNameCase> {};

// Compares bytes, so the expected names are written as UTF-8 escapes.
TEST_P(DispositionFileNames, ReadTheFilenameParameter) {
    EXPECT_EQ(Network::dispositionFileName(GetParam().value), GetParam().fileName);
}

// The cases a naive reading got wrong.
INSTANTIATE_TEST_SUITE_P(
    Reported, DispositionFileNames,
    testing::Values(FileNameCase{"LaterParametersStayOut",
                                 R"(attachment; filename="report.pdf"; size=5000)", "report.pdf"},
                    FileNameCase{"ExtendedUtf8",
                                 "attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf",
                                 "r\xC3\xA9sum\xC3\xA9.pdf"},
                    FileNameCase{"EscapedQuote", R"(attachment; filename="a\"b.txt")", "a\"b.txt"},
                    FileNameCase{"LongerNameIsNoFilename", "attachment; xfilename=evil.txt", ""},
                    FileNameCase{"LongerNameBeforeTheRealOne",
                                 "attachment; xfilename=evil.txt; filename=b.txt", "b.txt"},
                    FileNameCase{"TypeOnly", "attachment", ""},
                    FileNameCase{"InlineWithoutName", "inline; size=10", ""}),
    rowName<FileNameCase>);

// RFC 6266, section 5.
INSTANTIATE_TEST_SUITE_P(
    RfcExamples, DispositionFileNames,
    testing::Values(FileNameCase{"Plain", "Attachment; filename=example.html", "example.html"},
                    FileNameCase{"UpperCaseAndBlank", R"(INLINE; FILENAME= "an example.html")",
                                 "an example.html"},
                    FileNameCase{"Extended", "attachment; filename*= UTF-8''%e2%82%ac%20rates",
                                 "\xE2\x82\xAC rates"},
                    FileNameCase{
                        "ExtendedPreferredOverPlain",
                        R"(attachment; filename="EURO rates"; filename*=utf-8''%e2%82%ac%20rates)",
                        "\xE2\x82\xAC rates"}),
    rowName<FileNameCase>);

// A plus stays literal in an extended value but becomes a blank in a plain one. A Latin-1 byte
// above 0x7F comes out as a two-byte UTF-8 sequence. An unquoted value keeps inner blanks up to
// the next semicolon, a quote inside an unquoted token stays literal, and an empty extended value
// falls back to the plain name.
INSTANTIATE_TEST_SUITE_P(
    Forms, DispositionFileNames,
    testing::Values(
        FileNameCase{"ExtendedFirstStillPreferred",
                     "attachment; filename*=UTF-8''new.txt; filename=old.txt", "new.txt"},
        FileNameCase{"Latin1", "attachment; filename*=ISO-8859-1'en'%A3%20rates", "\xC2\xA3 rates"},
        FileNameCase{"LanguageIgnored", "attachment; filename*=UTF-8'zh-CN'%E4%B8%AD.txt",
                     "\xE4\xB8\xAD.txt"},
        FileNameCase{"PlusIsLiteralInExtended", "attachment; filename*=UTF-8''C++.txt", "C++.txt"},
        // Servers that escape the plain name as form data have always had it decoded.
        FileNameCase{"PlainNameEscapesDecoded", "attachment; filename=a+b%20c.txt", "a b c.txt"},
        FileNameCase{"PlainUtf8Escapes", "attachment; filename=%E4%B8%AD.txt", "\xE4\xB8\xAD.txt"},
        FileNameCase{"SemicolonInsideQuotes", R"(attachment; filename="a;b.txt"; size=1)",
                     "a;b.txt"},
        FileNameCase{"EscapedBackslash", R"(attachment; filename="a\\b.txt")", "a\\b.txt"},
        FileNameCase{"NameCaseIgnored", "attachment; FileName*=UTF-8''x.txt", "x.txt"},
        FileNameCase{"BlanksAround", "attachment ;  filename = \"x y.txt\" ;size=1", "x y.txt"},
        FileNameCase{"TabsAround", "attachment;\tfilename=\tx.txt\t", "x.txt"},
        FileNameCase{"UnquotedWithBlanks", "attachment; filename=my file.txt; size=3",
                     "my file.txt"},
        FileNameCase{"QuoteInsideAToken", "attachment; filename=5\"disk.img", "5\"disk.img"},
        FileNameCase{"NoType", "filename=a.txt", "a.txt"},
        FileNameCase{"UnknownType", "x-custom; filename=a.txt", "a.txt"},
        FileNameCase{"EmptyQuoted", R"(attachment; filename="")", ""},
        FileNameCase{"EmptyExtendedFallsBack", "attachment; filename*=UTF-8''; filename=b.txt",
                     "b.txt"},
        FileNameCase{"EmptyValue", "", ""}),
    rowName<FileNameCase>);

// What a hostile or broken server may send: nothing that cannot be read becomes a name.
INSTANTIATE_TEST_SUITE_P(
    Hostile, DispositionFileNames,
    testing::Values(
        FileNameCase{"UnterminatedQuote", R"(attachment; filename="abc; size=5)", ""},
        FileNameCase{"UnterminatedAfterExtended",
                     R"(attachment; filename*=UTF-8''x.txt; filename="abc)", "x.txt"},
        FileNameCase{"LoneBackslashAtEnd", "attachment; filename=\"abc\\", ""},
        FileNameCase{"TextAfterClosingQuote", R"(attachment; filename="a.txt"x; filename=b.txt)",
                     "b.txt"},
        FileNameCase{"DuplicateFirstCounts", "attachment; filename=a.txt; filename=b.txt", "a.txt"},
        FileNameCase{"DuplicateExtendedFirstCounts",
                     "attachment; filename*=UTF-8''a.txt; FILENAME*=UTF-8''b.txt", "a.txt"},
        FileNameCase{"BadEscapeInExtended", "attachment; filename*=UTF-8''a%G1.txt; filename=b.txt",
                     "b.txt"},
        FileNameCase{"CutEscapeInExtended", "attachment; filename*=UTF-8''a%2; filename=b.txt",
                     "b.txt"},
        FileNameCase{"UnknownCharset", "attachment; filename*=Shift_JIS''x.txt; filename=y.txt",
                     "y.txt"},
        FileNameCase{"ExtendedWithoutQuotes", "attachment; filename*=x.txt; filename=y.txt",
                     "y.txt"},
        FileNameCase{"ExtendedInQuotes", R"(attachment; filename*="UTF-8''x.txt"; filename=y.txt)",
                     "y.txt"},
        FileNameCase{"InvalidUtf8InExtended", "attachment; filename*=UTF-8''%C3%28; filename=ok",
                     "ok"},
        FileNameCase{"OverlongSlashInExtended",
                     "attachment; filename*=UTF-8''..%C0%AFx; filename=ok", "ok"},
        FileNameCase{"SurrogateInExtended", "attachment; filename*=UTF-8''%ED%A0%80; filename=ok",
                     "ok"},
        FileNameCase{"RawByteInExtended", "attachment; filename*=UTF-8''\xC3\xA9; filename=ok",
                     "ok"},
        FileNameCase{"EscapedNulInExtended", "attachment; filename*=UTF-8''a%00b; filename=ok",
                     "ok"},
        FileNameCase{"EscapedNulInPlain", "attachment; filename=a%00b.txt", ""},
        FileNameCase{"RawNulInQuotes", "attachment; filename=\"a\0b.txt\""s, ""},
        // Other control characters stay: the job's safe-name rules drop them.
        FileNameCase{"ControlBytesKept",
                     "attachment; filename=\"a\x01\x1b"
                     "b.txt\"",
                     "a\x01\x1b"
                     "b.txt"},
        FileNameCase{"OnlySeparators", " ; ;; = ;", ""}),
    rowName<FileNameCase>);

// A name of 100000 characters comes back whole, with no length cut here. The same name with its
// closing quote missing gives nothing.
TEST(DispositionFileName, AnOverlongNameComesWholeForTheSafeNameRulesToRefuse) {
    const std::string name(100000, 'a');
    EXPECT_EQ(Network::dispositionFileName("attachment; filename=\"" + name + "\""), name);
    EXPECT_EQ(Network::dispositionFileName("attachment; filename=\"" + name), "");
}

// ---- the parse itself ----

TEST(ParseDisposition, KeepsTheTypeAndEveryReadableParameterInOrder) {
    // novalue has no equals sign and the next parameter has no name, so both are dropped and three
    // parameters remain. The quoted value loses its escaping backslashes, and the unquoted one is
    // trimmed at its ends but keeps its inner blank.
    const Network::Disposition parsed = Network::parseDisposition(
        R"(ATTACHMENT; Size=10; novalue; ="nameless"; FileName="a \"b\"";  x = y z )");
    // Lower-cased from ATTACHMENT.
    EXPECT_EQ(parsed.type, "attachment");
    ASSERT_EQ(parsed.parameters.size(), 3u);
    EXPECT_EQ(parsed.parameters[0].name, "size");
    EXPECT_EQ(parsed.parameters[0].value, "10");
    EXPECT_FALSE(parsed.parameters[0].quoted);
    EXPECT_EQ(parsed.parameters[1].name, "filename");
    EXPECT_EQ(parsed.parameters[1].value, "a \"b\"");
    EXPECT_TRUE(parsed.parameters[1].quoted);
    EXPECT_EQ(parsed.parameters[2].name, "x");
    EXPECT_EQ(parsed.parameters[2].value, "y z");

    // findParameter gives a pointer into the parsed list, or nullptr for a name that was dropped.
    ASSERT_NE(Network::findParameter(parsed, "filename"), nullptr);
    EXPECT_EQ(Network::findParameter(parsed, "filename")->value, "a \"b\"");
    EXPECT_EQ(Network::findParameter(parsed, "novalue"), nullptr);
}

// A value that opens with name=value has no type, yet its parameter is still read.
TEST(ParseDisposition, AValueThatStartsWithAParameterHasNoType) {
    const Network::Disposition parsed = Network::parseDisposition(R"(filename="a.txt")");
    EXPECT_EQ(parsed.type, "");
    ASSERT_EQ(parsed.parameters.size(), 1u);
    // The surrounding quotes are removed from the value.
    EXPECT_EQ(parsed.parameters[0].value, "a.txt");
}

// The quote opened at b runs to the end, so b, c and d are all lost and only a remains.
TEST(ParseDisposition, AnOpenQuoteSwallowsTheRest) {
    const Network::Disposition parsed = Network::parseDisposition(R"(inline; a=1; b="x; c=2; d=3)");
    EXPECT_EQ(parsed.type, "inline");
    ASSERT_EQ(parsed.parameters.size(), 1u);
    EXPECT_EQ(parsed.parameters[0].name, "a");
}

// ---- RFC 8187 values ----

struct ExtCase {
    const char* name;
    std::string value;
    // nullopt when the value cannot be decoded.
    std::optional<std::string> text;
};

void PrintTo(const ExtCase& row, std::ostream* out) {
    *out << row.name;
}

class ExtValues : public testing::TestWithParam<ExtCase> {};

TEST_P(ExtValues, DecodeToUtf8OrNothing) {
    // Exact optional compare: a nullopt row passes only if nothing comes back, and an empty-string
    // row only if an empty text comes back.
    EXPECT_EQ(Network::decodeExtValue(GetParam().value), GetParam().text);
}

// UTF-8 and ISO-8859-1 are accepted in any letter case, while windows-1252 and an empty charset
// are refused. Both quote marks must be present. A blank, a lone or half escape, and a cut,
// overlong, out-of-range or stray UTF-8 sequence each refuse the value. An empty text after the
// quotes is an empty string, not nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtValues,
    testing::Values(ExtCase{"Utf8", "UTF-8''%E2%82%AC", "\xE2\x82\xAC"},
                    ExtCase{"CharsetCaseIgnored", "uTf-8'en'a", "a"},
                    ExtCase{"LowerCaseHex", "utf-8''%c3%a9", "\xC3\xA9"},
                    ExtCase{"Latin1HighBytes", "ISO-8859-1''%E9%FF", "\xC3\xA9\xC3\xBF"},
                    ExtCase{"FourByteSequence", "UTF-8''%F0%9F%98%80", "\xF0\x9F\x98\x80"},
                    ExtCase{"Empty", "UTF-8''", ""}, ExtCase{"NoQuotes", "UTF-8", std::nullopt},
                    ExtCase{"OneQuote", "UTF-8'a", std::nullopt},
                    ExtCase{"OtherCharset", "windows-1252''a", std::nullopt},
                    ExtCase{"NoCharset", "''a", std::nullopt},
                    ExtCase{"Blank", "UTF-8''a b", std::nullopt},
                    ExtCase{"PercentAtEnd", "UTF-8''a%", std::nullopt},
                    ExtCase{"OneHexDigit", "UTF-8''%A", std::nullopt},
                    ExtCase{"CutSequence", "UTF-8''%E2%82", std::nullopt},
                    ExtCase{"OverlongThreeBytes", "UTF-8''%E0%80%AF", std::nullopt},
                    ExtCase{"PastUnicode", "UTF-8''%F4%90%80%80", std::nullopt},
                    ExtCase{"StrayContinuation", "UTF-8''%80", std::nullopt}),
    rowName<ExtCase>);

}  // namespace
