/*
 * Tests the resume rules as pure functions over a DownItem or a described response. It covers
 * checkResume against a real file in a temporary folder, resumeIsComplete, openMode, judgeBody's
 * choice of where a response body is written, and checkpointDue's test of when a checkpoint is
 * due. Each table row names one case and its expected outcome.
 */
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "component/DownItem.h"
#include "component/Resume.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"

namespace {

using vantrel::test::TempDir;

// ---- the resume check against the disk ----

enum class OnDisk { Nothing, File, Folder };

// A row gives the count to resume from, what is created at the path and with how many bytes,
// whether the path is left empty, and the count expected after checkResume.
struct CheckCase {
    const char* name;
    std::int64_t lenLoc;
    OnDisk onDisk;
    std::size_t fileBytes;
    bool emptyPath;
    std::int64_t expected;
    // Without a whole length no answer can show that a part continues the same file.
    std::int64_t lenSvr = 777777;
    bool pathIsNew = false;  // nothing was at the path when the entry was added
};

class ResumeCheck : public testing::TestWithParam<CheckCase> {};

// The rows keep lenLoc only when the path names a regular file at least that long, lenLoc is
// positive, the length is known, and the path was not new when the entry was added. In any other
// case lenLoc becomes 0, and lenSvr is never changed.
TEST_P(ResumeCheck, KeepsLenLocOnlyWhenTheFileHoldsThatMuch) {
    const CheckCase& c = GetParam();
    const TempDir dir;
    const std::string path = dir.file("part.bin");
    if (c.onDisk == OnDisk::File) {
        ASSERT_TRUE(vantrel::test::writeFile(path, std::string(c.fileBytes, 'x')));
    } else if (c.onDisk == OnDisk::Folder) {
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    }
    DownItem file;
    file.pathLoc = c.emptyPath ? u"" : dir.u16file("part.bin");
    file.lenLoc = c.lenLoc;
    file.lenSvr = c.lenSvr;
    file.pathIsNew = c.pathIsNew;
    checkResume(file);
    EXPECT_EQ(file.lenLoc, c.expected);
    EXPECT_EQ(file.lenSvr, c.lenSvr) << "the length is not the check's business";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResumeCheck,
    testing::Values(CheckCase{"Longer", 500000, OnDisk::File, 600000, false, 500000},
                    CheckCase{"UnknownLength", 500000, OnDisk::File, 600000, false, 0, 0},
                    CheckCase{"Equal", 500000, OnDisk::File, 500000, false, 500000},
                    CheckCase{"Shorter", 500000, OnDisk::File, 400000, false, 0},
                    CheckCase{"Missing", 500000, OnDisk::Nothing, 0, false, 0},
                    CheckCase{"EmptyPath", 500000, OnDisk::Nothing, 0, true, 0},
                    CheckCase{"AFolderIsNoFile", 1, OnDisk::Folder, 0, false, 0},
                    CheckCase{"Negative", -5, OnDisk::File, 600000, false, 0},
                    CheckCase{"Zero", 0, OnDisk::File, 600000, false, 0},
                    CheckCase{"AFileThatAppearedAfterTheEntryWasAdded", 500000, OnDisk::File,
                              600000, false, 0, 777777, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// An entry is complete only when the count equals a nonzero length, so 0 of 0 is not complete.
TEST(ResumeComplete, OnlyWhenAKnownLengthIsReached) {
    DownItem file;
    file.lenLoc = 3000;
    file.lenSvr = 3000;
    EXPECT_TRUE(resumeIsComplete(file));
    file.lenSvr = 3001;
    EXPECT_FALSE(resumeIsComplete(file));
    file.lenLoc = 0;
    file.lenSvr = 0;
    EXPECT_FALSE(resumeIsComplete(file)) << "an empty file is fetched to learn its length";
}

// A count of zero or below opens the file for a new write that truncates it. A positive count
// opens it for reading and update, so the bytes already there stay.
TEST(OpenMode, CreatesAnewAtZeroAndKeepsTheBytesWhenResuming) {
    EXPECT_EQ(openMode(0), u"wb");
    EXPECT_EQ(openMode(-1), u"wb");
    EXPECT_EQ(openMode(1), u"rb+");
}

// ---- where a response body goes ----

struct BodyCase {
    const char* name;
    ResponseStart response;  // requested, status, rangeFirst, rangeTotal, knownLength
    BodyStart expected;
};

class JudgeBody : public testing::TestWithParam<BodyCase> {};

TEST_P(JudgeBody, WritesOnlyWhereTheBodyBelongs) {
    const BodyCase& c = GetParam();
    EXPECT_EQ(judgeBody(c.response), c.expected);
}

// The fields are the requested offset, the status, the first byte of the range, its total and the
// length known before. A 206 is accepted only when its range starts at the requested offset and
// its total matches a nonzero known length; an unknown length of 0 takes any total. A 200 to a
// ranged request restarts from byte zero. A 206 with no range, another start, or sent to a request
// from zero is refused, and a total that differs from the known length marks the file as changed.
INSTANTIATE_TEST_SUITE_P(
    Cases, JudgeBody,
    testing::Values(
        BodyCase{"Fresh200", {0, 200, std::nullopt, 0, 0}, BodyStart::AtResume},
        BodyCase{"Resumed206", {500, 206, 500, 1000, 1000}, BodyStart::AtResume},
        BodyCase{"Resumed206OfAnUnknownLength", {500, 206, 500, 1000, 0}, BodyStart::AtResume},
        BodyCase{"WholeBodyToARange", {500, 200, std::nullopt, 0, 1000}, BodyStart::FromZero},
        BodyCase{"RangeOneLater", {500, 206, 501, 1000, 1000}, BodyStart::Refused},
        BodyCase{"RangeEarlier", {500, 206, 0, 1000, 1000}, BodyStart::Refused},
        BodyCase{"PartialWithoutRange", {500, 206, std::nullopt, 0, 1000}, BodyStart::Refused},
        // A part is not the file: a request for all of it must not take one.
        BodyCase{"PartToARequestForTheWhole", {0, 206, 0, 9000, 0}, BodyStart::Refused},
        // Another total means another file: its rest must not be joined to the old bytes.
        BodyCase{"TheFileGrew", {500, 206, 500, 1001, 1000}, BodyStart::Changed},
        BodyCase{"TheFileShrank", {500, 206, 500, 999, 1000}, BodyStart::Changed},
        BodyCase{"OtherStatus", {0, 204, std::nullopt, 0, 0}, BodyStart::Refused}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- the checkpoint rule ----

struct PartCase {
    std::int64_t count;
    std::int64_t mark;
    std::int32_t interval;
    bool due;
};

class CheckpointDue : public testing::TestWithParam<PartCase> {};

// Every row fits count - mark >= interval. For example, 1048575 after 0 falls one byte short of
// 1048576, while 2105344 after 0 is due at once. An interval of zero or below is due even with
// nothing new, as 1 after 1 shows.
TEST_P(CheckpointDue, ComesOnceTheIntervalIsReached) {
    const PartCase& c = GetParam();
    EXPECT_EQ(checkpointDue(c.count, c.mark, c.interval), c.due)
        << c.count << " after " << c.mark << " every " << c.interval;
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckpointDue,
                         testing::Values(PartCase{1048575, 0, 1048576, false},
                                         PartCase{1048576, 0, 1048576, true},
                                         PartCase{1056768, 0, 1048576, true},
                                         PartCase{2097151, 1048576, 1048576, false},
                                         // A resume from far along: due on the first block.
                                         PartCase{2105344, 0, 1048576, true},
                                         PartCase{1, 1, 0, true}, PartCase{5, 5, -3, true}));

}  // namespace
