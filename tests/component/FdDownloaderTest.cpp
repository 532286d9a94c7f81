/*
 * Checks FdDownloader running a folder item: its files are fetched one after another from the
 * fixture's test server, with progress and "down_part" checkpoints counted over the whole folder,
 * every message carrying the folder's id, and failed files counted in errors while the run goes
 * on. JobTest supplies the server, a temporary root, a message recorder with an optional hook, and
 * run, begin and wait helpers. folderOf builds an item as the page would send it back, with paths
 * under root/down/F, while addedFolder goes through fromJson so that new folders get placed.
 * wordOf and skeleton turn the recorded messages into short words, so a test can compare the order
 * of a run.
 */
#include <json/value.h>
#include <json/writer.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "component/FdDownItem.h"
#include "component/FdDownloader.h"
#include "support/FileWriter.h"
#include "support/Text.h"
#include "tests/component/JobFixture.h"
#include "tests/fixtures/Files.h"

namespace {

using job_test::Messages;
using Names = std::vector<std::string>;
using vantrel::test::content;
using vantrel::test::readFile;
using vantrel::test::writeFile;

// Every message of a folder's run is expected to carry this id (see expectEnd).
constexpr std::int32_t kFolderId = 7;

// One word per message, enough to read the order of a run: "begin" for the folder, "begin:1"
// for file 1, "complete:1/2" for file 1 with success 2, "all", "stoped", "name", "size",
// "process", "part".
std::string wordOf(const Json::Value& m) {
    const std::string name = m["name"].asString();
    // Messages about the folder as a whole have no file id, which leaves their word without a
    // number.
    const std::string file = m["file"]["id"].isNull() ? "" : m["file"]["id"].asString();
    if (name == "down_begin") {
        return m["folder"].asBool() ? "begin" : "begin:" + file;
    }
    if (name == "down_complete") {
        return m["all"].asBool() ? "all" : "complete:" + file + "/" + m["success"].asString();
    }
    // rfind at position 0 is a starts-with test; "down_recv_" has 10 characters, so
    // "down_recv_size" gives "size".
    if (name.rfind("down_recv_", 0) == 0) {
        return name.substr(10);
    }
    // Any other "down_" name loses that prefix, e.g. "down_process" gives "process"; all other
    // names stay whole.
    return name.rfind("down_", 0) == 0 ? name.substr(5) : name;
}

// The order of a run without its progress reports and checkpoints.
Names skeleton(const Messages& messages) {
    Names out;
    for (const Json::Value& m : messages) {
        const std::string word = wordOf(m);
        // Dropped so that the skeleton does not depend on how many reports and checkpoints a body
        // yields.
        if (word != "process" && word != "part") {
            out.push_back(word);
        }
    }
    return out;
}

long countOf(const Messages& messages, const std::string& word) {
    return std::count_if(messages.begin(), messages.end(),
                         [&](const Json::Value& m) { return wordOf(m) == word; });
}

// The first message of that word, or null.
Json::Value firstOf(const Messages& messages, const std::string& word) {
    const auto found = std::find_if(messages.begin(), messages.end(),
                                    [&](const Json::Value& m) { return wordOf(m) == word; });
    // A default Json::Value is null, so lookups on a missing result just read null.
    return found == messages.end() ? Json::Value() : *found;
}

Messages progressOf(const Messages& messages, std::int32_t file) {
    Messages out;
    for (const Json::Value& m : messages) {
        // Keeps only the progress reports about that file; the folder-level fields ride along in
        // each one.
        if (m["name"] == "down_process" && m["file"]["id"] == file) {
            out.push_back(m);
        }
    }
    return out;
}

bool exists(const std::string& path) {
    struct stat info {};
    // stat succeeds for any existing entry, whether file or directory.
    return ::stat(path.c_str(), &info) == 0;
}

using FolderStopsAtStart = job_test::StopsAtStart<FdDownloader>;

// lenLoc and complete stand for what the page knew of the file from an earlier run.
struct FileRow {
    std::string target;  // on the test server
    std::string name;    // inside the folder
    std::int64_t lenSvr;
    std::int64_t lenLoc = 0;
    bool complete = false;
};

class FdDownloaderTest : public job_test::JobTest {
protected:
    // root_/down/F is where these tests expect the folder's files, whether built here or placed by
    // fromJson.
    std::string inFolder(const std::string& name) const { return root_.file("down/F/" + name); }

    // A folder as the page sends it back: its paths stand, nothing is placed.
    std::shared_ptr<FdDownItem> folderOf(const std::vector<FileRow>& rows, std::int64_t lenSvr,
                                         std::int64_t lenLoc = 0) {
        // Ids are set to positions, as fromJson sets them, and paths are set directly, so nothing
        // is placed and no "init_end" is sent.
        auto folder = std::make_shared<FdDownItem>();
        folder->id = kFolderId;
        folder->pathLoc = Korbex::utf8ToWide(root_.file("down/F"));
        folder->lenSvr = lenSvr;
        folder->lenLoc = lenLoc;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto file = std::make_shared<DownItem>();
            file->id = static_cast<std::int32_t>(i);
            file->fileUrl = server_.url(rows[i].target);
            file->pathLoc = Korbex::utf8ToWide(inFolder(rows[i].name));
            file->lenSvr = rows[i].lenSvr;
            file->lenLoc = rows[i].lenLoc;
            file->complete = rows[i].complete;
            folder->files.push_back(std::move(file));
        }
        return folder;
    }

