// vantrel-host get: the control played for a person, with its state file for resuming.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "component/Validator.h"
#include "hosts/common/SessionOutcome.h"
#include "hosts/get/StateFile.h"
#include "platform/Files.h"
#include "platform/Utf.h"
#include "tests/e2e/DownloadFileSystem.h"
#include "tests/e2e/HostProcess.h"
#include "tests/e2e/HostRun.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/GeneratedContent.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestServer.h"

namespace vantrel::test {
namespace {

// Fixture: a test server, a temporary download folder wrapped by DownloadFileSystem on the chosen
// file system, and the host processes started by runGet. Members are destroyed in reverse order,
// so the hosts go first, then the disk and the folder, and the server outlives every host that
// talks to it.
class HostGetTest : public ::testing::Test {
protected:
    // The download folder on `fileSystem`.
    explicit HostGetTest(FileSystem fileSystem = FileSystem::Plain) : disk(dir.path(), fileSystem) {}

    void SetUp() override { disk.ready(); }

    // Runs get to its end with `args` after the addresses; returns the exit status.
    int runGet(std::vector<std::string> args, HostProcess*& last) {
        args.insert(args.begin(), "get");
        args.insert(args.end(), {"--folder", dir.path()});
        runs.push_back(std::make_unique<HostProcess>(args));
        last = runs.back().get();
        return last->finish();
    }

