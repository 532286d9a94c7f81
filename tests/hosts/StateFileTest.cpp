/*
 * Exercises StateFile, which keeps resume figures per download address in a state file with a lock
 * file and a journal beside it. Changes made with set are written by save, which appends them to
 * the journal under the lock, or by compact, which rewrites the whole state file and empties the
 * journal; load reads both back. The tests cover round trips, dropping records of vanished files,
 * torn or foreign content, a held lock, concurrent writers, file permissions and failed writes.
 */
#include "hosts/get/StateFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"

namespace {

using vantrel::test::readFile;
using vantrel::test::TempDir;
using vantrel::test::writeFile;

class StateFileTest : public ::testing::Test {
protected:
    // Lists every name in the temporary folder, to check which files a run leaves behind.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            found.insert(entry.path().filename().string());
        }
        return found;
    }
    static std::string lockName() { return std::string(StateFile::kFileName) + ".lock"; }
    static std::string journalName() { return std::string(StateFile::kFileName) + ".journal"; }
    // The figures for `url` as a fresh load finds them on disk.
    std::optional<ResumeFigures> onDisk(const std::string& url) const {
        StateFile state(path);
        std::string error;
        EXPECT_TRUE(state.load(error)) << error;
        const ResumeFigures* figures = state.find(url);
        return figures == nullptr ? std::nullopt : std::optional<ResumeFigures>(*figures);
    }

    TempDir dir;
    // Declared after dir, so the folder already exists when this path is built from it.
    std::string path = dir.file(StateFile::kFileName);
};

TEST_F(StateFileTest, AMissingFileIsAnEmptyState) {
    StateFile state(path);
    std::string error;
    EXPECT_TRUE(state.load(error)) << error;
    EXPECT_EQ(state.find("http://h/a"), nullptr);
}

TEST_F(StateFileTest, KeepsFiguresPerAddressAcrossASaveAndALoad) {
    // The brace lists give the local path, local length, server length and completeness first; the
    // other fields are set by name so that the round trip covers every kind of value.
    ResumeFigures a{dir.file("a (1).bin"), 1048576, 3000000, false, dir.file("a.bin"), 0};
    a.validator = "\"v1\"";
    a.file = FileIdentity{1048576, 1793782177123456789, 2049, 131};
    a.closed = true;
    a.replacing = FileIdentity{3000000, 1793782100000000000, 2049, 77};
    // b has a non-ASCII file name and is already complete.
    const ResumeFigures b{dir.file("中文.bin"), 500, 500, true, {}, 1793782177123456789};
    StateFile written(path);
    written.set("http://h/a", a);
    written.set("http://h/b?x=1", b);
    std::string error;
    ASSERT_TRUE(written.save(error)) << error;

    StateFile read(path);
    ASSERT_TRUE(read.load(error)) << error;
    ASSERT_NE(read.find("http://h/a"), nullptr);
    EXPECT_EQ(*read.find("http://h/a"), a);
    ASSERT_NE(read.find("http://h/b?x=1"), nullptr);
    EXPECT_EQ(*read.find("http://h/b?x=1"), b);
}

TEST_F(StateFileTest, DropsTheRecordsOfFilesThatAreGoneAndKeepsTheRest) {
    // kept.bin and part.bin exist and gone.bin and moved.bin do not; whether a record was complete
    // plays no part in its being dropped.
    ASSERT_TRUE(writeFile(dir.file("kept.bin"), "whole"));
    ASSERT_TRUE(writeFile(dir.file("part.bin"), "pa"));
    StateFile written(path);
    written.set("http://h/kept", ResumeFigures{dir.file("kept.bin"), 5, 5, true, {}, 0});
    written.set("http://h/part", ResumeFigures{dir.file("part.bin"), 2, 9, false, {}, 0});
    written.set("http://h/gone", ResumeFigures{dir.file("gone.bin"), 5, 5, true, {}, 0});
    written.set("http://h/moved", ResumeFigures{dir.file("moved.bin"), 1, 9, false, {}, 0});
    std::string error;
    ASSERT_TRUE(written.save(error)) << error;

    StateFile state(path);
    ASSERT_TRUE(state.load(error)) << error;
    // dropGone returns the addresses it removed, and find stops returning those records at once.
    EXPECT_EQ(state.dropGone(), (std::vector<std::string>{"http://h/gone", "http://h/moved"}));
    EXPECT_EQ(state.find("http://h/gone"), nullptr);
    EXPECT_TRUE(state.unsaved()) << "a drop alone is worth a save";
    ASSERT_TRUE(state.save(error)) << error;
    EXPECT_FALSE(onDisk("http://h/gone"));
    EXPECT_FALSE(onDisk("http://h/moved"));
    EXPECT_TRUE(onDisk("http://h/kept"));
    EXPECT_TRUE(onDisk("http://h/part"));
    EXPECT_TRUE(state.dropGone().empty());
}

