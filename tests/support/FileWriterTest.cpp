/*
 * Tests FileWriter, a buffered binary writer opened by UTF-16 path and a mode of wb, rb+ or wbx,
 * together with fileSize and reasonText. Every case runs inside a fresh temporary folder. Together
 * they cover folder creation, the writer's tracked position and length through seek and cutAt, and
 * the refusal of links, fifos, devices and paths that leave an optional root. They also check that
 * error() records each failure as a FileFault with an errno, that a failed open leaves the writer
 * closed and the disk unchanged, and that file-size-limit errors surface on write, flush, close or
 * reopen.
 */
#include "support/FileWriter.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Utf.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"

namespace {

using Korbex::IO::FileError;
using Korbex::IO::FileFault;
using Korbex::IO::fileSize;
using Korbex::IO::FileWriter;
using Korbex::IO::reasonText;

// 2^30; 4 * kGiB equals 2^32, so the positions built from it need 64-bit offsets throughout.
constexpr std::int64_t kGiB = std::int64_t{1} << 30;

class FileWriterTest : public testing::Test {
protected:
    // at gives a path under the temporary folder for std::filesystem, and wide gives the same path
    // in UTF-16 for FileWriter.
    std::filesystem::path at(const std::string& relative) const { return dir_.file(relative); }
    std::u16string wide(const std::string& relative) const {
        return platform::fromUtf8(dir_.file(relative));
    }
    void put(const std::string& relative, const std::string& bytes) const {
        ASSERT_TRUE(vantrel::test::writeFile(dir_.file(relative), bytes));
    }
    std::string read(const std::string& relative) const {
        return vantrel::test::readFile(dir_.file(relative));
    }
    bool write(FileWriter& writer, const std::string& bytes) const {
        // FileWriter::write takes an int32 count, hence the cast.
        return writer.write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }

    vantrel::test::TempDir dir_;
};

TEST_F(FileWriterTest, OpenCreatesEveryMissingFolder) {
    FileWriter writer;
    // None of the three folders exists yet, and one has a non-ASCII name; open must create all of
    // them.
    ASSERT_TRUE(writer.open(wide("a/b/\u4e2d/c.bin"), u"wb"));
    EXPECT_TRUE(write(writer, "data"));
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(read("a/b/\u4e2d/c.bin"), "data");
}

TEST_F(FileWriterTest, PathWithoutFolderOpensInTheCurrentFolder) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    FileWriter writer;
    const bool opened = writer.open(u"plain.bin", u"wb");
    const bool closed = writer.close();
    // The current folder is restored before any assertion, so a failure cannot leave later tests
    // running inside the temporary folder.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(std::filesystem::is_regular_file(at("plain.bin")));
}

TEST_F(FileWriterTest, WbEmptiesAnExistingFile) {
    put("f.bin", "old content");
    FileWriter writer;
    ASSERT_TRUE(writer.open(wide("f.bin"), u"wb"));
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(read("f.bin"), "");
}

// Origins 0, 1 and 2 count from the start, the current position and the end. Tracing it: after
// "ab" at 4 the position is 6; end minus 1 is 9, where Z goes, leaving the position at 10; 10
// minus 4 is 6, where m goes, giving "0123abm78Z".
TEST_F(FileWriterTest, RbPlusKeepsBytesAndOverwritesFromTheSeekPosition) {
    put("f.bin", "0123456789");
    FileWriter writer;
    ASSERT_TRUE(writer.open(wide("f.bin"), u"rb+"));
    EXPECT_TRUE(writer.seek(4, 0));
    EXPECT_TRUE(write(writer, "ab"));
    EXPECT_TRUE(writer.seek(-1, 2));
    EXPECT_TRUE(write(writer, "Z"));
    EXPECT_TRUE(writer.seek(-4, 1));
    EXPECT_TRUE(write(writer, "m"));
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(read("f.bin"), "0123abm78Z");
}