    using JobTest::run;
    // Runs this fixture's own job; the inherited overload takes any job.
    void run(const std::shared_ptr<DownItem>& item) { run(job_, item); }

    // A folder's run ends as every run does; every message carries the folder's id, and failed
    // files are counted, never reported as errors.
    void expectEnd(bool stopped) {
        // expectRunEnd comes from JobTest; the checks below add the folder's own rules.
        expectRunEnd(stopped);
        const Messages all = messages();
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back()["name"], stopped ? "down_stoped" : "down_complete");
        for (const Json::Value& m : all) {
            EXPECT_EQ(m["id"], kFolderId) << m;
            EXPECT_NE(m["name"], "down_error") << "a folder counts failures instead";
        }
    }

    std::vector<std::string> rangesAsked() const {
        // Each entry is the request target, followed by its Range header when one was sent, e.g.
        // "/file/10000 bytes=4096-".
        std::vector<std::string> out;
        for (const auto& request : server_.requests()) {
            const auto range = request.headers.find("range");
            out.push_back(request.target +
                          (range == request.headers.end() ? "" : " " + range->second));
        }
        return out;
    }

    std::shared_ptr<FdDownloader> job_ = std::make_shared<FdDownloader>();
};

TEST_F(FdDownloaderTest, IsTheJobOfFolders) {
    // The same kind value a folder item carries in FdDownItemTest.
    EXPECT_EQ(job_->kind, 1);
}

TEST_F(FdDownloaderTest, ANewFolderIsFetchedFileByFileWithOneCommonProgress) {
    Json::Value message(Json::objectValue);
    // Without lenLoc the message is read as a new folder, so fromJson places it under the download
    // folder and sends "init_end" before the run. lenSvr 2200050 is 50 + 1500000 + 700000.
    message["name"] = "add_folder";
    message["id"] = kFolderId;
    message["nameLoc"] = "F";
    message["pathLoc"] = "/home/page/F";
    message["lenSvr"] = 2200050;
    const std::vector<std::pair<std::string, int>> files = {
        {"sub/a.bin", 50}, {"b.bin", 1500000}, {"c.bin", 700000}};
    // Each URL names its file's size; the bodies are checked at the end as content(0, size).
    for (const auto& [name, size] : files) {
        Json::Value file(Json::objectValue);
        file["pathLoc"] = "/home/page/F/" + name;
        file["lenSvr"] = size;
        file["fileUrl"] = server_.url("/file/" + std::to_string(size));
        message["files"].append(file);
    }
    auto folder = std::make_shared<FdDownItem>();
    folder->fromJson(message);
    const Messages reading = messages();
    ASSERT_EQ(reading.size(), 1u);
    ASSERT_EQ(reading[0]["name"], "init_end");
    for (Json::ArrayIndex i = 0; i < files.size(); ++i) {
        EXPECT_EQ(reading[0]["files"][i]["pathLoc"], inFolder(files[i].first));
    }

    // Checkpoints come over the whole folder, each with its bytes on disk.
    std::vector<std::pair<std::int64_t, std::int64_t>> atParts;  // file size on disk, its lenLoc
    // Runs as each message is recorded. On a "down_part" it notes the file's size on disk and its
    // lenLoc at that moment, to show that the bytes were written before the checkpoint went out.
    // It holds the folder through a copy of its shared pointer.
    recorder_->hook = [&atParts, folder](const Json::Value& m) {
        if (m["name"] == "down_part") {
            const auto& file = folder->files.at(m["file"]["id"].asUInt());
            atParts.emplace_back(Korbex::IO::fileSize(file->pathLoc), file->lenLoc.load());
        }
    };
    run(folder);

    const Messages recorded = messages();
    // Dropped so that indexing below starts at the run's first message.
    const Messages all(recorded.begin() + 1, recorded.end());  // after "init_end"
    // success reads 1, 2, 3 as each file completes, and each file's begin follows a "name"
    // message.
    EXPECT_EQ(skeleton(all), (Names{"begin", "name", "begin:0", "complete:0/1", "name", "begin:1",
                                    "complete:1/2", "name", "begin:2", "complete:2/3", "all"}));
    EXPECT_EQ(all[0]["pathLoc"], root_.file("down/F"));
    const Json::Value fileBegin = firstOf(all, "begin:1");
    EXPECT_EQ(fileBegin["pathLoc"], root_.file("down/F"));
    EXPECT_EQ(fileBegin["file"]["pathLoc"], inFolder("b.bin"));
    // The first "name" is for file 0, fetched from "/file/50", so the server's name for it is
    // "50".
    const Json::Value named = firstOf(all, "name");
    EXPECT_EQ(named["nameSvr"], "50");
    EXPECT_EQ(named["pathLoc"], root_.file("down/F")) << "the folder's path, not the file's";

    // The folder's count grows across the files; a part falls where it passes 1 MiB again.
    std::int64_t last = -1;
    std::int64_t mark = 0;
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (all[i]["name"] != "down_process") {
            continue;
        }
        const std::int64_t lenLoc = all[i]["lenLoc"].asInt64();
        EXPECT_GE(lenLoc, last);
        last = lenLoc;
        const bool due = lenLoc - mark >= 1048576;
        EXPECT_EQ(all[i - 1]["name"] == "down_part", due) << "at lenLoc " << lenLoc;
        if (due) {
            mark = lenLoc;
        }
    }
    // How many depends on where the blocks end; at least one, since 2.2 MB pass 1 MiB.
    EXPECT_GE(countOf(all, "part"), 1);
    // One hook entry per part, so every checkpoint was seen together with its file.
    EXPECT_EQ(atParts.size(), static_cast<std::size_t>(countOf(all, "part")));
    for (const auto& [size, lenLoc] : atParts) {
        EXPECT_EQ(size, lenLoc) << "flushed before the page is told";
    }

    const Messages small = progressOf(all, 0);
    ASSERT_FALSE(small.empty());
    EXPECT_EQ(small.front()["file"]["lenLoc"], 0);
    EXPECT_EQ(small.front()["file"]["percent"], "2%") << "0 of 50 bytes shows 1 byte's share";
    const Messages middle = progressOf(all, 1);
    ASSERT_FALSE(middle.empty());
    const Json::Value& report = middle.back();
    EXPECT_EQ(report.getMemberNames(), (Names{"file", "id", "lenLoc", "name", "percent", "sizeLoc",
                                              "sizeRecv", "speed", "time"}));
    EXPECT_EQ(report["file"].getMemberNames(), (Names{"id", "lenLoc", "percent", "sizeLoc"}));
    // File 1 at its end: 1500000 / 1048576 ≈ 1.43 MB. The folder then holds 50 + 1500000 = 1500050
    // bytes, and 1500050 / 2200050 ≈ 0.682 shows as "68%".
    EXPECT_EQ(report["file"]["lenLoc"], 1500000);
    EXPECT_EQ(report["file"]["percent"], "100%");
    EXPECT_EQ(report["file"]["sizeLoc"], "1.43 MB");
    EXPECT_EQ(report["lenLoc"], 1500050);
    EXPECT_EQ(report["percent"], "68%");
    EXPECT_EQ(report["sizeLoc"], report["sizeRecv"]);
    EXPECT_EQ(progressOf(all, 2).back()["percent"], "100%");

    // No request carries a Range header: each new file is fetched from byte 0.
    EXPECT_EQ(rangesAsked(), (Names{"/file/50", "/file/1500000", "/file/700000"}));
    for (const auto& [name, size] : files) {
        EXPECT_EQ(readFile(inFolder(name)), content(0, static_cast<std::size_t>(size))) << name;
    }
    EXPECT_EQ(folder->lenLoc, 2200050);
    EXPECT_EQ(folder->success, 3);
    EXPECT_EQ(folder->errors, 0);
    expectEnd(false);
}

