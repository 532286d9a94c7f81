// A resume writes only into the partial file its download left: checked on the opened file, after
// the server answered, so that a file written over or put in its place meanwhile keeps its bytes.
#include "component/DownloadTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "component/DownItem.h"
#include "component/Validator.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"

namespace {

using vantrel::test::readFile;
using vantrel::test::TempDir;
using vantrel::test::writeFile;

constexpr std::int64_t kPart = 1000;

// Public: the cases of the table reach into it.
class DownloadTargetResume : public ::testing::Test {
public:
    void SetUp() override {
        file.pathLoc = dir.u16file("part.bin");
        file.lenSvr = 5000;
        ASSERT_TRUE(writeFile(path, ""));
        if (!keepValidator(file.pathLoc, "probe")) {
            GTEST_SKIP() << "no extended attributes in the temporary folder";
        }
        leavePartial();
    }

    // A partial file written as a run writes it, and left unfinished.
    void leavePartial() {
        std::remove(path.c_str());
        file.lenLoc = 0;
        Korbex::IO::FileWriter writer;
        DownloadTarget target(writer, dir.u16path());
        ASSERT_TRUE(target.open(file, false, ResumeExpectation{}));
        target.keepMarks(file, "\"v1\"");
        const std::string bytes(kPart, 'd');
        ASSERT_TRUE(target.write(file, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
        ASSERT_TRUE(target.close(file, false, 0));
        ASSERT_EQ(file.lenLoc, kPart);
    }

    // What a request sent now expects of the file.
    ResumeExpectation expectation() const {
        return ResumeExpectation{readValidator(file.pathLoc), identityOf(path)->inode};
    }

    // Opens the file as a resume's body does; the reason when refused.
    std::string resume(const ResumeExpectation& expected) {
        Korbex::IO::FileWriter writer;
        DownloadTarget target(writer, dir.u16path());
        if (!target.open(file, false, expected)) {
            return target.faultText();
        }
        target.close(file, false, 0);
        return "";
    }

    TempDir dir;
    std::string path = dir.file("part.bin");
    DownItem file;
};

// A time that no write of the test's own can share with the file's last one.
void setOldTime(const std::string& path) {
    const timespec times[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(DownloadTargetResume, OpensOnlyThePartialFileItsDownloadLeft) {
    struct Case {
        const char* name;
        // Done between the request and its body; returns what the file must hold after.
        std::function<std::string(DownloadTargetResume&, ResumeExpectation&)> meanwhile;
        const char* refusal;  // empty: resumed
    };
    const Case cases[] = {
        {"untouched", [](auto& t, auto&) { return readFile(t.path); }, ""},
        {"written over in place",
         [](auto& t, auto&) {
             const std::string mine(kPart, 'u');
             EXPECT_TRUE(writeFile(t.path, mine));
             setOldTime(t.path);
             return mine;
         },
         "the file at pathLoc was changed since the download left it"},
        {"replaced after the request",
         [](auto& t, auto&) {
             const std::string mine = "the user's notes";
             EXPECT_TRUE(writeFile(t.path + ".new", mine));
             EXPECT_EQ(std::rename((t.path + ".new").c_str(), t.path.c_str()), 0);
             return mine;
         },
         "the file at pathLoc was replaced while the request was under way"},
        {"another version's bytes since the request",
         [](auto& t, auto& expected) {
             expected.validator = "\"v0\"";
             return readFile(t.path);
         },
         "the file at pathLoc was replaced while the request was under way"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResumeExpectation expected = expectation();
        const std::string held = c.meanwhile(*this, expected);
        EXPECT_EQ(resume(expected), c.refusal);
        EXPECT_EQ(readFile(path), held) << "nothing is written into a refused file";
        leavePartial();
    }
}

// A page that starts its file over from zero gives up only the bytes its download left.
TEST_F(DownloadTargetResume, AStartFromZeroEmptiesOnlyTheDownloadsOwnFile) {
    struct Case {
        bool writtenOver;
        const char* refusal;
        std::size_t lengthAfter;
    };
    const Case cases[] = {
        {false, "", 0},
        {true, "the file at pathLoc was changed since the download left it", kPart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writtenOver ? "written over" : "its own");
        if (c.writtenOver) {
            ASSERT_TRUE(writeFile(path, std::string(kPart, 'u')));
            setOldTime(path);
        }
        file.lenLoc = 0;
        EXPECT_EQ(resume(ResumeExpectation{}), c.refusal);
        EXPECT_EQ(readFile(path).size(), c.lengthAfter);
        leavePartial();
    }
}

// A file removed or replaced while its body came is no complete file, whatever reached the disk.
TEST(DownloadTargetEnd, AFileGoneFromItsPathIsNeverComplete) {
    TempDir dir;
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        DownItem file;
        file.pathLoc = dir.u16file("whole.bin");
        Korbex::IO::FileWriter writer;
        DownloadTarget target(writer, dir.u16path());
        ASSERT_TRUE(target.open(file, false, ResumeExpectation{}));
        const std::string bytes(5000, 'b');
        ASSERT_TRUE(target.write(file, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
        ASSERT_EQ(std::remove(dir.file("whole.bin").c_str()), 0);
        if (replaced) {
            ASSERT_TRUE(writeFile(dir.file("whole.bin"), "the user's"));
        }
        EXPECT_FALSE(target.close(file, true, 0));
        EXPECT_EQ(target.faultText(),
                  "the file at pathLoc was removed or replaced while it was written");
        EXPECT_EQ(file.lenLoc, 0);
        EXPECT_TRUE(!replaced || readFile(dir.file("whole.bin")) == "the user's");
        std::remove(dir.file("whole.bin").c_str());
    }
}

// Same length, same modification time put back: only the change time tells the edit.
TEST(FileIdentityTest, AnEditWithItsTimePutBackIsStillTold) {
    TempDir dir;
    const std::string path = dir.file("done.bin");
    ASSERT_TRUE(writeFile(path, "the server's bytes"));
    setOldTime(path);
    const FileIdentity before = *identityOf(path);
    ASSERT_TRUE(writeFile(path, "the user's edit!!!"));
    setOldTime(path);
    // The change time moves with the coarse clock: touched again until its next tick.
    while (identityOf(path)->changedNs == before.changedNs) {
        setOldTime(path);
    }
    const FileIdentity after = *identityOf(path);
    EXPECT_TRUE(stillTheSame(before, after));
    EXPECT_FALSE(untouchedSince(before, after));
    EXPECT_TRUE(untouchedSince(before, before));
}

// A file with no marks at all (another program's) still resumes from a trusted page's figures.
TEST_F(DownloadTargetResume, AFileWithoutMarksResumesAsBefore) {
    ASSERT_EQ(::removexattr(path.c_str(), "user.vantrel.written"), 0);
    ASSERT_TRUE(keepValidator(file.pathLoc, ""));
    EXPECT_EQ(resume(ResumeExpectation{"", identityOf(path)->inode}), "");
}

}  // namespace
