#include "support/FileWriter.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/Utf.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"

namespace {

using Korbex::IO::fileSize;
using Korbex::IO::FileWriter;

constexpr std::int64_t kGiB = std::int64_t{1} << 30;

class FileWriterTest : public testing::Test {
protected:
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
        return writer.write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }

    vantrel::test::TempDir dir_;
};

TEST_F(FileWriterTest, OpenCreatesEveryMissingFolder) {
    FileWriter writer;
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
    EXPECT_FALSE(writer.cutAt(0));
    ASSERT_TRUE(writer.open(wide("f.bin"), u"rb+"));
    EXPECT_TRUE(write(writer, "ab"));
    EXPECT_TRUE(writer.cutAt(4));
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(read("f.bin"), "ab23");
}

struct FailedOpenCase {
    const char* name;
    std::string path;
    std::u16string mode;
};

class FileWriterFailedOpen : public FileWriterTest,
                             public testing::WithParamInterface<FailedOpenCase> {};

TEST_P(FileWriterFailedOpen, LeavesTheWriterClosed) {
    put("file", "x");
    std::filesystem::create_directory(at("folder"));
    FileWriter writer;
    EXPECT_FALSE(writer.open(wide(GetParam().path), GetParam().mode));
    EXPECT_FALSE(writer.isOpen());
    EXPECT_FALSE(write(writer, "x"));
    EXPECT_FALSE(writer.seek(0, 0));
    EXPECT_FALSE(writer.flush());
    EXPECT_FALSE(writer.close());
    EXPECT_EQ(read("file"), "x");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileWriterFailedOpen,
    testing::Values(FailedOpenCase{"MissingFileForResume", "missing.bin", u"rb+"},
                    FailedOpenCase{"Folder", "folder", u"wb"},
                    FailedOpenCase{"FileInTheWayOfAFolder", "file/sub/a.bin", u"wb"},
                    FailedOpenCase{"EmptyMode", "new.bin", u""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(FileWriterTest, OpenRefusesPathsTheFileSystemWouldCut) {
    FileWriter writer;
    EXPECT_FALSE(writer.open(u"", u"wb"));
    EXPECT_FALSE(writer.open(wide("a") + std::u16string(1, u'\0') + u"b", u"wb"));
    EXPECT_FALSE(std::filesystem::exists(at("a")));
}

TEST_F(FileWriterTest, WriteWithoutBytesFailsAndChangesNothing) {
    FileWriter writer;
    ASSERT_TRUE(writer.open(wide("f.bin"), u"wb"));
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
    EXPECT_TRUE(writer.seek(6, 0));
    EXPECT_TRUE(write(writer, "cd"));
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(read("f.bin"), std::string("ab\0\0\0\0cd", 8));
}

TEST_F(FileWriterTest, SeekRejectsUnknownOriginsAndNegativePositions) {
    FileWriter writer;
    ASSERT_TRUE(writer.open(wide("f.bin"), u"wb"));
    EXPECT_FALSE(writer.seek(0, 3));
    EXPECT_FALSE(writer.seek(0, -1));
    EXPECT_FALSE(writer.seek(-1, 0));
    EXPECT_TRUE(write(writer, "a"));
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(read("f.bin"), "a");
}

TEST_F(FileWriterTest, SecondCloseFails) {
    FileWriter writer;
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
    EXPECT_EQ(read("f.bin"), "buffered");
    EXPECT_TRUE(writer.close());
}

TEST_F(FileWriterTest, PositionsBeyondFourGiBWork) {
    FileWriter writer;
    ASSERT_TRUE(writer.open(wide("big.bin"), u"wb"));
    EXPECT_TRUE(writer.seek(4 * kGiB, 0));
    EXPECT_TRUE(writer.seek(kGiB, 1));
    EXPECT_TRUE(write(writer, "xy"));
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(fileSize(wide("big.bin")), 5 * kGiB + 2);

    ASSERT_TRUE(writer.open(wide("big.bin"), u"rb+"));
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
    put("five.txt", "a\r\nb\n");
    std::filesystem::create_directory(at("folder"));
    EXPECT_EQ(fileSize(wide("five.txt")), 5);
    EXPECT_EQ(fileSize(wide("missing")), 0);
    EXPECT_EQ(fileSize(wide("folder")), 0);
    EXPECT_EQ(fileSize(u""), 0);
}

// /dev/full takes no byte: every write that reaches it fails with "no space left".
TEST(FileWriterDiskFull, FailedWritesAndFlushesAreReported) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    FileWriter writer;
    ASSERT_TRUE(writer.open(u"/dev/full", u"wb"));
    EXPECT_TRUE(writer.write("abc", 3)) << "small writes only fill the buffer";
    EXPECT_FALSE(writer.flush());
    const std::string block(2 * 1024 * 1024, 'x');
    EXPECT_FALSE(writer.write(block.data(), static_cast<std::int32_t>(block.size())));
    EXPECT_FALSE(writer.close());
    EXPECT_FALSE(writer.isOpen());
}

// A file-size limit lets part of a block in: the write must still be reported as failed.
class FileWriterSizeLimit : public FileWriterTest {
protected:
    void SetUp() override {
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = kLimit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    void TearDown() override {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

    static constexpr rlim_t kLimit = 1024 * 1024 + 100;
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

TEST_F(FileWriterSizeLimit, ShortWriteIsAFailure) {
    FileWriter writer;
    ASSERT_TRUE(writer.open(wide("limited.bin"), u"wb"));
    const std::string block(3 * 1024 * 1024, 'x');
    EXPECT_FALSE(writer.write(block.data(), static_cast<std::int32_t>(block.size())));
    writer.close();
    EXPECT_LE(fileSize(wide("limited.bin")), static_cast<std::int64_t>(kLimit));
}

TEST_F(FileWriterSizeLimit, FailedFlushIsReported) {
    FileWriter writer;
    ASSERT_TRUE(writer.open(wide("limited.bin"), u"wb"));
    EXPECT_TRUE(writer.seek(static_cast<std::int64_t>(kLimit), 0));
    EXPECT_TRUE(writer.write("x", 1));
    EXPECT_FALSE(writer.flush());
    EXPECT_FALSE(writer.close());
}

}  // namespace