TEST_F(FdDownloaderTest, EmptyAndCompleteFilesNeedNoRequest) {
    // File 0 is marked complete and file 1 is empty, so only file 2 is requested; the folder total
    // of 30 counts files 0 and 2.
    auto folder = folderOf({{"/file/10", "done.bin", 10, 10, true},
                            {"/file/0", "deep/er/empty.txt", 0},
                            {"/file/20", "c.bin", 20}},
                           30);
    run(folder);
    EXPECT_EQ(skeleton(messages()),
              (Names{"begin", "complete:1/0", "name", "begin:2", "complete:2/1", "all"}))
        << "an empty file is reported but not counted";
    EXPECT_EQ(rangesAsked(), Names{"/file/20"});
    EXPECT_FALSE(exists(inFolder("done.bin"))) << "a complete file is not touched";
    // The empty file and its parent folders are made although nothing is fetched.
    ASSERT_TRUE(exists(inFolder("deep/er/empty.txt")));
    EXPECT_EQ(Korbex::IO::fileSize(folder->files[1]->pathLoc), 0);
    EXPECT_EQ(folder->success, 1);
    EXPECT_EQ(folder->errors, 0);
    expectEnd(false);
}

struct AllCase {
    const char* label;
    // The folder's own lenLoc: 30 is the sum of both files, 0 a folder not begun.
    std::int64_t lenLoc;
};

class FdDownloaderAll : public FdDownloaderTest, public testing::WithParamInterface<AllCase> {};

TEST_P(FdDownloaderAll, AFolderWithEveryFileCompleteStillEnds) {
    run(folderOf({{"/file/10", "a", 10, 10, true}, {"/file/20", "b", 20, 20, true}}, 30,
                 GetParam().lenLoc));
    // With nothing to fetch, the run still sends the folder's begin and its final "all".
    EXPECT_EQ(skeleton(messages()), (Names{"begin", "all"}));
    EXPECT_TRUE(server_.requests().empty());
    expectEnd(false);
}

INSTANTIATE_TEST_SUITE_P(Counts, FdDownloaderAll,
                         testing::Values(AllCase{"Begun", 30}, AllCase{"NotBegun", 0}),
                         [](const auto& testInfo) { return std::string(testInfo.param.label); });