    // True when any standard output line contains `part` anywhere; matching a substring lets
    // checks ignore the time stamp that piped output puts before each line.
    static bool saidSomething(const HostProcess& host, const std::string& part) {
        for (const std::string& line : host.output()) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Loads the state file fresh from disk, so it sees what the host last saved. A failed load is
    // reported as a test failure, but the function still returns. With no record for `url`, it
    // returns a record whose path is "(none)" and whose lengths are -1; tests compare against that
    // path to prove a record was dropped.
    ResumeFigures kept(const std::string& url) {
        StateFile state(dir.file(StateFile::kFileName));
        std::string error;
        EXPECT_TRUE(state.load(error)) << error;
        const ResumeFigures* figures = state.find(url);
        return figures != nullptr ? *figures : ResumeFigures{"(none)", -1, -1, false, {}, 0};
    }

    // Runs get with `args` after the addresses and stops it with SIGINT once the state holds a
    // checkpoint.
    void interruptPastACheckpoint(std::vector<std::string> args) {
        args.insert(args.begin(), "get");
        args.insert(args.end(), {"--folder", dir.path(), "--threads", "1"});
        HostProcess host(args);
        stopPastACheckpoint(host);
    }

    TestServer server;
    TempDir dir;
    DownloadFileSystem disk;  // unmounted before the folder goes, after the hosts
    // Every host started by runGet; destroyed first among the members.
    std::vector<std::unique_ptr<HostProcess>> runs;
};

// The cases about resuming, on either file system: where no extended attributes are kept, the
// control's marks and validators are missing, and a rerun must still not go wrong.
class HostGetResumeTest : public HostGetTest, public ::testing::WithParamInterface<FileSystem> {
protected:
    // GetParam() can be called in a value-parameterised test's constructor, so the base mounts the
    // chosen file system before SetUp runs.
    HostGetResumeTest() : HostGetTest(GetParam()) {}
};

// One instance of each resume test per entry of kBothFileSystems, named by fileSystemName, so a
// failure shows which file system it ran on.
INSTANTIATE_TEST_SUITE_P(FileSystems, HostGetResumeTest, ::testing::ValuesIn(kBothFileSystems),
                         [](const auto& test) { return fileSystemName(test.param); });

TEST_P(HostGetResumeTest, AnInterruptedGetResumesWhenRunAgainAndThenKnowsTheFileComplete) {
    // All three runs use this address, so the state file's record for it carries from one run to
    // the next.
    const std::string url = server.url("/file/4000000/big.bin?slow=2");
    // The name drops the query that the address's last segment would carry into it.
    HostProcess first({"get", url, "--folder", dir.path(), "--threads", "1", "--name", "big.bin"});
    stopPastACheckpoint(first);
    EXPECT_TRUE(saidSomething(first, "big.bin: stopped at"));
    const ResumeFigures stopped = kept(url);
    EXPECT_EQ(stopped.pathLoc, dir.file("big.bin"));
    // The stop came past a checkpoint, so the record holds at least 1048576 bytes, but the file is
    // not complete.
    EXPECT_GE(stopped.lenLoc, 1048576);
    EXPECT_EQ(stopped.lenSvr, 4000000);
    EXPECT_FALSE(stopped.complete);
    // Where the file keeps its own record, every byte written counts, also past the checkpoint.
    const std::int64_t resumeAt = GetParam() == FileSystem::Plain
                                      ? static_cast<std::int64_t>(std::filesystem::file_size(stopped.pathLoc))
                                      : stopped.lenLoc;

    HostProcess* second = nullptr;
    ASSERT_EQ(runGet({url, "--name", "big.bin"}, second), 0) << second->errors();
    EXPECT_TRUE(saidSomething(*second, "big.bin: resuming at"));
    // 4000000 / 1048576 = 3.8147, printed as 3.81 MB.
    EXPECT_TRUE(saidSomething(*second, "big.bin: complete, 3.81 MB"));
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    // The last request is the resumed one; its Range starts at resumeAt and is left open to the
    // end.
    EXPECT_EQ(requests.back().headers.at("range"), "bytes=" + std::to_string(resumeAt) + "-");
    // The joined file must equal the server's bytes exactly, so no byte was skipped or written
    // twice at the seam.
    EXPECT_TRUE(readFile(dir.file("big.bin")) == content(0, 4000000));
    const ResumeFigures complete = kept(url);
    EXPECT_NE(complete.modifiedNs, 0) << "the time of a complete file is kept";
    EXPECT_EQ(complete.pathLoc, dir.file("big.bin"));
    EXPECT_EQ(complete.lenLoc, 4000000);
    EXPECT_EQ(complete.lenSvr, 4000000);
    EXPECT_TRUE(complete.complete);

    // Cleared so the check below proves the third run sent no request at all.
    server.clearRequests();
    HostProcess* third = nullptr;
    ASSERT_EQ(runGet({url, "--name", "big.bin"}, third), 0) << third->errors();
    EXPECT_TRUE(saidSomething(*third, "big.bin: already complete"));
    EXPECT_TRUE(server.requests().empty());
}

// Returns 0 when stat fails, so a missing path compares as inode 0.
ino_t inodeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST_P(HostGetResumeTest, ARerunNeverWritesIntoAFilePutInPlaceOfThePartialOne) {
    struct Case {
        const char* how;
        bool inPlace;  // the partial file itself written over (O_TRUNC), its inode kept
        std::string mine;
    };
    // Longer than the part that was on disk, and shorter; bytes other than the server's.
    const Case cases[] = {
        {"a longer file", false, std::string(2000000, 'U')},
        {"a shorter file", false, "my notes"},
        {"a bigger file", false, content(12345, 3200000)},
        {"the partial file written over", true, content(12345, 3200000)},
    };
    const std::string url = server.url("/file/4000000/big.bin?slow=2");
    const std::string path = dir.file("big.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Each case starts from an empty folder, state file included, so one case's record cannot
        // leak into the next.
        for (const auto& left : std::filesystem::directory_iterator(dir.path())) {
            std::filesystem::remove_all(left.path());
        }
        interruptPastACheckpoint({url, "--name", "big.bin"});
        // The partial file's inode, used to tell an in-place overwrite from a replacement.
        const ino_t partial = inodeOf(path);
        // A new file is written beside and moved over the partial one, so that it cannot get the
        // partial file's inode back.
        const std::string written = c.inPlace ? path : dir.file("mine");
        ASSERT_TRUE(writeFile(written, c.mine));
        if (!c.inPlace) {
            std::filesystem::rename(written, path);
        }
        // Guards the setup: a replacement must carry a new inode and an in-place write the old
        // one, or the case would not test what its name says.
        ASSERT_EQ(inodeOf(path) == partial, c.inPlace);
        HostProcess* host = nullptr;
        ASSERT_EQ(runGet({url, "--name", "big.bin"}, host), 0) << host->errors();
        EXPECT_TRUE(saidSomething(*host,
                                  "big.bin: starting over: the file at its path was changed or "
                                  "replaced since the download left it"));
        // The host leaves the user's bytes alone and downloads the whole file to the first free
        // variant.
        EXPECT_TRUE(readFile(path) == c.mine) << "the user's file is left as it is";
        EXPECT_TRUE(readFile(dir.file("big (1).bin")) == content(0, 4000000));
    }
}

// A FIFO or a folder put in place of the partial file is no file to resume into.
TEST_P(HostGetResumeTest, SomethingElseThanAFileInPlaceOfThePartialOneTakesAFreeName) {
    const std::string url = server.url("/file/4000000/big.bin?slow=2");
    const std::string path = dir.file("big.bin");
    // First a FIFO, then a folder, each in a freshly emptied download folder.
    for (const bool fifo : {true, false}) {
        for (const auto& left : std::filesystem::directory_iterator(dir.path())) {
            std::filesystem::remove_all(left.path());
        }
        interruptPastACheckpoint({url, "--name", "big.bin"});
        // Removed first, because mkfifo fails and create_directory returns false when the path
        // already exists.
        std::filesystem::remove(path);
        ASSERT_TRUE(fifo ? ::mkfifo(path.c_str(), 0600) == 0
                         : std::filesystem::create_directory(path));
        HostProcess* host = nullptr;
        ASSERT_EQ(runGet({url, "--name", "big.bin"}, host), 0) << host->errors();
        EXPECT_TRUE(saidSomething(*host,
                                  "big.bin: starting over: the file at its path was changed or "
                                  "replaced since the download left it"))
            << (fifo ? "fifo" : "folder");
        // The download lands whole under the variant name; the FIFO or folder at `path` is not
        // read.
        EXPECT_TRUE(readFile(dir.file("big (1).bin")) == content(0, 4000000));
    }
}

// Another run that holds the state's lock for long (one stopped with Ctrl-Z) is waited for with a
// word, and a Ctrl-C ends the wait.
TEST_F(HostGetTest, AHeldStateLockIsWaitedForWithAWordAndCtrlCEndsTheWait) {
    platform::UniqueFd held;
    // The test holds the lock on the state file's ".lock" path for its whole body, so the host
    // cannot get it.
    ASSERT_EQ(platform::lockFile(dir.file(StateFile::kFileName) + ".lock", held), 0);
    HostProcess host({"get", server.url("/file/3000/a.bin"), "--folder", dir.path()});
    // awaitError blocks until the error output holds this phrase, so the SIGINT below arrives
    // during the wait, not before it.
    ASSERT_TRUE(host.awaitError("waiting for another run that holds")) << host.errors();
    host.signal(SIGINT);
    // The host ends with 128 plus the signal number, the shell's way of reporting an end by
    // signal.
    EXPECT_EQ(host.finish(), 128 + SIGINT);
    EXPECT_NE(host.errors().find("stopped while waiting for"), std::string::npos)
        << host.errors();
    // The file must be whole even though the run was stopped while waiting, so the bytes were
    // written before the wait for the lock.
    EXPECT_TRUE(readFile(dir.file("a.bin")) == content(0, 3000));
}

// Now by the clock that stamps files, once it has ticked past `after`: what is stamped from then
// on is stamped later than `after`.
std::int64_t fileClockAfter(std::int64_t after) {
    // Busy-waits on the coarse real-time clock. That clock advances only in ticks, so a reading
    // equal to `after` repeats until the next tick; the loop returns the first reading strictly
    // greater. With `after` at 0, the first reading is returned.
    timespec now{};
    std::int64_t ns = 0;
    do {
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        // Seconds times 10^9 plus nanoseconds: the same unit as changedNs and pendingSinceNs.
        ns = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    } while (ns <= after);
    return ns;
}

// A run killed after the control made its file and before the state kept its name: the rerun takes
// up that file instead of leaving it beside a second copy; a file there from before the run's
// request is not taken.
TEST_P(HostGetResumeTest, AFileMadeByARunThatDiedBeforeRecordingItIsTakenUp) {
    const std::string url = server.url("/file/300000/orphan.bin");
    const std::string path = dir.file("orphan.bin");
    const std::string second = dir.file("orphan (1).bin");
    // With older false, the pending record is saved first and the file written later; with older
    // true, the user's file exists before the pending time.
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "there before the request" : "made by that run");
        for (const auto& left : std::filesystem::directory_iterator(dir.path())) {
            std::filesystem::remove_all(left.path());
        }
        if (older) {
            ASSERT_TRUE(writeFile(path, "the user's own"));
        }
        StateFile state(dir.file(StateFile::kFileName));
        ResumeFigures pending;
        // When older, the pending time is strictly after the user's file last changed, so that
        // file predates the request.
        pending.pendingSinceNs = fileClockAfter(older ? identityOf(path)->changedNs : 0);
        state.set(url, pending);
        std::string error;
        ASSERT_TRUE(state.save(error)) << error;
        if (!older) {
            // Waits for a tick past the pending time, so the file written next is stamped after
            // it, like a file made by that run.
            fileClockAfter(pending.pendingSinceNs);
            // Only 1000 of the 300000 bytes, like the partial file of a run killed early.
            ASSERT_TRUE(writeFile(path, content(0, 1000)));
        }
        HostProcess* host = nullptr;
        ASSERT_EQ(runGet({url}, host), 0) << host->errors();
        // Only the user's older file pushes the download to the variant name.
        EXPECT_EQ(std::filesystem::exists(second), older);
        EXPECT_TRUE(readFile(older ? second : path) == content(0, 300000));
        EXPECT_TRUE(!older || readFile(path) == "the user's own");
    }
}

TEST_F(HostGetTest, AChunkedFileIsKnownCompleteWhenRunAgain) {
    // A file the server sends chunked; the rerun must still know it complete and not fetch a
    // second copy.
    const std::string url = server.url("/file/100000/chunked.bin?chunked=1");
    HostProcess* first = nullptr;
    ASSERT_EQ(runGet({url, "--name", "chunked.bin"}, first), 0) << first->errors();
    HostProcess* second = nullptr;
    ASSERT_EQ(runGet({url, "--name", "chunked.bin"}, second), 0) << second->errors();
    EXPECT_TRUE(saidSomething(*second, "chunked.bin: already complete"));
    EXPECT_TRUE(readFile(dir.file("chunked.bin")) == content(0, 100000));
    EXPECT_FALSE(std::filesystem::exists(dir.file("chunked (1).bin")));
}

TEST_F(HostGetTest, AFailedAddressGivesANonZeroExitSayingWhichAndWhy) {
    const std::string missing = server.url("/file/10/gone.bin?status=404");
    HostProcess* host = nullptr;
    // The 404 address fails but the next one is still fetched; the exit status reports the HTTP
    // failure.
    ASSERT_EQ(runGet({missing, server.url("/file/5000/ok.bin")}, host), kExitHttpError);
    // The error line names the file, the address in parentheses, and the HTTP status with its
    // reason.
    EXPECT_NE(host->errors().find("failed: gone.bin (" + missing + "): HTTP 404 Not Found"),
              std::string::npos)
        << host->errors();
    EXPECT_TRUE(readFile(dir.file("ok.bin")) == content(0, 5000));
}

TEST_F(HostGetTest, ANameInUseGetsAFreeVariantAndLeavesWhatHoldsIt) {
    HostProcess* host = nullptr;
    const std::string blocked = dir.file("blocked.bin");
    // A folder holds one name and a user's file the other; each download takes the " (1)" variant
    // and neither holder is touched.
    std::filesystem::create_directory(blocked);
    ASSERT_TRUE(writeFile(dir.file("taken.bin"), "the user's own"));
    ASSERT_EQ(
        runGet({server.url("/file/5000/blocked.bin"), server.url("/file/3000/taken.bin")}, host), 0)
        << host->errors();
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    EXPECT_EQ(readFile(dir.file("taken.bin")), "the user's own");
    EXPECT_TRUE(readFile(dir.file("blocked (1).bin")) == content(0, 5000));
    EXPECT_TRUE(readFile(dir.file("taken (1).bin")) == content(0, 3000));
}

TEST_F(HostGetTest, TakesTheNameAskedFor) {
    HostProcess* host = nullptr;
    // A non-ASCII name, which must reach both the disk and the output unchanged.
    ASSERT_EQ(runGet({server.url("/file/5000"), "--name", "中文.bin"}, host), 0) << host->errors();
    EXPECT_TRUE(saidSomething(*host, "中文.bin: complete"));
    EXPECT_TRUE(readFile(dir.file("中文.bin")) == content(0, 5000));
}

// A hidden name is the user's own choice with -o; --name goes through the control's choice of
// names, which makes it visible. Either way a rerun knows the file it made.
// A checksum given to a rerun is checked against the file already complete, in place: no second
// copy, and a mismatch is a failure.
TEST_F(HostGetTest, AChecksumGivenAgainChecksTheCompleteFileInPlace) {
    const std::vector<std::string> get = {"get", server.url("/file/3000/a.bin"), "--folder",
                                          dir.path()};
    HostProcess first(get);
    ASSERT_EQ(first.finish(), 0) << first.errors();
    // The same command line with --checksum appended; the test expects it to fail, the file to
    // stay as it was, and no copy to appear beside it.
    std::vector<std::string> wrong = get;
    wrong.insert(wrong.end(), {"--checksum", "md5=00000000000000000000000000000000"});
    HostProcess checked(wrong);
    EXPECT_EQ(checked.finish(), kExitFailed) << checked.errors();
    EXPECT_NE(checked.errors().find("checksum mismatch"), std::string::npos) << checked.errors();
    EXPECT_EQ(readFile(dir.file("a.bin")), content(0, 3000));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a (1).bin")));
}

TEST_F(HostGetTest, AHiddenNameAskedForIsKnownCompleteWhenRunAgain) {
    struct Case {
        std::vector<std::string> options;
        const char* written;
    };
    const Case cases[] = {
        {{"-o", dir.file(".env")}, ".env"},
        {{"--folder", dir.path(), "--name", ".secret"}, "_secret"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"get", server.url("/file/3000/a.bin")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // Each case runs twice with the same arguments; only the second run must report the file
        // already complete.
        for (const char* run : {"first", "again"}) {
            HostProcess host(args);
            ASSERT_EQ(host.finish(), 0) << run << ": " << host.errors();
            if (std::string(run) == "again") {
                EXPECT_TRUE(saidSomething(host, std::string(c.written) + ": already complete"))
                    << c.written;
            }
        }
        EXPECT_TRUE(readFile(dir.file(c.written)) == content(0, 3000)) << c.written;
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            // Entries whose names start with the state file's name (the file itself, its ".lock"
            // and its ".journal") are left out of the count.
            files += !entry.path().filename().string().starts_with(StateFile::kFileName);
        }
        EXPECT_EQ(files, 1) << c.written << ": no second copy beside it";
        // Cleared between cases, state and journal included, so the second case starts with no
        // record.
        std::filesystem::remove(dir.file(c.written));
        std::filesystem::remove(dir.file(StateFile::kFileName));
        std::filesystem::remove(dir.file(StateFile::kFileName) + ".journal");
    }
}

TEST_F(HostGetTest, IgnoresKeptFiguresThatPointOutsideTheDownloadFolder) {
    TempDir elsewhere;
    const std::string victim = elsewhere.file("victim.bin");
    ASSERT_TRUE(writeFile(victim, std::string(5000, 'v')));
    // A partial file outside, and a file outside that a newer copy would replace.
    const ResumeFigures planted[] = {{victim, 100, 5000, false, {}, 0},
                                     {dir.file("a (1).bin"), 100, 5000, false, victim, 0}};
    // The second's partial file is there, marked as a download's.
    ASSERT_TRUE(writeFile(dir.file("a (1).bin"), content(0, 100)));
    // The partial file inside the folder is marked as a download's, so the second record differs
    // from an ordinary one only in the path it would replace.
    markUnfinished(platform::fromUtf8(dir.file("a (1).bin")), true);
    for (const ResumeFigures& figures : planted) {
        const std::string url = server.url("/file/5000/a.bin");
        StateFile state(dir.file(StateFile::kFileName));
        state.set(url, figures);
        std::string error;
        ASSERT_TRUE(state.save(error)) << error;

        HostProcess* host = nullptr;
        ASSERT_EQ(runGet({url}, host), 0) << host->errors();
        EXPECT_TRUE(readFile(victim) == std::string(5000, 'v')) << figures.pathLoc;
        EXPECT_TRUE(readFile(dir.file("a.bin")) == content(0, 5000)) << figures.pathLoc;
        // No Range header: the download started over instead of resuming at 100.
        EXPECT_EQ(server.requests().back().headers.count("range"), 0u) << figures.pathLoc;
        // Removed so the next record's run gets a.bin again rather than a variant.
        std::filesystem::remove(dir.file("a.bin"));
    }
}

TEST_F(HostGetTest, TakesItsAddressesFromAListOnStandardInputAndKeepsQuiet) {
    HostProcess host({"get", "-i", "-", "--folder", dir.path(), "--quiet"});
    // A comment line, an empty line, an address with leading spaces, and a repeat of the first
    // address; both files must land, and --quiet leaves both output streams empty.
    for (const std::string& line :
         {std::string("# mirrors"), server.url("/file/3000/a.bin"), std::string(),
          "  " + server.url("/file/2000/b.bin"), server.url("/file/3000/a.bin")}) {
        ASSERT_TRUE(host.send(line));
    }
    ASSERT_EQ(host.finish(), 0) << host.errors();
    EXPECT_TRUE(host.output().empty());
    EXPECT_EQ(host.errors(), "");
    EXPECT_TRUE(readFile(dir.file("a.bin")) == content(0, 3000));
    EXPECT_TRUE(readFile(dir.file("b.bin")) == content(0, 2000));
}

TEST_F(HostGetTest, WritesToTheOutputPathCreatingItsFolderAndTellsEachMessageWhenVerbose) {
    const std::string path = dir.file("deep/er/x.bin");
    // -o gives the whole path, and the missing "deep/er" folders are created. With -v, the host
    // writes each control message to its error output as JSON, checked here by name.
    HostProcess host({"get", server.url("/file/4000/a.bin"), "-o", path, "-v"});
    ASSERT_EQ(host.finish(), 0) << host.errors();
    EXPECT_TRUE(readFile(path) == content(0, 4000));
    EXPECT_TRUE(saidSomething(host, "x.bin: complete"));
    for (const char* name :
         {R"("name":"load_complete")", R"("name":"down_complete")", R"("name":"queue_end")"}) {
        EXPECT_NE(host.errors().find(name), std::string::npos) << host.errors();
    }

    HostProcess again({"get", server.url("/file/4000/a.bin"), "-o", path});
    EXPECT_EQ(again.finish(), 0) << "its own download: already complete";
    // A different address aimed at the same path fails with kExitLocalFile; the file is left as it
    // was and no variant name is tried.
    HostProcess other({"get", server.url("/file/5000/b.bin"), "-o", path});
    EXPECT_EQ(other.finish(), kExitLocalFile);
    EXPECT_NE(other.errors().find("exists and is no download of this address"), std::string::npos)
        << other.errors();
    EXPECT_TRUE(readFile(path) == content(0, 4000));
    EXPECT_FALSE(std::filesystem::exists(dir.file("deep/er/x (1).bin")));
}

TEST_F(HostGetTest, ARerunSaysWhyItStartsOverAndForgetsAFileThatIsGone) {
    const std::string url = server.url("/file/3000/a.bin");
    HostProcess* host = nullptr;
    ASSERT_EQ(runGet({url}, host), 0) << host->errors();
    ASSERT_TRUE(kept(url).complete);

    // The same length: only the file's time tells the change.
    ASSERT_TRUE(writeFile(dir.file("a.bin"), std::string(3000, 'x')));
    ASSERT_EQ(runGet({url}, host), 0) << host->errors();
    EXPECT_TRUE(saidSomething(*host,
                              "a.bin: starting over: the file recorded complete has "
                              "changed on disk"));
    EXPECT_TRUE(saidSomething(*host, "a (1).bin: complete")) << "the changed file is kept";
    EXPECT_EQ(readFile(dir.file("a.bin")), std::string(3000, 'x'));

    // --force makes the host give the reason --no-resume; "a.bin" and "a (1).bin" are both taken,
    // so this copy goes to "a (2).bin".
    ASSERT_EQ(runGet({url, "--force"}, host), 0) << host->errors();
    EXPECT_TRUE(saidSomething(*host, "a.bin: starting over: --no-resume"));
    EXPECT_TRUE(saidSomething(*host, "a (2).bin: complete"));

    // The record now names "a (2).bin", so removing it makes the next run report the file gone and
    // start over.
    std::filesystem::remove(dir.file("a (2).bin"));
    ASSERT_EQ(runGet({url}, host), 0) << host->errors();
    EXPECT_TRUE(saidSomething(*host, "a.bin: starting over: the file it had is gone"));

    // Whatever file the record now names is removed; then a run for another address drops the
    // record of that missing file.
    std::filesystem::remove(kept(url).pathLoc);
    ASSERT_EQ(runGet({server.url("/file/2000/other.bin")}, host), 0) << host->errors();
    EXPECT_EQ(kept(url).pathLoc, "(none)") << "the record of a file that is gone is dropped";
}

TEST_F(HostGetTest, TimestampingFetchesOnlyANewerCopyAndReplacesTheFileWhole) {
    // Version 3's Last-Modified: Sun, 04 Nov 2026 08:49:37 GMT.
    constexpr time_t kServerTime = 1793782177;
    // a.bin's modification time in whole seconds, or -1 when stat fails.
    const auto modified = [this] {
        struct stat status {};
        return ::stat(dir.file("a.bin").c_str(), &status) == 0 ? status.st_mtime : time_t{-1};
    };
    const std::string url = server.url("/file/3000/a.bin?v=3");
    HostProcess* host = nullptr;
    ASSERT_EQ(runGet({url, "--name", "a.bin"}, host), 0) << host->errors();
    EXPECT_EQ(modified(), kServerTime) << "a complete file takes the server's time";

    // With -N, the second request carries If-Modified-Since and the file stays; that makes two
    // requests in all.
    ASSERT_EQ(runGet({url, "--name", "a.bin", "-N"}, host), 0) << host->errors();
    EXPECT_TRUE(saidSomething(*host, "a.bin: the server's copy is not newer; kept"));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests().back().headers.count("if-modified-since"), 1u);

