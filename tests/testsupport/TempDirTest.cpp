/*
 * Checks the temporary-folder helper and the whole-file helpers. Each TempDir is a new, empty
 * folder, distinct from any other, and is removed with everything nested in it when it goes out of
 * scope. file() joins a name with "/", and the UTF-16 forms widen the same text. Writes keep every
 * byte, replace earlier content, and fail when the folder is missing.
 */
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/Files.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, IsAFreshFolderRemovedWithItsContents) {
    // Declared outside the block so the folder's path can still be checked after the TempDir
    // destructors have run.
    std::string kept;
    {
        TempDir dir;
        TempDir other;
        kept = dir.path();
        ASSERT_TRUE(fs::is_directory(kept));
        EXPECT_TRUE(fs::is_empty(kept));
        EXPECT_NE(other.path(), kept);
        ASSERT_TRUE(fs::create_directories(dir.file("a/b")));
        ASSERT_TRUE(writeFile(dir.file("a/b/c.bin"), "x"));
    }
    EXPECT_FALSE(fs::exists(kept));
}

TEST(TempDir, NamesFilesInsideInBothTextForms) {
    TempDir dir;
    EXPECT_EQ(dir.file("x.txt"), dir.path() + "/x.txt");
    // The expected value turns each byte of the path into one UTF-16 unit.
    EXPECT_EQ(dir.u16path(), std::u16string(dir.path().begin(), dir.path().end()));
    const std::string file = dir.file("x.txt");
    EXPECT_EQ(dir.u16file("x.txt"), std::u16string(file.begin(), file.end()));
}

TEST(Files, WriteThenReadKeepsEveryByte) {
    TempDir dir;
    // The length 6 is needed because the text holds a NUL byte, which would otherwise end it after
    // "a".
    const std::string bytes("a\0b\r\n\xff", 6);
    ASSERT_TRUE(writeFile(dir.file("f"), bytes));
    EXPECT_EQ(readFile(dir.file("f")), bytes);
    ASSERT_TRUE(writeFile(dir.file("f"), "z"));
    EXPECT_EQ(readFile(dir.file("f")), "z");
}

TEST(Files, MissingPlacesReadEmptyAndRefuseWrites) {
    TempDir dir;
    EXPECT_EQ(readFile(dir.file("missing")), "");
    EXPECT_FALSE(writeFile(dir.file("no/such/folder/f"), "x"));
}

}  // namespace
}  // namespace vantrel::test