TEST_F(FdDownloaderTest, AFailingFileCountsAndTheOthersAreStillFetched) {
    // Three good bodies and one 404; the sizes add up to the folder total of 13000.
    auto folder = folderOf({{"/file/3000", "a.bin", 3000},
                            {"/file/3000?status=404", "b.bin", 3000},
                            {"/file/3000?close=1000", "c.bin", 3000},
                            {"/file/4000", "d.bin", 4000}},
                           13000);
    // Counts as left by an earlier run: errors are expected to be counted afresh, while success
    // goes on from 1.
    folder->errors = 5;
    folder->success = 1;
    run(folder);
    // The 404 file yields no message at all, the cut file gets a name and a begin but no
    // completion, and success runs 2 and then 3 because it started at 1.
    EXPECT_EQ(skeleton(messages()), (Names{"begin", "name", "begin:0", "complete:0/2", "name",
                                           "begin:2", "name", "begin:3", "complete:3/3", "all"}));
    EXPECT_EQ(folder->errors, 2) << "the 404 and the short body, and no failure of an earlier run";
    EXPECT_EQ(folder->success, 3);
    EXPECT_EQ(folder->files[2]->lenLoc, 1000) << "the bytes on disk stay counted";
    EXPECT_EQ(readFile(inFolder("c.bin")), content(0, 1000));
    EXPECT_EQ(readFile(inFolder("d.bin")), content(0, 4000));
    EXPECT_EQ(server_.requests().size(), 4u);
    expectEnd(false);
}

// The page adds the folder again with the counts and the complete files of its last run: the file
// that failed then arrives now, and is counted once, as a success.
TEST_F(FdDownloaderTest, AFolderAddedAgainAfterAFailureCountsTheFileThatArrivedOnce) {
    // Files a and c are complete from the last run (30 bytes, the folder's lenLoc), so only b is
    // requested.
    auto folder = folderOf({{"/file/10", "a.bin", 10, 10, true},
                            {"/file/3000", "b.bin", 3000},
                            {"/file/20", "c.bin", 20, 20, true}},
                           3030, 30);
    folder->errors = 1;
    folder->success = 2;
    run(folder);
    EXPECT_EQ(rangesAsked(), Names{"/file/3000"});
    // success rises from 2 to 3, and the error from the earlier run no longer counts.
    EXPECT_EQ(folder->success, 3);
    EXPECT_EQ(folder->errors, 0);
    expectEnd(false);
}

// A file whose bytes differ from the checksum the page named counts as an error and stays on disk.
TEST_F(FdDownloaderTest, AFileCountsAsASuccessOnlyWhenItMatchesItsChecksum) {
    auto folder = folderOf({{"/file/3000", "a.bin", 3000},
                            {"/file/4000", "b.bin", 4000},
                            {"/file/2000", "c.bin", 2000}},
                           9000);
    folder->files[0]->checksum = "md5=00000000000000000000000000000000";
    // 63 hex digits, one short of SHA-256's 64, so this checksum cannot be read and file 1 is
    // never requested.
    folder->files[1]->checksum = "sha-256=" + std::string(63, '0');
    // Borrows the single record of a second folder built the same way, an empty file at
    // inFolder("empty.bin"); folderOf numbered it 0, so its id becomes 3, its position here.
    folder->files.push_back(folderOf({{"/file/0", "empty.bin", 0}}, 0)->files[0]);
    folder->files.back()->id = 3;
    folder->files.back()->checksum = "md5=00000000000000000000000000000000";
    // File 2's checksum is the MD5 of content(0, 2000), the body checked for "/file/2000"
    // elsewhere, written as lowercase hex with each byte's high nibble first; it is the one file
    // expected to pass.
    std::array<unsigned char, 16> digest{};
    const std::string c = content(0, 2000);
    EVP_Digest(c.data(), c.size(), digest.data(), nullptr, EVP_md5(), nullptr);
    folder->files[2]->checksum = "md5=";
    for (const unsigned char byte : digest) {
        folder->files[2]->checksum += "0123456789abcdef"[byte >> 4];
        folder->files[2]->checksum += "0123456789abcdef"[byte & 15];
    }
    run(folder);
    EXPECT_EQ(folder->success, 1);
    EXPECT_EQ(folder->errors, 3) << "an empty file is held to its checksum too";
    EXPECT_EQ(readFile(inFolder("a.bin")), content(0, 3000));
    EXPECT_EQ(rangesAsked(), (Names{"/file/3000", "/file/2000"}))
        << "an unreadable checksum asks for nothing";
    expectEnd(false);
}