    // A server that ignores If-Modified-Since still tells its copy's time.
    const std::string ignoring = server.url("/file/3000/b.bin?v=3&noims=1");
    ASSERT_EQ(runGet({ignoring, "--name", "b.bin"}, host), 0) << host->errors();
    ASSERT_EQ(runGet({ignoring, "--name", "b.bin", "-N"}, host), 0) << host->errors();
    EXPECT_TRUE(saidSomething(*host, "b.bin: the server's copy is not newer; kept"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("b (1).bin")));

    // A copy recorded complete with an older time, the server's is newer.
    const std::string older(3000, 'o');
    ASSERT_TRUE(writeFile(dir.file("a.bin"), older));
    std::filesystem::last_write_time(
        dir.file("a.bin"),
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 2));
    StateFile state(dir.file(StateFile::kFileName));
    state.set(url, ResumeFigures{dir.file("a.bin"), 3000, 3000, true, {}, 0});
    std::string error;
    ASSERT_TRUE(state.save(error)) << error;
    ASSERT_EQ(runGet({url, "--name", "a.bin", "-N"}, host), 0) << host->errors();
    // The bytes of version 3, which replace the file under its own name.
    EXPECT_TRUE(readFile(dir.file("a.bin")) == content(3 * kVersionShift, 3000));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a (1).bin"))) << "the copy replaced the file";
    EXPECT_EQ(modified(), kServerTime);
    EXPECT_EQ(kept(url).pathLoc, dir.file("a.bin"));
}

