/*
 * Tests the file helpers against a fresh temporary folder per test. It covers readWholeFile on
 * each kind of entry that can stand at a path, replaceFile and its ".tmp" sibling, lockFile with
 * flock, the ownership rules of UniqueFd, and configHome and homeFolder fed by an injected
 * environment lookup. Results are errno values, with 0 for success. Each parameterised suite names
 * its cases after the row's name field.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"

namespace {

using platform::AtLink;
using vantrel::test::readFile;
using vantrel::test::TempDir;
using vantrel::test::writeFile;

// Lists the entry names directly inside one folder, without recursing, so a test can prove that
// nothing but the target file remains.
std::set<std::string> names(const std::string& folder) {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        found.insert(entry.path().filename().string());
    }
    return found;
}

// What may stand at the path that is read; each case makes it in a fresh folder.
struct ReadCase {
    const char* name;
    // Builds whatever should stand at the path being read; the missing case builds nothing.
    std::function<void(const TempDir&, const std::string& path)> make;
    AtLink atLink;
    // The expected return is 0 or an errno value; text is what the output string must hold
    // afterwards, which is empty in every failing row.
    int error;
    std::string text;
};

class ReadWholeFileTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadWholeFileTest, ReadsOnlyARegularFileAndNeverBlocks) {
    const TempDir dir;
    const std::string path = dir.file("f");
    GetParam().make(dir, path);
    // Starting from "stale" shows that readWholeFile overwrites the output on success and clears
    // it on failure, rather than leaving it untouched.
    std::string text = "stale";
    EXPECT_EQ(platform::readWholeFile(path, text, GetParam().atLink), GetParam().error);
    EXPECT_EQ(text, GetParam().text);
}

void makeFile(const TempDir&, const std::string& path) {
    // At 40003 bytes, the trailing "end" is seen only if the whole file was read, not just a first
    // part.
    ASSERT_TRUE(writeFile(path, std::string(40000, 'a') + "end"));
}

void makeLink(const TempDir& dir, const std::string& path) {
    ASSERT_TRUE(writeFile(dir.file("target"), "target"));
    std::filesystem::create_symlink(dir.file("target"), path);
}

// Opening a FIFO for reading with no writer would block, so the fifo row expects EINVAL, like the
// folder row. The link rows show that AtLink decides between ELOOP and reading the target's
// "target".
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadWholeFileTest,
    ::testing::Values(
        ReadCase{"regular", makeFile, AtLink::Refuse, 0, std::string(40000, 'a') + "end"},
        ReadCase{"empty", [](const TempDir&, const std::string& p) { writeFile(p, ""); },
                 AtLink::Refuse, 0, ""},
        ReadCase{"missing", [](const TempDir&, const std::string&) {}, AtLink::Refuse, ENOENT, ""},
        ReadCase{"link_refused", makeLink, AtLink::Refuse, ELOOP, ""},
        ReadCase{"link_followed", makeLink, AtLink::Follow, 0, "target"},
        ReadCase{"fifo", [](const TempDir&, const std::string& p) { ::mkfifo(p.c_str(), 0600); },
                 AtLink::Refuse, EINVAL, ""},
        ReadCase{"folder",
                 [](const TempDir&, const std::string& p) { std::filesystem::create_directory(p); },
                 AtLink::Refuse, EINVAL, ""}),
    [](const auto& row) { return std::string(row.param.name); });

class ReplaceFileTest : public ::testing::Test {
protected:
    TempDir dir;
    // Each test gets its own folder, so state.json and its ".tmp" sibling start out absent.
    std::string path = dir.file("state.json");
};

TEST_F(ReplaceFileTest, WritesANewFileAndReplacesAnOldOneLeavingNoTemporaryFile) {
    ASSERT_EQ(platform::replaceFile(path, "first"), 0);
    EXPECT_EQ(readFile(path), "first");
    // The second text is longer than the first, so an update that failed to fully replace the old
    // contents would show in the read.
    ASSERT_EQ(platform::replaceFile(path, "second, longer"), 0);
    EXPECT_EQ(readFile(path), "second, longer");
    EXPECT_EQ(names(dir.path()), std::set<std::string>{"state.json"});
}

// A crash while writing leaves the temporary file behind; the next replace empties it first.
TEST_F(ReplaceFileTest, ATemporaryFileLeftBehindIsWrittenOver) {
    // The leftover temporary file holds 1000 x's, far more than "new". The result is exactly "new"
    // only if replaceFile truncates the temporary file before writing, and the name check shows it
    // was renamed away.
    ASSERT_TRUE(writeFile(path + ".tmp", std::string(1000, 'x')));
    ASSERT_EQ(platform::replaceFile(path, "new"), 0);
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(names(dir.path()), std::set<std::string>{"state.json"});
}

TEST_F(ReplaceFileTest, AFailureLeavesTheOldFileWhole) {
    ASSERT_TRUE(writeFile(path, "old"));
    // A folder at the temporary name makes its open fail with EISDIR, so replaceFile stops before
    // any rename and the old file is untouched.
    std::filesystem::create_directory(path + ".tmp");
    EXPECT_EQ(platform::replaceFile(path, "new"), EISDIR);
    EXPECT_EQ(readFile(path), "old");
}

// A link planted at the temporary name must not carry the write elsewhere.
TEST_F(ReplaceFileTest, NeverWritesThroughALinkAtTheTemporaryName) {
    ASSERT_TRUE(writeFile(dir.file("elsewhere"), "theirs"));
    std::filesystem::create_symlink(dir.file("elsewhere"), path + ".tmp");
    // Opening the temporary name refuses to follow the link and returns ELOOP. The link's target
    // keeps "theirs", and the real file is never created.
    EXPECT_EQ(platform::replaceFile(path, "new"), ELOOP);
    EXPECT_EQ(readFile(dir.file("elsewhere")), "theirs");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(LockFileTest, HoldsTheLockUntilItsDescriptorGoes) {
    const TempDir dir;
    const std::string path = dir.file("lock");
    // Another open file description of the same file, as another process would have.
    const auto tryOther = [&path] {
        const platform::UniqueFd other(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        // flock locks belong to an open file description, so a second open in the same process
        // conflicts just as another process would.
        return ::flock(other.get(), LOCK_EX | LOCK_NB) == 0;
    };
    {
        platform::UniqueFd lock;
        ASSERT_EQ(platform::lockFile(path, lock), 0);
        EXPECT_FALSE(tryOther());
    }
    // Destroying the UniqueFd at the end of the block closes the descriptor, which releases the
    // lock.
    EXPECT_TRUE(tryOther());
}

TEST(LockFileTest, RefusesALinkAtThePath) {
    const TempDir dir;
    // The link points at a file that does not exist; the last check shows that lockFile did not
    // create it through the link.
    std::filesystem::create_symlink(dir.file("target"), dir.file("lock"));
    platform::UniqueFd lock;
    EXPECT_EQ(platform::lockFile(dir.file("lock"), lock), ELOOP);
    EXPECT_FALSE(lock.valid());
    EXPECT_FALSE(std::filesystem::exists(dir.file("target")));
}

TEST(UniqueFdTest, ClosesOnceWhoeverOwnsIt) {
    int pipe[2] = {-1, -1};
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const platform::UniqueFd reader(pipe[0]);
    platform::UniqueFd writer(pipe[1]);
    platform::UniqueFd moved(std::move(writer));
    // A moved-from UniqueFd owns nothing, so its destructor closes nothing.
    EXPECT_FALSE(writer.valid());
    EXPECT_EQ(platform::writeAll(moved.get(), "abc"), 0);
    EXPECT_EQ(moved.close(), 0);
    EXPECT_FALSE(moved.valid());
    char buffer[4] = {};
    EXPECT_EQ(::read(reader.get(), buffer, sizeof buffer), 3) << "the bytes came, then the end";
    // End of file arrives only once every write end is closed. The moved-from writer must
    // therefore hold no copy, and close() must really have closed the descriptor.
    EXPECT_EQ(::read(reader.get(), buffer, sizeof buffer), 0);
}

struct ConfigCase {
    const char* name;
    std::map<std::string, std::string> variables;
    std::string configHome;
};

class ConfigHomeTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigHomeTest, TakesAnAbsoluteXdgConfigHomeOnly) {
    const auto variables = GetParam().variables;
    // The lookup answers an empty string for any name missing from the row's map, the same as an
    // unset variable.
    const platform::Environment env = [&variables](const char* name) {
        const auto found = variables.find(name);
        return found == variables.end() ? std::string() : found->second;
    };
    EXPECT_EQ(platform::configHome(env), GetParam().configHome);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigHomeTest,
    ::testing::Values(
        ConfigCase{"absolute", {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}}, "/cfg"},
        ConfigCase{"unset", {{"HOME", "/home/ann"}}, "/home/ann/.config"},
        ConfigCase{
            "relative", {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "cfg"}}, "/home/ann/.config"},
        ConfigCase{"dot_relative",
                   {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "./cfg"}},
                   "/home/ann/.config"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ConfigHomeTest, WithoutHomeTheUsersHomeComesFromTheSystem) {
    // With every variable empty, homeFolder must find the home folder some other way, and
    // configHome must build its default from that same folder.
    const platform::Environment none = [](const char*) { return std::string(); };
    const std::string home = platform::homeFolder(none);
    EXPECT_TRUE(std::filesystem::path(home).is_absolute()) << home;
    EXPECT_EQ(platform::configHome(none), (std::filesystem::path(home) / ".config").string());
}

}  // namespace