TEST_F(StateFileTest, CompactingReplacesTheFileWholeEmptiesTheJournalAndLeavesNoTemporaryFile) {
    StateFile state(path);
    std::string error;
    state.set("http://h/a", ResumeFigures{"p", 1, 2, false, {}, 0});
    ASSERT_TRUE(state.save(error)) << error;
    // The second set changes the record, so compact has something new to write over the saved
    // file.
    state.set("http://h/a", ResumeFigures{"p", 2, 2, true, {}, 0});
    ASSERT_TRUE(state.compact(error)) << error;

    EXPECT_EQ(names(), (std::set<std::string>{StateFile::kFileName, lockName(), journalName()}));
    EXPECT_EQ(readFile(path + ".journal"), "");
    StateFile read(path);
    ASSERT_TRUE(read.load(error));
    EXPECT_TRUE(read.find("http://h/a")->complete);
}

// A run killed while it appended leaves a torn last line: the lines before it still count, and
// the next run's lines after it too.
TEST_F(StateFileTest, ATornLineOfTheJournalIsSkipped) {
    StateFile first(path);
    std::string error;
    first.set("http://h/a", ResumeFigures{"a", 1, 9, false, {}, 0});
    ASSERT_TRUE(first.save(error)) << error;
    // Appends half a record ending in a newline, as a run killed in mid-write would leave it.
    ASSERT_TRUE(writeFile(path + ".journal",
                          readFile(path + ".journal") + "{\"url\":\"http://h/a\",\"rec\n"));
    StateFile second(path);
    ASSERT_TRUE(second.load(error)) << error;
    // The torn line neither fails the load nor overwrites the earlier record's length of 1.
    EXPECT_EQ(second.find("http://h/a")->lenLoc, 1);
    second.set("http://h/b", ResumeFigures{"b", 2, 9, false, {}, 0});
    ASSERT_TRUE(second.save(error)) << error;
    EXPECT_TRUE(onDisk("http://h/a"));
    EXPECT_TRUE(onDisk("http://h/b"));
}

// A run stopped (Ctrl-Z) while it holds the lock must not hang the others without a word: the
// saves of a running get leave their changes for later, the end of the run says that it waits.
TEST_F(StateFileTest, AHeldLockDelaysTheSavesAndItsWaitAtTheEndIsToldAndEndsWhenGivenUp) {
    platform::UniqueFd held;
    // The lock is taken outside any StateFile and kept until held is reset.
    ASSERT_EQ(platform::lockFile(path + ".lock", held), 0);
    StateFile state(path);
    int told = 0;
    // The first callback counts how often a wait is announced; the second one answering true makes
    // the wait give up.
    state.onLockWait([&told] { ++told; }, [] { return true; });
    state.set("http://h/a", ResumeFigures{"a", 1, 9, false, {}, 0});
    std::string error;
    // A save that finds the lock taken still reports success but keeps its changes pending, and
    // announces no wait.
    EXPECT_TRUE(state.save(error)) << error;
    EXPECT_TRUE(state.unsaved()) << "the changes wait for the next save";
    EXPECT_EQ(told, 0);
    // compact, unlike save, waits for the lock: it announces the wait once and then fails with the
    // give-up message.
    EXPECT_FALSE(state.compact(error));
    EXPECT_NE(error.find("stopped while waiting"), std::string::npos) << error;
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(state.unsaved());

    held.reset();
    // Once the lock is free, the pending changes are written.
    EXPECT_TRUE(state.save(error)) << error;
    EXPECT_FALSE(state.unsaved());
    EXPECT_TRUE(onDisk("http://h/a"));
}

TEST_F(StateFileTest, WritesNothingWhenNothingChanged) {
    StateFile state(path);
    std::string error;
    state.set("http://h/a", ResumeFigures{"p", 1, 2, false, {}, 0});
    ASSERT_TRUE(state.save(error));
    // Changed behind the state's back: an unchanged save must leave it alone.
    ASSERT_TRUE(writeFile(path, "{\"files\":{}}"));
    // Setting figures equal to the stored ones leaves nothing unsaved, so the next save writes
    // nothing.
    state.set("http://h/a", ResumeFigures{"p", 1, 2, false, {}, 0});
    ASSERT_TRUE(state.save(error));
    EXPECT_EQ(readFile(path), "{\"files\":{}}");
}