TEST_P(HostGetResumeTest, ANewerCopyStoppedHalfWayStillReplacesTheFileWhenItCompletes) {
    const std::string url = server.url("/file/4000000/big.bin?v=3&slow=2");
    const std::string path = dir.file("big.bin");
    ASSERT_TRUE(writeFile(path, "an older copy"));
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 2));
    StateFile state(dir.file(StateFile::kFileName));
    // 13 is the length of "an older copy", recorded complete so the -N run below finds a newer
    // copy to fetch.
    state.set(url, ResumeFigures{path, 13, 13, true, {}, 0});
    std::string error;
    ASSERT_TRUE(state.save(error)) << error;

    // -N fetches the newer copy beside the older one; stopped half way, the record's `replaces`
    // still names the file it will take the place of.
    interruptPastACheckpoint({url, "--name", "big.bin", "-N"});
    EXPECT_EQ(readFile(path), "an older copy") << "kept while the newer copy is partial";
    EXPECT_EQ(kept(url).replaces, path);
    HostProcess* host = nullptr;
    ASSERT_EQ(runGet({url, "--name", "big.bin"}, host), 0) << host->errors();
    // The resumed run is given no -N, yet it completes "big (1).bin", moves it over big.bin and
    // clears `replaces`.
    EXPECT_TRUE(saidSomething(*host, "big (1).bin: resuming at"));
    EXPECT_TRUE(readFile(path) == content(3 * kVersionShift, 4000000));
    EXPECT_FALSE(std::filesystem::exists(dir.file("big (1).bin")));
    EXPECT_EQ(kept(url).pathLoc, path);
    EXPECT_EQ(kept(url).replaces, "");
}