TEST_F(FileWriterTest, CutAtWritesBufferedBytesAndDropsTheRest) {
    put("f.bin", "0123456789");
    FileWriter writer;
    // cutAt on a writer with no open file fails.
    EXPECT_FALSE(writer.cutAt(0));
    ASSERT_TRUE(writer.open(wide("f.bin"), u"rb+"));
    EXPECT_TRUE(write(writer, "ab"));
    // "ab" is still in the buffer, so cutAt must write it out before cutting the file to four
    // bytes, giving "ab23".
    EXPECT_TRUE(writer.cutAt(4));
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(read("f.bin"), "ab23");
}

// The writer keeps track of its position and of the file's length to spare system calls; the
// file must still end up as the calls say, whatever mixes of them came before the cut.
TEST_F(FileWriterTest, CutAtLeavesExactlyTheBytesTheCallsLeftBeforeIt) {
    // One call to replay: either a write of bytes, or a seek by offset from an origin.
    struct Step {
        enum Kind { Write, Seek } kind;
        std::string bytes;  // Write
        std::int64_t offset = 0;
        int origin = 0;  // Seek
    };
    struct Case {
        const char* label;
        std::u16string mode;
        std::vector<Step> steps;
        std::int64_t cut;
        std::string expected;
    };
    const std::string old = "0123456789";
    // Traced example: "fresh file seek past the end" writes "ab" (position 2), seeks 3 further to
    // 5 and writes "c" there, so a six-byte cut keeps three zero bytes in the gap. "cut past its
    // end" grows the file with zeros up to 4.
    const std::vector<Case> cases = {
        {"fresh file written whole", u"wb", {{Step::Write, "abcd"}}, 4, "abcd"},
        {"fresh file cut below its end", u"wb", {{Step::Write, "abcdef"}}, 2, "ab"},
        {"fresh file overwritten from the start",
         u"wb",
         {{Step::Write, "abcdef"}, {Step::Seek, "", 0, 0}, {Step::Write, "XY"}},
         2,
         "XY"},
        {"fresh file cut past its end", u"wb", {{Step::Write, "ab"}}, 4, std::string("ab\0\0", 4)},
        {"fresh file seek past the end",
         u"wb",
         {{Step::Write, "ab"}, {Step::Seek, "", 3, 1}, {Step::Write, "c"}},
         6,
         std::string("ab\0\0\0c", 6)},
        {"fresh file seek from the end",
         u"wb",
         {{Step::Write, "abcd"}, {Step::Seek, "", -1, 2}, {Step::Write, "Z"}},
         4,
         "abcZ"},
        {"kept file shorter than before", u"rb+", {{Step::Write, "ab"}}, 2, "ab"},
        {"kept file to its old length", u"rb+", {{Step::Seek, "", 10, 0}}, 10, old},
        {"kept file after a seek from its end",
         u"rb+",
         {{Step::Seek, "", -2, 2}, {Step::Write, "YZ"}},
         10,
         "01234567YZ"},
        {"kept file emptied by wb", u"wb", {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from the same ten-byte file, so the wb cases also check that old
        // content is discarded on open.
        put("f.bin", old);
        FileWriter writer;
        ASSERT_TRUE(writer.open(wide("f.bin"), c.mode));
        for (const Step& step : c.steps) {
            if (step.kind == Step::Write) {
                ASSERT_TRUE(write(writer, step.bytes));
            } else {
                ASSERT_TRUE(writer.seek(step.offset, step.origin));
            }
        }
        EXPECT_TRUE(writer.cutAt(c.cut));
        EXPECT_TRUE(writer.close());
        EXPECT_EQ(read("f.bin"), c.expected);
    }
}

struct FailedOpenCase {
    const char* name;
    std::string path;
    std::u16string mode;
    FileFault fault;
};

class FileWriterFailedOpen : public FileWriterTest,
                             public testing::WithParamInterface<FailedOpenCase> {};

TEST_P(FileWriterFailedOpen, LeavesTheWriterClosed) {
    // "file" and "folder" exist before every case so the folder, blocked-folder and taken-name
    // cases find them. The last check proves that a failed open did not touch "file".
    put("file", "x");
    std::filesystem::create_directory(at("folder"));
    FileWriter writer;
    EXPECT_FALSE(writer.open(wide(GetParam().path), GetParam().mode));
    EXPECT_EQ(writer.error().fault, GetParam().fault);
    EXPECT_FALSE(writer.isOpen());
    // With nothing open after the failure, every other call must fail as well.
    EXPECT_FALSE(write(writer, "x"));
    EXPECT_FALSE(writer.seek(0, 0));
    EXPECT_FALSE(writer.flush());
    EXPECT_FALSE(writer.close());
    EXPECT_EQ(read("file"), "x");
}

// "file/sub/a.bin" needs "file" to be a folder, so the fault is NotFolder. An empty mode and a
// mode outside wb, rb+ and wbx, such as "ab", are System faults.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileWriterFailedOpen,
    testing::Values(
        FailedOpenCase{"MissingFileForResume", "missing.bin", u"rb+", FileFault::System},
        FailedOpenCase{"Folder", "folder", u"wb", FileFault::NotRegular},
        FailedOpenCase{"FileInTheWayOfAFolder", "file/sub/a.bin", u"wb", FileFault::NotFolder},
        FailedOpenCase{"TakenNameForExclusiveCreation", "file", u"wbx", FileFault::Exists},
        FailedOpenCase{"EmptyMode", "new.bin", u"", FileFault::System},
        FailedOpenCase{"UnknownMode", "new.bin", u"ab", FileFault::System}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(FileWriterTest, OpenRefusesPathsTheFileSystemWouldCut) {
    FileWriter writer;
    EXPECT_FALSE(writer.open(u"", u"wb"));
    // A path with a NUL in it must fail outright; without that, the part before the NUL could
    // create "a".
    EXPECT_FALSE(writer.open(wide("a") + std::u16string(1, u'\0') + u"b", u"wb"));
    EXPECT_FALSE(std::filesystem::exists(at("a")));
}

TEST_F(FileWriterTest, WriteWithoutBytesFailsAndChangesNothing) {
    FileWriter writer;
    ASSERT_TRUE(writer.open(wide("f.bin"), u"wb"));
    // A zero or negative length, or null data, fails, and the file stays at zero bytes.
    EXPECT_FALSE(writer.write("abc", 0));
    EXPECT_FALSE(writer.write("abc", -1));
    EXPECT_FALSE(writer.write(nullptr, 3));
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(fileSize(wide("f.bin")), 0);
}

TEST_F(FileWriterTest, SeekPastTheEndLeavesAZeroGap) {
    FileWriter writer;
    ASSERT_TRUE(writer.open(wide("f.bin"), u"wb"));
    EXPECT_TRUE(write(writer, "ab"));
    // Seeking to 6 after two bytes and then writing leaves four zero bytes between the two writes.
    EXPECT_TRUE(writer.seek(6, 0));
    EXPECT_TRUE(write(writer, "cd"));
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(read("f.bin"), std::string("ab\0\0\0\0cd", 8));
}

TEST_F(FileWriterTest, SeekRejectsUnknownOriginsAndNegativePositions) {
    FileWriter writer;
    ASSERT_TRUE(writer.open(wide("f.bin"), u"wb"));
    // Origins outside 0 to 2, and a target position below zero, fail without moving the position,
    // which is why the later "a" still lands at offset 0.
    EXPECT_FALSE(writer.seek(0, 3));
    EXPECT_FALSE(writer.seek(0, -1));
    EXPECT_FALSE(writer.seek(-1, 0));
    EXPECT_TRUE(write(writer, "a"));
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(read("f.bin"), "a");
}

TEST_F(FileWriterTest, SecondCloseFails) {
    FileWriter writer;
    // close fails both with no file ever opened and a second time after a successful close.
    EXPECT_FALSE(writer.close());
    ASSERT_TRUE(writer.open(wide("f.bin"), u"wb"));
    EXPECT_TRUE(writer.close());
    EXPECT_FALSE(writer.close());
}

TEST_F(FileWriterTest, ReopeningAndDestructionCloseTheOpenFile) {
    {
        FileWriter writer;
        ASSERT_TRUE(writer.open(wide("first.bin"), u"wb"));
        EXPECT_TRUE(write(writer, "one"));
        // Opening while a file is open closes and flushes the first one. The destructor at the end
        // of the block does the same for second.bin.
        ASSERT_TRUE(writer.open(wide("second.bin"), u"wb"));
        EXPECT_TRUE(write(writer, "two"));
    }
    EXPECT_EQ(read("first.bin"), "one");
    EXPECT_EQ(read("second.bin"), "two");
}

TEST_F(FileWriterTest, FlushPutsBufferedBytesIntoTheFile) {
    FileWriter writer;
    ASSERT_TRUE(writer.open(wide("f.bin"), u"wb"));
    EXPECT_TRUE(write(writer, "buffered"));
    EXPECT_TRUE(writer.flush());
    // After flush, a separate reader sees the bytes while the writer still holds the file open.
    EXPECT_EQ(read("f.bin"), "buffered");
    EXPECT_TRUE(writer.close());
}

TEST_F(FileWriterTest, PositionsBeyondFourGiBWork) {
    FileWriter writer;
    ASSERT_TRUE(writer.open(wide("big.bin"), u"wb"));
    EXPECT_TRUE(writer.seek(4 * kGiB, 0));
    // 4 GiB from the start plus 1 GiB from the current position puts the write at 5 GiB, so the
    // size is 5 * 2^30 + 2.
    EXPECT_TRUE(writer.seek(kGiB, 1));
    EXPECT_TRUE(write(writer, "xy"));
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(fileSize(wide("big.bin")), 5 * kGiB + 2);

    ASSERT_TRUE(writer.open(wide("big.bin"), u"rb+"));
    // rb+ keeps the length, so end minus 1 is 5 GiB + 1, the "y", which becomes "Z".
    EXPECT_TRUE(writer.seek(-1, 2));
    EXPECT_TRUE(write(writer, "Z"));
    EXPECT_TRUE(writer.close());
    std::ifstream in(at("big.bin"), std::ios::binary);
    in.seekg(5 * kGiB);
    std::string tail(2, '\0');
    in.read(tail.data(), 2);
    EXPECT_EQ(tail, "xZ");
}

TEST_F(FileWriterTest, FileSizeOfMissingFilesAndFoldersIsZero) {
    // "a\r\nb\n" is five bytes; fileSize counts raw bytes with no line-end translation.
    put("five.txt", "a\r\nb\n");
    std::filesystem::create_directory(at("folder"));
    EXPECT_EQ(fileSize(wide("five.txt")), 5);
    // A missing path, a folder and an empty path all give 0 rather than an error value.
    EXPECT_EQ(fileSize(wide("missing")), 0);
    EXPECT_EQ(fileSize(wide("folder")), 0);
    EXPECT_EQ(fileSize(u""), 0);
}

TEST_F(FileWriterTest, ExclusiveCreationTakesOnlyAFreeName) {
    put("taken.bin", "old");
    FileWriter writer;
    EXPECT_FALSE(writer.open(wide("taken.bin"), u"wbx"));
    // The refusal carries both the Exists fault and EEXIST, and the existing bytes stay as they
    // were.
    EXPECT_EQ(writer.error(), (FileError{FileFault::Exists, EEXIST}));
    EXPECT_EQ(read("taken.bin"), "old");
    ASSERT_TRUE(writer.open(wide("free.bin"), u"wbx"));
    EXPECT_TRUE(write(writer, "new"));
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(read("free.bin"), "new");
}

TEST_F(FileWriterTest, BelowARootCreatesRealFoldersAndFollowsALinkAtTheRootItself) {
    std::filesystem::create_directory(at("real"));
    std::filesystem::create_directory_symlink(at("real"), at("chosen"));
    FileWriter writer;
    // The root "chosen/" is itself a link to "real" and is followed. The doubled slash is
    // accepted, and x and y are created as real folders inside "real".
    ASSERT_TRUE(writer.open(wide("chosen/x//y/a.bin"), u"wb", wide("chosen/")));
    EXPECT_TRUE(write(writer, "data"));
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(read("real/x/y/a.bin"), "data");
    EXPECT_FALSE(std::filesystem::is_symlink(at("real/x")));

    // A root that does not exist yet is created along with the folders below it.
    ASSERT_TRUE(writer.open(wide("missing/root/a.bin"), u"wb", wide("missing/root")));
    EXPECT_TRUE(writer.close());
    EXPECT_TRUE(std::filesystem::is_regular_file(at("missing/root/a.bin")));
}

// Everything under a folder: type, bytes of files, targets of links.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> seen;
    // recursive_directory_iterator does not follow folder links with its default options, so a
    // link to "outside" appears as a link entry and not as its contents.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string key = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink()) {
            seen[key] = "link " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            seen[key] = "file " + vantrel::test::readFile(entry.path().string());
        } else {
            seen[key] = entry.is_directory() ? "folder" : "special";
        }
    }
    return seen;
}