TEST_F(FdDownloaderTest, FilesResumeOnlyFromBytesThatAreOnDisk) {
    // Four part files under the folder, each listed with lenLoc 4096; the folder's lenLoc of 16384
    // is their sum.
    ASSERT_TRUE(std::filesystem::create_directories(root_.file("down/F")));
    // Holds the right first 4096 bytes, so it is asked for "bytes=4096-" and completed.
    ASSERT_TRUE(writeFile(inFolder("resume.bin"), content(0, 4096)));
    // Only 1000 bytes, fewer than its lenLoc, so no range is asked and it is fetched whole from 0.
    ASSERT_TRUE(writeFile(inFolder("short.bin"), std::string(1000, 'y')));
    // Longer than the file: a splice would leave old bytes behind the body.
    ASSERT_TRUE(writeFile(inFolder("whole.bin"), std::string(12000, 'y')));
    // Asked from 4096, yet it ends with its 6000 old bytes untouched and counts as the one error.
    ASSERT_TRUE(writeFile(inFolder("wrong.bin"), std::string(6000, 'y')));
    auto folder = folderOf({{"/file/10000", "resume.bin", 10000, 4096},
                            {"/file/10000", "short.bin", 10000, 4096},
                            {"/file/10000?ignorerange=1", "whole.bin", 10000, 4096},
                            {"/file/10000?badrange=1", "wrong.bin", 10000, 4096}},
                           40000, 16384);
    run(folder);
    EXPECT_EQ(rangesAsked(), (Names{"/file/10000 bytes=4096-", "/file/10000",
                                    "/file/10000?ignorerange=1 bytes=4096-",
                                    "/file/10000?badrange=1 bytes=4096-"}));
    EXPECT_EQ(readFile(inFolder("resume.bin")), content(0, 10000));
    EXPECT_EQ(readFile(inFolder("short.bin")), content(0, 10000));
    // Asked with a range, whole.bin still ends as exactly content(0, 10000), so the longer old
    // file is cut to the body's length.
    EXPECT_EQ(readFile(inFolder("whole.bin")), content(0, 10000));
    EXPECT_EQ(readFile(inFolder("wrong.bin")), std::string(6000, 'y')) << "nothing written";
    EXPECT_EQ(folder->files[3]->lenLoc, 4096) << "its resume figures stay good";
    EXPECT_EQ(folder->success, 3);
    EXPECT_EQ(folder->errors, 1);
    const Messages resumed = progressOf(messages(), 0);
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed.back()["file"]["lenLoc"], 10000);
    // After file 0 the folder holds 16384 - 4096 + 10000 = 22288 bytes: its old total with file
    // 0's part replaced by the whole file.
    EXPECT_EQ(resumed.back()["lenLoc"], 16384 + 10000 - 4096);
    expectEnd(false);
}

// ---- the folder's files are created exclusively ----

struct PageFile {
    std::string target;  // on the test server
    std::string name;    // inside the folder
    std::int64_t lenSvr;
    std::int64_t lenLoc = 0;
};

// "add_folder" read as the control reads it: a new folder (lenLoc 0) is placed under the
// download folder; one begun before keeps its paths, which are then the test's own folder's.
std::shared_ptr<FdDownItem> addedFolder(const vantrel::test::TestServer& server,
                                        const std::string& folderPath,
                                        const std::vector<PageFile>& files, std::int64_t lenLoc) {
    Json::Value message(Json::objectValue);
    message["name"] = "add_folder";
    message["id"] = kFolderId;
    message["nameLoc"] = "F";
    message["pathLoc"] = folderPath;
    // 0 makes a new folder, placed under the download folder; a folder begun before (e.g. 4096)
    // keeps folderPath.
    message["lenLoc"] = Json::Int64{lenLoc};
    std::int64_t total = 0;
    for (const PageFile& row : files) {
        Json::Value file(Json::objectValue);
        file["pathLoc"] = folderPath + "/" + row.name;
        file["lenSvr"] = Json::Int64{row.lenSvr};
        file["lenLoc"] = Json::Int64{row.lenLoc};
        file["fileUrl"] = server.url(row.target);
        message["files"].append(file);
        total += row.lenSvr;
    }
    message["lenSvr"] = Json::Int64{total};
    auto folder = std::make_shared<FdDownItem>();
    folder->fromJson(message);
    return folder;
}

// Appeared: a file is written at the victim's placed path after reading. SecondSpelling: the
// victim's path is rewritten through a symlink so that it names entry 0's file.
enum class Clash { Appeared, SecondSpelling };

struct ClashCase {
    const char* label;
    std::size_t victim;  // the file that meets a file not its own
    Clash clash;
    // With victim 1, a.bin is the only counted success, the empty e.bin not counting; with victim
    // 2, a.bin and b.bin both count.
    std::int32_t success;  // an empty file that arrives is reported but not counted
};

class FdDownloaderClash : public FdDownloaderTest, public testing::WithParamInterface<ClashCase> {};