TEST_P(HostGetResumeTest, RetriesAServerThatClosesEveryMegabyteToAByteExactFile) {
    // The server closes the connection after each 1048576 bytes, so 3000000 bytes need at least
    // three requests: 0–1048575, 1048576–2097151 and 2097152–2999999.
    const std::string url = server.url("/file/3000000/cut.bin?close=1048576");
    HostProcess* host = nullptr;
    ASSERT_EQ(runGet({url, "--name", "cut.bin"}, host), 0) << host->errors();
    EXPECT_TRUE(readFile(dir.file("cut.bin")) == content(0, 3000000));
    EXPECT_GE(server.requests().size(), 3u) << "one request per megabyte";
    // Closed connections are retried without a word on the error output.
    EXPECT_EQ(host->errors(), "");
}

TEST_F(HostGetTest, PipedOutputStampsEachLineWithTheTime) {
    HostProcess* host = nullptr;
    ASSERT_EQ(runGet({server.url("/file/3000/a.bin")}, host), 0) << host->errors();
    // HH:MM:SS, then a.bin's "downloading" or "complete" line; the regex must match the whole
    // line.
    const std::regex stamped(R"(\d\d:\d\d:\d\d a\.bin: (downloading|complete, .*))");
    std::size_t matched = 0;
    for (const std::string& line : host->output()) {
        matched += std::regex_match(line, stamped) ? 1 : 0;
    }
    EXPECT_EQ(matched, 2u);
    ASSERT_FALSE(host->output().empty());
    // The summary comes last. 3000 / 1024 = 2.9297 is shown as 2.92, so the figure is cut to two
    // decimals rather than rounded.
    EXPECT_TRUE(host->output().back().starts_with("1 file: 1 complete, 0 failed; 2.92 KB in "))
        << host->output().back();
}

}  // namespace
}  // namespace vantrel::test
