/*
 * Tests NmRoots, which holds the folders a page may write in. refusal(path) returns no value for a
 * path inside one of them and a reason otherwise. SetUp builds a root with a subfolder and a link
 * to it, links leading out to a folder, to a file and to a missing target, a dangling link inside,
 * and the folders out and rootx beside the root.
 */
#include "hosts/nm/NmRoots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;
using vantrel::test::TempDir;
using vantrel::test::writeFile;

// root/ with a folder, a link to that folder, a link out, a link to a file outside; and out/.
class NmRootsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.file("root/sub"));
        fs::create_directories(dir.file("out"));
        fs::create_directories(dir.file("rootx"));
        ASSERT_TRUE(writeFile(dir.file("out/secret"), "x"));
        fs::create_directory_symlink(dir.file("root/sub"), dir.file("root/inner-link"));
        fs::create_directory_symlink(dir.file("out"), dir.file("root/out-link"));
        fs::create_symlink(dir.file("out/secret"), dir.file("root/file-link"));
        fs::create_symlink(dir.file("root/missing"), dir.file("root/dangling"));
        fs::create_symlink(dir.file("out/missing"), dir.file("root/dangling-out"));
    }

    TempDir dir;
};

TEST_F(NmRootsTest, AcceptsOnlyPathsThatResolveInsideARoot) {
    // The root is given with a trailing slash, which still matches the root itself.
    const NmRoots roots({dir.file("root/")});
    struct Case {
        std::string path;
        bool inside;
    };
    // A path is inside only when its existing part resolves, through links, into the root; missing
    // folders below that part are allowed. Any "..", a relative or empty path, an embedded NUL, a
    // dangling link even to a missing file inside the root, and the filesystem root are all
    // refused.
    const Case cases[] = {
        {dir.file("root"), true},
        {dir.file("root/a.bin"), true},
        {dir.file("root/sub/new/deeper.bin"), true},
        {dir.file("root/inner-link/a.bin"), true},
        {dir.file("root/./sub/a.bin"), true},
        {dir.file("out/a.bin"), false},
        {dir.file("rootx/a.bin"), false},  // shares the root's name as a prefix only
        {dir.file("root/../out/a.bin"), false},
        {dir.file("root/sub/../a.bin"), false},  // ".." is refused even where it stays inside
        {dir.file("root/out-link/a.bin"), false},
        {dir.file("root/file-link"), false},
        {dir.file("root/out-link"), false},
        {dir.file("root/dangling-out"), false},  // writing it would create out/missing
        {dir.file("root/dangling-out/a.bin"), false},
        {dir.file("root/dangling"), false},
        {"root/a.bin", false},
        {"", false},
        {dir.file("root/a") + std::string(1, '\0') + "b", false},
        {"/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!roots.refusal(c.path).has_value(), c.inside) << c.path;
    }
}

TEST_F(NmRootsTest, ARootReachedThroughALinkIsTheFolderItPointsTo) {
    // The root is taken as the folder the link resolves to, so out becomes writable and root
    // itself does not.
    const NmRoots roots({dir.file("root/out-link")});
    EXPECT_FALSE(roots.refusal(dir.file("out/a.bin")).has_value());
    EXPECT_FALSE(roots.refusal(dir.file("root/out-link/a.bin")).has_value());
    EXPECT_TRUE(roots.refusal(dir.file("root/a.bin")).has_value());
}

TEST_F(NmRootsTest, WithoutRootsNothingIsInside) {
    // A relative root is dropped, which leaves no roots at all.
    const NmRoots roots({"relative/root"});
    EXPECT_TRUE(roots.roots().empty());
    EXPECT_TRUE(roots.refusal(dir.file("root/a.bin")).has_value());
}

}  // namespace