// A sandbox: the download folder "down" and, beside it, "outside" with a file the user has.
struct RefusedCase {
    const char* name;
    std::function<void(const std::filesystem::path& sandbox)> prepare;
    std::string path;  // below the sandbox, or absolute
    std::u16string mode;
    // When false, the open is given an empty root.
    bool rooted;  // opened with "down" as the root
    FileError error;
};

class FileWriterRefused : public FileWriterTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(FileWriterRefused, LeavesEverythingOnDiskAsItWas) {
    const RefusedCase& row = GetParam();
    std::filesystem::create_directories(at("down"));
    std::filesystem::create_directories(at("outside"));
    put("outside/secret", "the user's bytes");
    row.prepare(dir_.path());
    const auto before = snapshot(dir_.path());

    // Rows such as /dev/full are absolute and used as given; every other row is placed under the
    // temporary folder.
    const std::u16string path =
        row.path.front() == '/' ? platform::fromUtf8(row.path) : wide(row.path);
    FileWriter writer;
    EXPECT_FALSE(writer.open(path, row.mode, row.rooted ? wide("down") : u""));
    EXPECT_EQ(writer.error(), row.error);
    EXPECT_FALSE(writer.isOpen());
    // Comparing full snapshots proves the refused open created, changed and followed nothing,
    // including inside "outside".
    EXPECT_EQ(snapshot(dir_.path()), before);
}

