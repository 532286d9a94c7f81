/*
 * Tests the path helpers on UTF-16 text. combinePath joins a folder and a name with exactly one
 * separator. The part functions split at the last separator and the last dot. pathExists and
 * createFolders are checked against a real temporary folder, with paths converted from UTF-8 by
 * fromUtf8.
 */
#include "platform/Path.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/Utf.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"

namespace {

struct CombineCase {
    std::u16string folder;
    std::u16string name;
    std::u16string joined;
};

class CombinePath : public testing::TestWithParam<CombineCase> {};

TEST_P(CombinePath, JoinsWithOneSeparator) {
    EXPECT_EQ(platform::combinePath(GetParam().folder, GetParam().name), GetParam().joined);
}

// Every separator at the join collapses to one, so "/down//" plus "/a.bin" gives "/down/a.bin". An
// empty name still leaves the separator, giving "/down/".
INSTANTIATE_TEST_SUITE_P(
    Paths, CombinePath,
    testing::Values(CombineCase{u"/down", u"a.bin", u"/down/a.bin"},
                    CombineCase{u"/down/", u"a.bin", u"/down/a.bin"},
                    CombineCase{u"/down//", u"/a.bin", u"/down/a.bin"},
                    CombineCase{u"down", u"sub/a.bin", u"down/sub/a.bin"},
                    // An empty folder is the current folder, never the root.
                    CombineCase{u"", u"a.bin", u"a.bin"}, CombineCase{u"", u"/a.bin", u"a.bin"},
                    CombineCase{u"/", u"a.bin", u"/a.bin"}, CombineCase{u"/down", u"", u"/down/"},
                    CombineCase{u"/\u4e0b\u8f7d", u"\u6587.txt", u"/\u4e0b\u8f7d/\u6587.txt"}));

struct PartsCase {
    std::u16string path;
    std::u16string fileName;
    std::u16string folder;
    std::u16string extension;
};

class PathParts : public testing::TestWithParam<PartsCase> {};

TEST_P(PathParts, SplitsAtTheLastSeparatorAndDot) {
    EXPECT_EQ(platform::fileNamePart(GetParam().path), GetParam().fileName);
    EXPECT_EQ(platform::folderPart(GetParam().path), GetParam().folder);
    EXPECT_EQ(platform::extensionPart(GetParam().path), GetParam().extension);
}

// The extension comes from the last dot after the last separator, so "/down.d/readme" has none and
// ".hidden" is its own extension. Nothing is URL-aware: a query string stays in both the name and
// the extension.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathParts,
    testing::Values(PartsCase{u"/down/a.tar.gz", u"a.tar.gz", u"/down", u".gz"},
                    PartsCase{u"a.bin", u"a.bin", u"", u".bin"}, PartsCase{u"/a", u"a", u"/", u""},
                    PartsCase{u"/down.d/readme", u"readme", u"/down.d", u""},
                    PartsCase{u"/down/.hidden", u".hidden", u"/down", u".hidden"},
                    PartsCase{u"/down/a.", u"a.", u"/down", u"."},
                    PartsCase{u"/down/sub/", u"", u"/down/sub", u""}, PartsCase{u"", u"", u"", u""},
                    PartsCase{u"http://h/f/x.zip?a=1", u"x.zip?a=1", u"http://h/f", u".zip?a=1"}));

class PathOnDisk : public testing::Test {
protected:
    std::u16string wide(const std::string& relative) const {
        // Returns an absolute UTF-16 path inside the test's temporary folder.
        return platform::fromUtf8(dir_.file(relative));
    }

    vantrel::test::TempDir dir_;
    const std::filesystem::path root_{dir_.path()};
};

TEST_F(PathOnDisk, ExistsForFilesAndFoldersOnly) {
    ASSERT_TRUE(vantrel::test::writeFile(dir_.file("file.txt"), "x"));
    EXPECT_TRUE(platform::pathExists(wide("file.txt")));
    // wide("") names the temporary folder itself, which shows that folders count as existing. An
    // empty path does not.
    EXPECT_TRUE(platform::pathExists(wide("")));
    EXPECT_FALSE(platform::pathExists(wide("missing")));
    EXPECT_FALSE(platform::pathExists(u""));
    // A NUL would cut the path at the file system and name another file.
    EXPECT_FALSE(platform::pathExists(wide("file.txt") + std::u16string(1, u'\0') + u"x"));
}

TEST_F(PathOnDisk, CreatesEveryMissingFolder) {
    const std::u16string deep = wide("a/b/\u4e2d/d");
    EXPECT_TRUE(platform::createFolders(deep));
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "a/b/\u4e2d/d"));
    // Running createFolders again on a tree that already exists must still succeed.
    EXPECT_TRUE(platform::createFolders(deep)) << "an existing folder counts as success";
    // Doubled and trailing separators are accepted and create only the named folders.
    EXPECT_TRUE(platform::createFolders(wide("a//x/")));
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "a/x"));
}

TEST_F(PathOnDisk, FailsWhereAFileStandsInTheWay) {
    ASSERT_TRUE(vantrel::test::writeFile(dir_.file("file"), "x"));
    EXPECT_FALSE(platform::createFolders(wide("file")));
    // A regular file where a folder must be fails the call, whether the file is the last part or a
    // parent.
    EXPECT_FALSE(platform::createFolders(wide("file/sub")));
    EXPECT_FALSE(platform::createFolders(u""));
}

TEST_F(PathOnDisk, CreatesRelativeFoldersUnderTheCurrentFolder) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    const bool created = platform::createFolders(u"rel/sub");
    // The previous folder is restored before any check, so other tests never run from inside the
    // temporary folder.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(created);
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "rel/sub"));
}

}  // namespace