// A file found at the place of a new folder's file after the folder was added (the user's, or one
// this run made under a name that a file system without case takes for the same) is never written
// into: that file counts in "errors".
TEST_P(FdDownloaderClash, AFileNotItsOwnCountsAsAnErrorAndKeepsItsBytes) {
    const ClashCase& c = GetParam();
    auto folder = addedFolder(
        server_, "/home/page/F",
        {{"/file/3000", "a.bin", 3000}, {"/file/3000?v=1", "b.bin", 3000}, {"/file/0", "e.bin", 0}},
        0);
    // The folder was new, so fromJson placed it under root_/down rather than at the page's
    // "/home/page/F".
    ASSERT_EQ(folder->pathLoc, Korbex::utf8ToWide(root_.file("down/F")));
    std::string expected = "the user's own bytes";
    DownItem& victim = *folder->files.at(c.victim);
    if (c.clash == Clash::Appeared) {
        // Written after reading, so the placed path is taken by a file this run did not make.
        ASSERT_TRUE(writeFile(Korbex::wideToUtf8(victim.pathLoc), expected));
    } else {
        // The first file's path spelt through a link to the download folder.
        ASSERT_EQ(::symlink(root_.file("down").c_str(), root_.file("alias").c_str()), 0);
        // Both spellings name root_/down/F/a.bin, which file 0 writes first; file 1 then finds it
        // there, and it keeps file 0's 3000 bytes.
        victim.pathLoc = Korbex::utf8ToWide(root_.file("alias/F/a.bin"));
        expected = content(0, 3000);
    }
    run(folder);

    EXPECT_EQ(folder->success, c.success);
    EXPECT_EQ(folder->errors, 1);
    EXPECT_EQ(readFile(Korbex::wideToUtf8(victim.pathLoc)), expected);
    EXPECT_EQ(readFile(inFolder("a.bin")), content(0, 3000));
    expectEnd(false);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FdDownloaderClash,
    testing::Values(ClashCase{"AtAFileThatAppeared", 1, Clash::Appeared, 1},
                    ClashCase{"AtAnEmptyFileThatAppeared", 2, Clash::Appeared, 2},
                    ClashCase{"AtTheFileOfAnotherEntryOfTheRun", 1, Clash::SecondSpelling, 1}),
    [](const auto& testInfo) { return std::string(testInfo.param.label); });

// Added again, a folder writes into the files it left: a part resumes, a file whose bytes the page
// never heard of starts over from 0, and a file not begun yet is created.
TEST_F(FdDownloaderTest, AFolderAddedAgainWritesIntoItsOwnFiles) {
    ASSERT_TRUE(std::filesystem::create_directories(root_.file("down/F")));
    ASSERT_TRUE(writeFile(inFolder("part.bin"), content(0, 4096)));
    // 5000 bytes on disk but lenLoc 0, so it is asked for without a range and ends at its
    // 3000-byte body.
    ASSERT_TRUE(writeFile(inFolder("unheard.bin"), std::string(5000, 'y')));
    auto folder = addedFolder(server_, root_.file("down/F"),
                              {{"/file/10000", "part.bin", 10000, 4096},
                               {"/file/3000", "unheard.bin", 3000},
                               {"/file/2000", "new.bin", 2000}},
                              4096);
    run(folder);
    EXPECT_EQ(rangesAsked(), (Names{"/file/10000 bytes=4096-", "/file/3000", "/file/2000"}));
    EXPECT_EQ(readFile(inFolder("part.bin")), content(0, 10000));
    EXPECT_EQ(readFile(inFolder("unheard.bin")), content(0, 3000));
    EXPECT_EQ(readFile(inFolder("new.bin")), content(0, 2000));
    EXPECT_EQ(folder->success, 3);
    EXPECT_EQ(folder->errors, 0);
    expectEnd(false);
}

// A shorter part is joined by a request for the rest; a part that ends before its range counts as
// an error with its bytes kept, and one that runs past its range as an error whose bytes never
// count.
TEST_F(FdDownloaderTest, PartsAreTakenOnlyAsTheirRangesSay) {
    ASSERT_TRUE(std::filesystem::create_directories(root_.file("down/F")));
    for (const char* name : {"span.bin", "cut.bin", "over.bin"}) {
        ASSERT_TRUE(writeFile(inFolder(name), content(0, 4096)));
    }
    // Three parts of 4096 bytes each; the folder's lenLoc of 3 × 4096 = 12288 is their sum.
    auto folder = folderOf({{"/file/10000?span=3000", "span.bin", 10000, 4096},
                            {"/file/10000?chunked=1&partcut=1000", "cut.bin", 10000, 4096},
                            {"/file/10000?chunked=1&partextra=100", "over.bin", 10000, 4096}},
                           30000, 3 * 4096);
    run(folder);
    // span.bin is asked twice: the first answer brought 3000 bytes, 4096 + 3000 = 7096, and the
    // rest is asked from there.
    EXPECT_EQ(rangesAsked(),
              (Names{"/file/10000?span=3000 bytes=4096-", "/file/10000?span=3000 bytes=7096-",
                     "/file/10000?chunked=1&partcut=1000 bytes=4096-",
                     "/file/10000?chunked=1&partextra=100 bytes=4096-"}));
    EXPECT_TRUE(readFile(inFolder("span.bin")) == content(0, 10000));
    // cut.bin got 1000 bytes before its part ended: 4096 + 1000 = 5096, which stays counted.
    EXPECT_EQ(folder->files[1]->lenLoc, 5096);
    EXPECT_TRUE(readFile(inFolder("cut.bin")) == content(0, 5096));
    EXPECT_EQ(folder->files[2]->lenLoc, 4096) << "nothing of a part past its range counts";
    EXPECT_LE(readFile(inFolder("over.bin")).size(), 10000u);
    EXPECT_EQ(folder->success, 1);
    EXPECT_EQ(folder->errors, 2);
    // The folder's lenLoc is the three files' lenLoc: 10000 + 5096 + 4096 = 19192.
    EXPECT_EQ(folder->lenLoc, 10000 + 5096 + 4096);
    EXPECT_EQ(countOf(messages(), "begin:0"), 1) << "the page hears of one begin per file";
    expectEnd(false);
}