void linkTo(const std::filesystem::path& sandbox, const char* target, const char* at) {
    std::filesystem::create_symlink(sandbox / target, sandbox / at);
}

void makeFifo(const std::filesystem::path& sandbox) {
    ASSERT_EQ(::mkfifo((sandbox / "down/pipe").c_str(), 0600), 0);
}

// Expected errors shared by several rows: a link at the target file, a non-regular file with no
// errno, and a path rejected as invalid.
constexpr FileError kLink{FileFault::Link, ELOOP};
constexpr FileError kNotRegular{FileFault::NotRegular, 0};
constexpr FileError kInvalid{FileFault::System, EINVAL};

// A link at the file fails with Link/ELOOP whatever its target, even a missing one, except under
// wbx, where it counts as a taken name. A link standing for a folder on the way fails with
// Link/ENOTDIR. A fifo fails with ENXIO under wb but as NotRegular without errno under rb+. A
// "..", a path outside the root and the root itself each fail with EINVAL.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileWriterRefused,
    testing::Values(
        RefusedCase{"LinkAtTheFile", [](auto& s) { linkTo(s, "outside/secret", "down/a.bin"); },
                    "down/a.bin", u"wb", false, kLink},
        RefusedCase{"LinkAtTheFileForResume",
                    [](auto& s) { linkTo(s, "outside/secret", "down/a.bin"); }, "down/a.bin",
                    u"rb+", true, kLink},
        RefusedCase{"LinkAtTheFileIsATakenName",
                    [](auto& s) { linkTo(s, "outside/secret", "down/a.bin"); }, "down/a.bin",
                    u"wbx", true, FileError{FileFault::Exists, EEXIST}},
        RefusedCase{"DanglingLinkAtTheFile",
                    [](auto& s) { linkTo(s, "outside/new.bin", "down/a.bin"); }, "down/a.bin",
                    u"wb", true, kLink},
        RefusedCase{"LinkAtAFolderOnTheWay", [](auto& s) { linkTo(s, "outside", "down/sub"); },
                    "down/sub/secret", u"wb", true, FileError{FileFault::Link, ENOTDIR}},
        RefusedCase{"LinkAtADeeperFolder",
                    [](auto& s) {
                        // The link sits one level below a real folder, so the check has to cover
                        // every level of the path, not only the first one under the root.
                        std::filesystem::create_directory(s / "down/sub");
                        linkTo(s, "outside", "down/sub/deeper");
                    },
                    "down/sub/deeper/new/a.bin", u"wb", true, FileError{FileFault::Link, ENOTDIR}},
        RefusedCase{"FileInTheWayOfAFolder",
                    [](auto& s) { vantrel::test::writeFile((s / "down/f").string(), "x"); },
                    "down/f/a.bin", u"wb", true, FileError{FileFault::NotFolder, ENOTDIR}},
        RefusedCase{"FifoWithoutAReader", makeFifo, "down/pipe", u"wb", true,
                    FileError{FileFault::NotRegular, ENXIO}},
        RefusedCase{"FifoForResume", makeFifo, "down/pipe", u"rb+", false, kNotRegular},
        RefusedCase{"Device", [](auto&) {}, "/dev/full", u"wb", false, kNotRegular},
        RefusedCase{"FolderAtTheFile",
                    [](auto& s) { std::filesystem::create_directory(s / "down/a.bin"); },
                    "down/a.bin", u"rb+", true, FileError{FileFault::NotRegular, EISDIR}},
        RefusedCase{"ParentFolderBelowTheRoot", [](auto&) {}, "down/../outside/secret", u"wb", true,
                    kInvalid},
        RefusedCase{"PathOutsideTheRoot", [](auto&) {}, "outside/secret", u"wb", true, kInvalid},
        RefusedCase{"TheRootItself", [](auto&) {}, "down/", u"wb", true, kInvalid}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(FileWriterReason, NamesTheCauseInPlainWords) {
    // A fault other than System has a fixed text whatever its errno, and a default FileError gives
    // an empty text.
    const std::pair<FileError, std::string> cases[] = {
        {FileError{FileFault::System, ENOSPC}, "no space left on device"},
        {FileError{FileFault::System, EACCES}, "permission denied"},
        {FileError{FileFault::NotRegular, ENXIO}, "not a regular file"},
        {FileError{FileFault::Link, ELOOP}, "a link at the target"},
        {FileError{FileFault::Exists, EEXIST}, "the name is taken"},
        {FileError{}, ""},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(reasonText(error), text);
    }
}

TEST_F(FileWriterTest, FileSizeNeitherOpensAFifoNorFollowsALink) {
    put("five.txt", "12345");
    std::filesystem::create_symlink(at("five.txt"), at("link"));
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    // The fifo must report 0 without blocking on an open, and a link to a five-byte file also
    // reports 0.
    EXPECT_EQ(fileSize(wide("pipe")), 0);
    EXPECT_EQ(fileSize(wide("link")), 0);
}

// A file-size limit lets part of a block in: the write must still be reported as failed.
class FileWriterSizeLimit : public FileWriterTest {
protected:
    void SetUp() override {
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        // With SIGXFSZ ignored, going past the limit makes the write fail with EFBIG instead of
        // ending the process. TearDown restores both the limit and the handler.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = kLimit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    void TearDown() override {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

    // One MiB plus 100 bytes, so a 3 MiB block crosses the limit partway and only part of it
    // lands.
    static constexpr rlim_t kLimit = 1024 * 1024 + 100;
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

TEST_F(FileWriterSizeLimit, ShortWriteIsAFailure) {
    FileWriter writer;
    ASSERT_TRUE(writer.open(wide("limited.bin"), u"wb"));
    const std::string block(3 * 1024 * 1024, 'x');
    // The write must count as failed even though some bytes reached the file. close then fails too
    // and leaves the writer closed.
    EXPECT_FALSE(writer.write(block.data(), static_cast<std::int32_t>(block.size())));
    EXPECT_EQ(writer.error(), (FileError{FileFault::System, EFBIG}));
    EXPECT_FALSE(writer.close());
    EXPECT_FALSE(writer.isOpen());
    EXPECT_LE(fileSize(wide("limited.bin")), static_cast<std::int64_t>(kLimit));
}

TEST_F(FileWriterSizeLimit, FailedFlushIsReported) {
    FileWriter writer;
    ASSERT_TRUE(writer.open(wide("limited.bin"), u"wb"));
    // Seeking to exactly the limit and writing one byte only fills the buffer, so the write
    // succeeds and the flush hits EFBIG.
    EXPECT_TRUE(writer.seek(static_cast<std::int64_t>(kLimit), 0));
    EXPECT_TRUE(writer.write("x", 1)) << "small writes only fill the buffer";
    EXPECT_FALSE(writer.flush());
    EXPECT_EQ(writer.error(), (FileError{FileFault::System, EFBIG}));
    EXPECT_FALSE(writer.close());
}

// Reopening must not swallow the failed close of the file before: the open fails with its reason.
TEST_F(FileWriterSizeLimit, ReopeningReportsAFailedCloseAndOpensNothing) {
    FileWriter writer;
    ASSERT_TRUE(writer.open(wide("limited.bin"), u"wb"));
    EXPECT_TRUE(writer.seek(static_cast<std::int64_t>(kLimit), 0));
    EXPECT_TRUE(writer.write("x", 1));
    // This open first closes limited.bin, whose buffered byte fails to flush. The open returns
    // false with that EFBIG, leaves nothing open and never creates next.bin.
    EXPECT_FALSE(writer.open(wide("next.bin"), u"wb"));
    EXPECT_EQ(writer.error(), (FileError{FileFault::System, EFBIG}));
    EXPECT_FALSE(writer.isOpen());
    EXPECT_FALSE(std::filesystem::exists(at("next.bin")));
    ASSERT_TRUE(writer.open(wide("next.bin"), u"wb"));
    // A successful open clears the error left by the failed close.
    EXPECT_EQ(writer.error(), FileError{});
    EXPECT_TRUE(writer.close());
}

// A fixture that puts the user's language back: the reasons must not follow it.
class FileErrorReason : public testing::Test {
protected:
    // Puts the "C" locale back after the test has switched to the user's locale.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(FileErrorReason, IsTheSystemsEnglishDescriptionInLowerCase) {
    const std::pair<int, std::string> cases[] = {
        {ENOSPC, "no space left on device"},  {EACCES, "permission denied"},
        {EROFS, "read-only file system"},     {EDQUOT, "disk quota exceeded"},
        {EIO, "input/output error"},          {EFBIG, "file too large"},
        {ENAMETOOLONG, "file name too long"}, {99999, "file error 99999"},
    };
    // Any installed translation would show here; the texts stay English whatever is set.
    std::setlocale(LC_ALL, "");
    // 99999 matches no known errno and falls back to "file error " followed by the number.
    for (const auto& [error, reason] : cases) {
        EXPECT_EQ(reasonText(FileError{FileFault::System, error}), reason) << error;
    }
}

}  // namespace