TEST_F(StateFileTest, AFileThatIsNoStateIsReportedAndReplacedWhenCompacted) {
    // Plain text, a JSON array and an object whose files member is not an object are all rejected.
    for (const char* text : {"not json", "[1,2]", "{\"files\":3}"}) {
        ASSERT_TRUE(writeFile(path, text));
        StateFile state(path);
        std::string error;
        EXPECT_FALSE(state.load(error)) << text;
        EXPECT_NE(error.find("not a state file"), std::string::npos) << error;
        state.set("http://h/a", ResumeFigures{"p", 1, 2, false, {}, 0});
        // compact does not need a successful load: it writes the state held in memory over the
        // rejected file.
        EXPECT_TRUE(state.compact(error)) << error;
        EXPECT_TRUE(state.load(error)) << error;
        EXPECT_NE(state.find("http://h/a"), nullptr);
    }
}

TEST_F(StateFileTest, SkipsRecordsOfTheWrongShape) {
    // Only the first record is well formed: a length given as text, a negative length, a missing
    // path and an array in place of an object each get their record skipped without failing the
    // load.
    ASSERT_TRUE(writeFile(path, R"({"files":{
        "http://h/good": {"pathLoc":"p","lenLoc":1,"lenSvr":2},
        "http://h/text": {"pathLoc":"p","lenLoc":"1","lenSvr":2},
        "http://h/negative": {"pathLoc":"p","lenLoc":-1,"lenSvr":2},
        "http://h/nopath": {"lenLoc":1,"lenSvr":2},
        "http://h/array": [1]}})"));
    StateFile state(path);
    std::string error;
    ASSERT_TRUE(state.load(error)) << error;
    EXPECT_NE(state.find("http://h/good"), nullptr);
    // A record with no complete member loads as not complete.
    EXPECT_FALSE(state.find("http://h/good")->complete);
    for (const char* url :
         {"http://h/text", "http://h/negative", "http://h/nopath", "http://h/array"}) {
        EXPECT_EQ(state.find(url), nullptr) << url;
    }
}

