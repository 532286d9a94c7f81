/*
 * Checks DownItem's reading of a page message (fromJson and its jsonToInt64 rule for lengths), its
 * report keys (toJson), the name helpers safeBaseName, addressName and localFileName, and
 * resolvePath, which joins a folder with a safe name. Most cases are parameter tables of input and
 * expected output, with messages built through the local parse helper or as Json::Value objects.
 * The pathIsNew cases first put a real file, folder or link in a temporary folder, because
 * fromJson looks at what stands at pathLoc when it reads the message.
 */
#include <json/reader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "component/DownItem.h"
#include "component/LocalName.h"
#include "support/Text.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"

namespace {

// These are the expected results for the boundary rows and for text that saturates past the range.
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();

// A parse failure is reported as a non-fatal failure with the reader's error text, and the test
// goes on with whatever value was produced.
Json::Value parse(const std::string& text) {
    Json::Value value;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    return value;
}

// ---- jsonToInt64: the reading rule of "lenLoc" and "lenSvr" ----

struct IntCase {
    // It is set inside {"v": ...} before parsing, so a bare scalar such as null or 2.5 is still
    // read as a member value.
    const char* json;  // the value, as JSON text
    std::int64_t expected;
};

class JsonToInt64 : public testing::TestWithParam<IntCase> {};

TEST_P(JsonToInt64, ReadsWholeNumbersAndLeadingDecimalText) {
    const Json::Value holder = parse(std::string("{\"v\":") + GetParam().json + "}");
    EXPECT_EQ(DownItem::jsonToInt64(holder["v"]), GetParam().expected) << GetParam().json;
}

// Numbers convert only when whole and in range (3.0 gives 3, while 2.5, 2^64-1 and 1e19 give 0).
// Text keeps its leading decimal digits after whitespace and one sign that touches them ("2.9"
// gives 2, "- 5" gives 0), and saturates at the limits. Null, bool, array and object give 0.
INSTANTIATE_TEST_SUITE_P(
    Values, JsonToInt64,
    testing::Values(
        IntCase{"1048576", 1048576}, IntCase{"\"1048576\"", 1048576}, IntCase{"-42", -42},
        IntCase{"3.0", 3}, IntCase{"2.5", 0}, IntCase{"\" 42abc\"", 42},
        IntCase{"\"\\t\\n -17x\"", -17}, IntCase{"\"+5\"", 5}, IntCase{"\"- 5\"", 0},
        IntCase{"\"abc\"", 0}, IntCase{"\"\"", 0}, IntCase{"\"2.9\"", 2}, IntCase{"null", 0},
        IntCase{"true", 0}, IntCase{"[1]", 0}, IntCase{"{\"a\":1}", 0},
        IntCase{"9223372036854775807", kMax64}, IntCase{"-9223372036854775808", kMin64},
        // An unsigned value beyond the signed range, or a float beyond it, is 0.
        IntCase{"18446744073709551615", 0}, IntCase{"1e19", 0},
        // Text beyond the range gives the nearest limit.
        IntCase{"\"99999999999999999999\"", kMax64}, IntCase{"\"-99999999999999999999\"", kMin64},
        IntCase{"\"9223372036854775807\"", kMax64}, IntCase{"\"-9223372036854775808\"", kMin64}));

// ---- fromJson ----

TEST(DownItemFromJson, ReadsEveryKeyOfAddFile) {
    DownItem item;
    item.fromJson(parse(R"({"name":"add_file","id":7,"idSvr":12,"complete":true,
        "lenSvr":"3000000","lenLoc":1048576,"pathLoc":"/down/\u4e2d.bin","nameLoc":"n",
        "nameCustom":"2014 report","fileUrl":"http://h/a%20b?x=1","nameSvr":"ignored",
        "fields":{"a":"b","n":1,"list":[1,2],"obj":{"x":1}}})"));
    EXPECT_EQ(item.kind, 0);
    EXPECT_EQ(item.id, 7);
    EXPECT_EQ(item.idSvr, 12);
    EXPECT_TRUE(item.complete);
    EXPECT_EQ(item.lenSvr, 3000000);
    EXPECT_EQ(item.lenLoc, 1048576);
    EXPECT_EQ(item.pathLoc, u"/down/\u4e2d.bin");
    EXPECT_EQ(item.nameLoc, u"n");
    EXPECT_EQ(item.nameCustom, u"2014 report");
    EXPECT_EQ(item.fileUrl, "http://h/a%20b?x=1");
    // nameSvr is filled only by resolvePath, as the ResolvePath cases check.
    EXPECT_EQ(item.nameSvr, u"") << "the server's name never comes from the page";
}

// With only "name" present, every numeric field stays 0, complete stays false and the text fields
// stay empty.
TEST(DownItemFromJson, AbsentKeysKeepTheDefaults) {
    DownItem item;
    item.fromJson(parse(R"({"name":"add_file"})"));
    EXPECT_EQ(item.id, 0);
    EXPECT_EQ(item.idSvr, 0);
    EXPECT_FALSE(item.complete);
    EXPECT_EQ(item.lenSvr, 0);
    EXPECT_EQ(item.lenLoc, 0);
    EXPECT_TRUE(item.pathLoc.empty());
    EXPECT_TRUE(item.nameCustom.empty());
    EXPECT_TRUE(item.fileUrl.empty());
}

// A number or bool becomes its written text, null becomes empty and an array gives nothing. The
// negative lenLoc is kept as it came.
TEST(DownItemFromJson, TextKeysTakeTheWrittenFormOfScalars) {
    DownItem item;
    item.fromJson(
        parse(R"({"nameCustom":12,"pathLoc":true,"fileUrl":null,"nameLoc":["x"],"lenLoc":-5})"));
    EXPECT_EQ(item.nameCustom, u"12");
    EXPECT_EQ(item.pathLoc, u"true");
    EXPECT_EQ(item.fileUrl, "");
    EXPECT_EQ(item.nameLoc, u"") << "an array has no text form";
    EXPECT_EQ(item.lenLoc, -5) << "stored unchanged; the run treats it as 0";
}

// ---- whether the path was free when the entry was added ----

enum class AtPath { Nothing, File, Folder, LinkToNothing, NoPath };

struct NewPathCase {
    const char* label;
    AtPath at;
    bool pathIsNew;
};

class DownItemNewPath : public testing::TestWithParam<NewPathCase> {};

// A link to a missing target counts as something at the path, so a check that followed links would
// make the ALinkToNothing row fail.
TEST_P(DownItemNewPath, IsNewOnlyWhenNothingAtAllStandsThere) {
    const NewPathCase& c = GetParam();
    const vantrel::test::TempDir dir;
    const std::string path = dir.file("a.bin");
    if (c.at == AtPath::File) {
        ASSERT_TRUE(vantrel::test::writeFile(path, "bytes"));
    } else if (c.at == AtPath::Folder) {
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    } else if (c.at == AtPath::LinkToNothing) {
        // "gone" is never created, so the link dangles.
        ASSERT_EQ(::symlink(dir.file("gone").c_str(), path.c_str()), 0);
    }
    Json::Value message(Json::objectValue);
    // An empty pathLoc gives false, as the last row expects.
    message["pathLoc"] = c.at == AtPath::NoPath ? "" : path;
    DownItem item;
    item.fromJson(message);
    EXPECT_EQ(item.pathIsNew, c.pathIsNew);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownItemNewPath,
    testing::Values(NewPathCase{"Nothing", AtPath::Nothing, true},
                    NewPathCase{"AFile", AtPath::File, false},
                    NewPathCase{"AFolder", AtPath::Folder, false},
                    NewPathCase{"ALinkToNothing", AtPath::LinkToNothing, false},
                    NewPathCase{"NoPathTheControlChoosesAFreeName", AtPath::NoPath, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.label); });

TEST(DownItemFromJson, IgnoresAMessageThatIsNoObject) {
    DownItem item;
    // A top-level array is not read at all, so id keeps its default 0.
    item.fromJson(parse("[1,2]"));
    EXPECT_EQ(item.id, 0);
}

// ---- toJson ----

struct ReportCase {
    // Input path and lengths, then the texts toJson is expected to write for nameLoc, ext, sizeLoc
    // and sizeSvr.
    std::u16string pathLoc;
    std::int64_t lenLoc;
    std::int64_t lenSvr;
    std::string nameLoc;
    std::string ext;
    std::string sizeLoc;
    std::string sizeSvr;
};

class DownItemToJson : public testing::TestWithParam<ReportCase> {};

// toJson writes into an object that already holds keys: it overwrites nameLoc with a value taken
// from pathLoc rather than the item's own nameLoc, keeps the unrelated "other" key, and adds no
// "id".
TEST_P(DownItemToJson, WritesTheReportKeysFromThePath) {
    const ReportCase& c = GetParam();
    DownItem item;
    item.pathLoc = c.pathLoc;
    item.lenLoc = c.lenLoc;
    item.lenSvr = c.lenSvr;
    item.nameLoc = u"not written";
    item.id = 9;
    item.fileUrl = "http://h/f";
    Json::Value object(Json::objectValue);
    object["nameLoc"] = "replaced";
    object["other"] = 1;
    item.toJson(object);

    EXPECT_EQ(object["nameLoc"], c.nameLoc);
    EXPECT_EQ(object["ext"], c.ext);
    EXPECT_EQ(object["lenLoc"].asInt64(), c.lenLoc);
    // The length must be written as an integer, not as a double.
    EXPECT_TRUE(object["lenLoc"].isIntegral());
    EXPECT_EQ(object["lenSvr"].asInt64(), c.lenSvr);
    EXPECT_EQ(object["sizeLoc"], c.sizeLoc);
    EXPECT_EQ(object["sizeSvr"], c.sizeSvr);
    // pathLoc is written back as UTF-8.
    EXPECT_EQ(object["pathLoc"], Korbex::wideToUtf8(c.pathLoc));
    EXPECT_EQ(object["fileUrl"], "http://h/f");
    EXPECT_EQ(object["other"], 1);
    EXPECT_FALSE(object.isMember("id"));
}

// The name is the last path component and ext runs from its last dot ("a.tar.gz" gives ".gz";
// "README" has none). Sizes: 0 is "0byte", 512 is "512bytes", 1536/1024 is "1.50 KB", 1048576 is
// "1.00 MB" and 5368709120/1024^3 is "5.00 GB".
INSTANTIATE_TEST_SUITE_P(
    Records, DownItemToJson,
    testing::Values(ReportCase{u"/down/a.tar.gz", 0, 1536, "a.tar.gz", ".gz", "0byte", "1.50 KB"},
                    ReportCase{u"", 512, 5368709120, "", "", "512bytes", "5.00 GB"},
                    ReportCase{u"/down/README", 1048576, 0, "README", "", "1.00 MB", "0byte"}));

// ---- safe names ----

struct NameCase {
    std::u16string name;
    // An empty result means no usable name is left.
    std::u16string safe;  // empty: unusable
};

class SafeBaseName : public testing::TestWithParam<NameCase> {};

TEST_P(SafeBaseName, KeepsOnePlainComponent) {
    EXPECT_EQ(safeBaseName(GetParam().name), GetParam().safe);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SafeBaseName,
    testing::Values(
        NameCase{u"report.pdf", u"report.pdf"}, NameCase{u"2014 report", u"2014 report"},
        NameCase{u"\u4e2d\u6587.txt", u"\u4e2d\u6587.txt"},
        NameCase{u"../../etc/passwd", u"passwd"}, NameCase{u"..\\..\\win.ini", u"win.ini"},
        NameCase{u"/abs/x.bin", u"x.bin"}, NameCase{u"a\u0001b\nc\u007f\u0085.txt", u"abc.txt"},
        NameCase{u"  spaced.txt ", u"spaced.txt"}, NameCase{u"...", u"..."}, NameCase{u"", u""},
        NameCase{u".", u""}, NameCase{u"..", u""}, NameCase{u"a/..", u""}, NameCase{u"dir/", u""},
        NameCase{u"\r\n", u""}, NameCase{u"   ", u""},
        // Marks that reorder what is shown: "gpj.exe" must not read as "exe.jpg".
        NameCase{u"\u202egpj.exe", u"gpj.exe"}, NameCase{u"a\u2066b\u2069\u200f.txt", u"ab.txt"},
        NameCase{std::u16string(255, u'a'), std::u16string(255, u'a')},
        NameCase{std::u16string(256, u'a'), u""},
        // 86 characters of three bytes each: 258 bytes on disk.
        NameCase{std::u16string(86, u'\u4e2d'), u""}));

struct AddressCase {
    std::string url;
    std::u16string name;
};

class AddressName : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressName, IsTheLastPathSegment) {
    EXPECT_EQ(addressName(GetParam().url), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressName,
    testing::Values(AddressCase{"http://h/dir/file.zip", u"file.zip"},
                    AddressCase{"http://h/get?id=7", u"get"},
                    AddressCase{"http://h/a/b#frag/x", u"b"}, AddressCase{"http://h/dir/", u""},
                    AddressCase{"http://h", u""}, AddressCase{"http://h?x=/y", u""},
                    AddressCase{"https://h:8443/%E4%B8%AD.txt", u"%E4%B8%AD.txt"},
                    AddressCase{"no-scheme/x.bin", u"x.bin"}, AddressCase{"", u""}));

struct LocalCase {
    std::u16string wanted;
    std::string url;
    std::u16string name;
};

class LocalFileName : public testing::TestWithParam<LocalCase> {};

TEST_P(LocalFileName, FallsBackToTheAddressThenToDownload) {
    EXPECT_EQ(localFileName(GetParam().wanted, GetParam().url), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Names, LocalFileName,
                         testing::Values(LocalCase{u"a.bin", "http://h/b.bin", u"a.bin"},
                                         LocalCase{u"..", "http://h/b.bin", u"b.bin"},
                                         LocalCase{u"", "http://h/x/..%2F", u"..%2F"},
                                         LocalCase{u"/", "http://h/..", u"download"},
                                         LocalCase{u"\n", "http://h/", u"download"},
                                         LocalCase{u"", "", u"download"}));

// ---- local path resolution ----

struct ResolveCase {
    std::u16string pathLoc;     // from the page
    std::u16string nameCustom;  // from the page
    // This is passed as the server's name, while reported is resolvePath's return value and path
    // is pathLoc afterwards.
    std::u16string serverName;
    std::u16string reported;
    std::u16string path;
};

class ResolvePath : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolvePath, JoinsTheFolderAndASafeName) {
    const ResolveCase& c = GetParam();
    DownItem item;
    item.pathLoc = c.pathLoc;
    item.nameCustom = c.nameCustom;
    // This supplies the last fallback name, "fallback.bin".
    item.fileUrl = "http://h/file/3000/fallback.bin";
    EXPECT_EQ(item.resolvePath(c.serverName, u"/down"), c.reported);
    EXPECT_EQ(item.pathLoc, c.path);
    EXPECT_EQ(item.nameSvr, c.serverName) << "the server's name is kept as it came";
}

// A pathLoc from the page is kept unchanged, yet the reported name is still the server's and
// nameCustom is ignored. Otherwise the safe form of nameCustom wins over the server name. An
// unusable or empty server name falls back to the fileUrl's last segment, joined to "/down".
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolvePath,
    testing::Values(ResolveCase{u"", u"", u"report.pdf", u"report.pdf", u"/down/report.pdf"},
                    ResolveCase{u"", u"2014 report", u"report.pdf", u"2014 report",
                                u"/down/2014 report"},
                    ResolveCase{u"/page/chose.bin", u"custom", u"report.pdf", u"report.pdf",
                                u"/page/chose.bin"},
                    ResolveCase{u"", u"", u"../../evil.sh", u"evil.sh", u"/down/evil.sh"},
                    ResolveCase{u"", u"../x", u"report.pdf", u"x", u"/down/x"},
                    ResolveCase{u"", u"", u"..", u"fallback.bin", u"/down/fallback.bin"},
                    ResolveCase{u"", u"", u"", u"fallback.bin", u"/down/fallback.bin"}));

TEST(ResolvePathFolder, AnEmptyFolderGivesTheNameAlone) {
    DownItem item;
    // With no folder the result is the bare relative name, not "/a.bin".
    EXPECT_EQ(item.resolvePath(u"a.bin", u""), u"a.bin");
    EXPECT_EQ(item.pathLoc, u"a.bin") << "the current folder, never the root";
}

}  // namespace