TEST_F(FdDownloaderTest, AFileWhollyOnDiskCompletesWithoutARequest) {
    ASSERT_TRUE(std::filesystem::create_directories(root_.file("down/F")));
    ASSERT_TRUE(writeFile(inFolder("done.bin"), content(0, 3000)));
    // lenLoc equals lenSvr although complete is unset, so the bytes on disk finish the file with
    // no begin, name or request.
    auto folder = folderOf({{"/file/3000", "done.bin", 3000, 3000}}, 3000, 3000);
    run(folder);
    EXPECT_EQ(skeleton(messages()), (Names{"begin", "complete:0/1", "all"}));
    EXPECT_TRUE(server_.requests().empty());
    expectEnd(false);
}

TEST_F(FdDownloaderTest, AResumedFolderReportsAPartAfterItsFirstBlock) {
    // The folder starts at 2097152 bytes, 2 MiB, already 1048576 or more past a part mark of 0, so
    // the first progress report after the file begins is due a part.
    auto folder = folderOf({{"/file/3000", "a.bin", 3000}}, 3000000, 2097152);
    run(folder);
    const Names words = [&] {
        Names out;
        for (const Json::Value& m : messages()) {
            out.push_back(wordOf(m));
        }
        return out;
    }();
    const auto begun = std::find(words.begin(), words.end(), "begin:0");
    ASSERT_NE(begun, words.end());
    ASSERT_NE(begun + 1, words.end());
    EXPECT_EQ(*(begun + 1), "part");
}

TEST_F(FdDownloaderTest, AFolderWithoutATotalStillEnds) {
    // Folder lenSvr 0: with no total, each file's size is learned from the server and sent as
    // "down_recv_size" before its name.
    auto folder = folderOf({{"/file/3000", "a.bin", 3000}, {"/file/2000000", "b.bin", 2000000}}, 0);
    run(folder);
    const Messages all = messages();
    EXPECT_EQ(skeleton(all), (Names{"begin", "size", "name", "begin:0", "complete:0/1", "size",
                                    "name", "begin:1", "complete:1/2", "all"}));
    std::vector<std::int64_t> sizes;
    for (const Json::Value& m : all) {
        if (m["name"] == "down_recv_size") {
            sizes.push_back(m["len"].asInt64());
            // Sizes show two decimals cut, not rounded: 3000 / 1024 = 2.929… gives "2.92 KB", and
            // 2000000 / 1048576 = 1.907… gives "1.90 MB".
            EXPECT_EQ(m["size"], m["len"] == 3000 ? "2.92 KB" : "1.90 MB");
        }
        if (m["name"] == "down_process") {
            // Without a total, the folder's progress stays at lenLoc 0 and "0%".
            EXPECT_EQ(m["lenLoc"], 0);
            EXPECT_EQ(m["percent"], "0%");
        }
    }
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{3000, 2000000}));
    // No checkpoint either, though 2003000 bytes arrive.
    EXPECT_EQ(countOf(all, "part"), 0);
    EXPECT_EQ(progressOf(all, 1).back()["file"]["percent"], "100%");
    // The total is not filled in from the files' sizes, although file 1's own lenSvr is.
    EXPECT_EQ(folder->lenSvr, 0);
    EXPECT_EQ(folder->files[1]->lenSvr, 2000000);
    EXPECT_EQ(readFile(inFolder("b.bin")), content(0, 2000000));
    expectEnd(false);
}

TEST_F(FdDownloaderTest, AStopLeavesTheRemainingFilesUntouched) {
    ASSERT_TRUE(std::filesystem::create_directories(root_.file("down/F")));
    ASSERT_TRUE(writeFile(inFolder("c.bin"), "old bytes of c"));
    std::size_t stoppedAt = 0;
    // Stops once file 1 has bytes on disk, in the middle of its body; stoppedAt notes how many
    // messages were recorded by then, so the tail can be cut off below.
    recorder_->hook = [this, &stoppedAt](const Json::Value& m) {
        if (stoppedAt == 0 && m["name"] == "down_process" && m["file"]["id"] == 1 &&
            m["file"]["lenLoc"].asInt64() > 0) {
            stoppedAt = messages().size();
            job_->stop();  // on the worker, so the messages after it are known exactly
        }
    };
    auto folder = folderOf({{"/file/3000", "a.bin", 3000},
                            {"/file/3000000?slow=5", "b.bin", 3000000},
                            {"/file/3000", "c.bin", 3000},
                            {"/file/3000", "d.bin", 3000},
                            {"/file/0", "e/empty.txt", 0}},
                           3006000);
    run(folder);

    ASSERT_GT(stoppedAt, 0u);
    const Messages all = messages();
    const Messages after(all.begin() + static_cast<long>(stoppedAt), all.end());
    EXPECT_EQ(skeleton(after), (Names{"stoped", "stoped", "stoped", "complete:4/1", "stoped"}))
        << "one per stopped file, the empty file still made, one for the folder";
    // The three stopped files are the errors; a.bin is the one success, since the empty file does
    // not count.
    EXPECT_EQ(folder->errors, 3);
    EXPECT_EQ(folder->success, 1);
    EXPECT_EQ(server_.requests().size(), 2u) << "no request after the stop";
    EXPECT_EQ(readFile(inFolder("c.bin")), "old bytes of c") << "not truncated";
    EXPECT_FALSE(exists(inFolder("d.bin"))) << "not created";
    EXPECT_TRUE(exists(inFolder("e/empty.txt")));
    // Whatever b.bin had when stopped stays counted and on disk, byte for byte.
    const std::int64_t kept = folder->files[1]->lenLoc;
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 3000000);
    EXPECT_EQ(readFile(inFolder("b.bin")), content(0, static_cast<std::size_t>(kept)));
    expectEnd(true);
}