TEST_F(StateFileTest, ReportsAFolderThatCannotBeWritten) {
    // The state file lies in a folder that does not exist, so save cannot create anything there.
    StateFile state(dir.file("missing/folder/") + StateFile::kFileName);
    state.set("http://h/a", ResumeFigures{"p", 1, 2, false, {}, 0});
    std::string error;
    EXPECT_FALSE(state.save(error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

// Two runs in one folder, each with its own file: neither may erase the other's records.
TEST_F(StateFileTest, InterleavedRunsKeepEachOthersRecords) {
    // Both instances load before either saves, so each holds a stale view of the other's records
    // when it writes.
    StateFile first(path);
    StateFile second(path);
    std::string error;
    ASSERT_TRUE(first.load(error));
    ASSERT_TRUE(second.load(error));
    const ResumeFigures a{"a", 10, 100, false, {}, 0};
    const ResumeFigures b{"b", 20, 200, false, {}, 0};
    first.set("http://h/a", a);
    ASSERT_TRUE(first.save(error)) << error;
    second.set("http://h/b", b);
    ASSERT_TRUE(second.save(error)) << error;
    const ResumeFigures aDone{"a", 100, 100, true, {}, 0};
    // The record updated by first must win, while b, written by second in between, survives.
    first.set("http://h/a", aDone);
    ASSERT_TRUE(first.save(error)) << error;

    EXPECT_EQ(onDisk("http://h/a"), aDone);
    EXPECT_EQ(onDisk("http://h/b"), b);
}

// Savers racing on one folder: the lock keeps each run's lines whole.
TEST_F(StateFileTest, ConcurrentSaversKeepEveryRecord) {
    constexpr int kRuns = 4;
    constexpr int kRecordsEach = 20;
    // The latch releases all threads at once so that their saves overlap as much as possible.
    std::latch start(kRuns);
    std::vector<std::thread> runs;
    for (int run = 0; run < kRuns; ++run) {
        runs.emplace_back([&, run] {
            StateFile state(path);
            std::string error;
            start.arrive_and_wait();
            for (int i = 0; i < kRecordsEach; ++i) {
                const std::string url = "http://h/" + std::to_string(run) + "/" + std::to_string(i);
                // Each save follows a single set, so every record is written while other threads
                // are saving too.
                state.set(url, ResumeFigures{url, i, kRecordsEach, false, {}, 0});
                EXPECT_TRUE(state.save(error)) << error;
            }
        });
    }
    for (std::thread& run : runs) {
        run.join();
    }
    // Every record from every thread must be readable afterwards with its exact figures.
    for (int run = 0; run < kRuns; ++run) {
        for (int i = 0; i < kRecordsEach; ++i) {
            const std::string url = "http://h/" + std::to_string(run) + "/" + std::to_string(i);
            EXPECT_EQ(onDisk(url), (ResumeFigures{url, i, kRecordsEach, false, {}, 0})) << url;
        }
    }
}

// The addresses may carry credentials: only the user reads the state, also when a file of an
// older version or a leftover temporary file was readable by others.
TEST_F(StateFileTest, TheStateIsReadableByItsOwnerAlone) {
    ASSERT_TRUE(writeFile(path, R"({"files":{}})"));
    ASSERT_TRUE(writeFile(path + ".tmp", ""));
    // Both files are first made readable by others, as an older run may have left them.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::chmod((path + ".tmp").c_str(), 0644), 0);
    const auto mode = [](const std::string& file) {
        struct stat info {};
        EXPECT_EQ(::stat(file.c_str(), &info), 0);
        return info.st_mode & 0777;
    };
    StateFile state(path);
    std::string error;
    ASSERT_TRUE(state.load(error)) << error;
    EXPECT_EQ(mode(path), 0600U) << "a run that only reads the state leaves it private too";
    // Loosened again so that the last check shows compact itself restores owner-only access.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    state.set("https://user:secret@h/a", ResumeFigures{"a", 1, 2, false, {}, 0});
    ASSERT_TRUE(state.save(error)) << error;
    EXPECT_EQ(mode(path + ".journal"), 0600U);
    ASSERT_TRUE(state.compact(error)) << error;
    EXPECT_EQ(mode(path), 0600U);
}

// A run that died while writing leaves its temporary file: the state stays whole and the next
// save goes through.
TEST_F(StateFileTest, ATemporaryFileLeftByACrashNeverCorruptsTheState) {
    const ResumeFigures a{"a", 10, 100, false, {}, 0};
    {
        StateFile state(path);
        std::string error;
        state.set("http://h/a", a);
        ASSERT_TRUE(state.save(error)) << error;
    }
    // Writes half a state file under the temporary name, as a crashed writer would leave it; a
    // fresh load ignores it.
    ASSERT_TRUE(writeFile(path + ".tmp", "{\"files\":{\"http://h/a\":{\"pathLoc\""));
    EXPECT_EQ(onDisk("http://h/a"), a);

    StateFile state(path);
    std::string error;
    ASSERT_TRUE(state.load(error)) << error;
    state.set("http://h/b", ResumeFigures{"b", 1, 2, false, {}, 0});
    // compact must overwrite or remove the leftover: afterwards only the three regular names
    // remain.
    ASSERT_TRUE(state.compact(error)) << error;
    EXPECT_EQ(onDisk("http://h/a"), a);
    EXPECT_NE(onDisk("http://h/b"), std::nullopt);
    EXPECT_EQ(names(), (std::set<std::string>{StateFile::kFileName, lockName(), journalName()}));
}

// A finished file must stay recorded as complete even when one save failed on the way.
TEST_F(StateFileTest, AFailedSaveKeepsItsChangesForTheNextSave) {
    StateFile state(path);
    std::string error;
    const ResumeFigures done{"a", 100, 100, true, {}, 0};
    state.set("http://h/a", done);
    // A folder where the journal goes makes the write fail.
    std::filesystem::create_directory(path + ".journal");
    // The failed save reports the write error but keeps the change pending.
    EXPECT_FALSE(state.save(error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_TRUE(state.unsaved());

    std::filesystem::remove(path + ".journal");
    // The retried save writes the complete record that the failed one could not.
    ASSERT_TRUE(state.save(error)) << error;
    EXPECT_FALSE(state.unsaved());
    EXPECT_EQ(onDisk("http://h/a"), done);
}

TEST_F(StateFileTest, AFifoInPlaceOfTheStateIsNoStateAndDoesNotHang) {
    // Opening a FIFO for reading normally blocks until a writer appears; here load returns false
    // instead of waiting.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    StateFile state(path);
    std::string error;
    EXPECT_FALSE(state.load(error));
    EXPECT_EQ(state.find("http://h/a"), nullptr);
}

}  // namespace