TEST_F(FdDownloaderTest, AStopBeforeTheFirstRequestThenAReusedJobRunsClean) {
    // A job from the shared fixture that, as the checks show, ends its first run before any
    // request; the same object is then run a second time.
    auto job = std::make_shared<FolderStopsAtStart>();
    auto first = folderOf({{"/file/3000", "a.bin", 3000}, {"/file/3000", "b.bin", 3000}}, 6000);
    run(job, first);
    // One "stoped" per file plus one for the folder.
    EXPECT_EQ(skeleton(messages()), (Names{"begin", "stoped", "stoped", "stoped"}));
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_FALSE(exists(inFolder("a.bin")));
    // Each of the two unfetched files counts as an error.
    EXPECT_EQ(first->errors, 2);
    expectEnd(true);

    auto second = folderOf({{"/file/3000", "a.bin", 3000}}, 3000);
    // Started with begin and awaited as the second run to end on this job; it must complete
    // normally.
    begin(job, second);
    waitRunsEnded(2);
    EXPECT_EQ(messages().back()["name"], "down_complete");
    EXPECT_EQ(second->success, 1);
    EXPECT_EQ(readFile(inFolder("a.bin")), content(0, 3000));
}

TEST_F(FdDownloaderTest, FilesWithoutAPlaceAreNeitherFetchedNorCreated) {
    // No "name" and no lenLoc: fromJson reads this as a new folder, and "../F" is reduced to "F".
    Json::Value message(Json::objectValue);
    message["id"] = kFolderId;
    message["nameLoc"] = "../F";
    message["pathLoc"] = "/p";
    message["lenSvr"] = 3000;
    for (const char* path : {"/p/../../escape.bin", "/p/../escape-empty.txt", "/p/ok.bin"}) {
        Json::Value file(Json::objectValue);
        file["pathLoc"] = path;
        file["lenSvr"] = std::string(path) == "/p/ok.bin" ? 3000 : 0;
        file["fileUrl"] = server_.url("/file/3000");
        message["files"].append(file);
    }
    // The loop gives every path but "/p/ok.bin" a lenSvr of 0; this gives the first escaping file
    // 3000, so one file without a place has bytes to fetch and one is empty.
    message["files"][0]["lenSvr"] = 3000;
    auto folder = std::make_shared<FdDownItem>();
    folder->fromJson(message);
    run(folder);
    const Messages recorded = messages();
    const Messages all(recorded.begin() + 1, recorded.end());  // after "init_end"
    // Files 0 and 1 leave no message; only ok.bin, file 2, is reported.
    EXPECT_EQ(skeleton(all), (Names{"begin", "name", "begin:2", "complete:2/1", "all"}));
    // Both files without a place count as errors.
    EXPECT_EQ(folder->errors, 2);
    EXPECT_EQ(rangesAsked(), Names{"/file/3000"});
    EXPECT_EQ(readFile(inFolder("ok.bin")), content(0, 3000));
    std::vector<std::string> found;
    // Walks everything under the test root; each path is cut to its part after root_.path(), so
    // each starts with '/'.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path())) {
        found.push_back(entry.path().string().substr(root_.path().size()));
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (Names{"/down", "/down/F", "/down/F/ok.bin"}));
    expectEnd(false);
}

TEST_F(FdDownloaderTest, AFailedWriteCountsNoUnwrittenByteInTheFolder) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "needs /dev/full, a device that refuses every write";
    }
    auto folder =
        folderOf({{"/file/3000000", "", 3000000}, {"/file/1000", "b.bin", 1000}}, 3001000);
    // File 0's path points at the device, so its body arrives but cannot be stored; the folder
    // total is above 1 MiB, so a checkpoint would fall due if those bytes were counted.
    folder->files[0]->pathLoc = u"/dev/full";
    run(folder);
    EXPECT_EQ(countOf(messages(), "part"), 0) << "no checkpoint for bytes that are not on disk";
    EXPECT_EQ(folder->files[0]->lenLoc, 0);
    // Only b.bin's 1000 bytes count.
    EXPECT_EQ(folder->lenLoc, 1000);
    EXPECT_EQ(folder->errors, 1);
    EXPECT_EQ(folder->success, 1);
    expectEnd(false);
}

}  // namespace
