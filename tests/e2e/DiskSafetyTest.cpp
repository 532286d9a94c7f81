// What the user already has on disk survives every download, end to end through vantrel-host
// against the test server: taken names get a free variant, links and FIFOs at a target or on the
// way to it are refused and left alone, a folder whose server fails leaves its files as they were,
// two files of a folder never share a path, and a resume never keeps a stale tail. Every row also
// gets the same checks: the user's files, links and FIFOs unchanged, nothing written outside the
// download folder, each entry ended exactly as listed, and the host's exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "hosts/get/StateFile.h"
#include "tests/e2e/HostMessages.h"
#include "tests/e2e/HostProcess.h"
#include "tests/e2e/HostRun.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/GeneratedContent.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestServer.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

// A host run with a folder of the user's outside the download folder (where links point), and
// the links and FIFOs the run must leave as they were.
class DiskRun : public HostRun {
public:
    DiskRun() {
        fs::create_directories(folder);
        fs::create_directories(outside);
        allowed.push_back(outside);
    }

    std::string outsideFile(const std::string& name) const { return outside + "/" + name; }

    // A symbolic link at `path` to `target`, expected unchanged after the run.
    void link(const std::string& path, const std::string& target) {
        fs::create_directories(fs::path(path).parent_path());
        fs::create_symlink(target, path);
        links[path] = target;
        allowed.push_back(target);
    }
    void fifo(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        fifos.push_back(path);
    }

    const std::string outside = sandbox.file("outside");
    std::map<std::string, std::string> links;
    std::vector<std::string> fifos;
};

struct DiskRow {
    std::string name;
    std::function<void(DiskRun&)> play;
    Ends ends;
};

void PrintTo(const DiskRow& row, std::ostream* out) {
    *out << row.name;
}

class DiskSafetyTest : public ::testing::TestWithParam<DiskRow> {};

TEST_P(DiskSafetyTest, LeavesTheUsersFilesAlone) {
    const DiskRow& row = GetParam();
    DiskRun run;
    row.play(run);
    ASSERT_NE(run.host, nullptr);
    EXPECT_EQ(run.exitCode, 0) << run.host->errors();
    EXPECT_EQ(closingMessages(run.lines()), row.ends);
    run.expectUserFilesKept();
    for (const auto& [path, target] : run.links) {
        ASSERT_TRUE(fs::is_symlink(path)) << path;
        EXPECT_EQ(fs::read_symlink(path), target) << path;
    }
    for (const std::string& path : run.fifos) {
        EXPECT_TRUE(fs::is_fifo(path)) << path;
    }
}

// The path a file job was told in its "down_recv_name".
std::string toldPath(const std::vector<std::string>& lines, std::int64_t id) {
    for (const std::string& line : lines) {
        const Json::Value message = parseMessage(line);
        if (message["name"] == "down_recv_name" && message["id"].asInt64() == id) {
            return message["pathLoc"].asString();
        }
    }
    return "(none)";
}

// The folder's final "down_complete" carries its counts as integers.
void expectFolderCounts(const DiskRun& run, int success, int errors) {
    Json::Value last;
    for (const std::string& line : run.lines()) {
        const Json::Value message = parseMessage(line);
        if (message["name"] == "down_complete" && message["all"] == true) {
            last = message;
        }
    }
    ASSERT_TRUE(last["success"].isInt()) << last.toStyledString();
    ASSERT_TRUE(last["errors"].isInt()) << last.toStyledString();
    EXPECT_EQ(last["success"].asInt(), success);
    EXPECT_EQ(last["errors"].asInt(), errors);
}

std::string namedFile(std::int32_t id, const std::string& url, const std::string& nameCustom) {
    Json::Value message;
    message["name"] = "add_file";
    message["id"] = id;
    message["fileUrl"] = url;
    message["nameCustom"] = nameCustom;
    return messageText(message);
}

struct FolderFile {
    std::string url;
    std::string pathLoc;  // the page's path of the file
    std::int64_t lenSvr = 1000;
    std::int64_t lenLoc = 0;
};

// "add_folder" with the page's folder path `pathLoc`; a `lenLoc` above 0 is the page's copy of an
// earlier run, whose files' paths are already placed.
std::string addFolder(std::int32_t id, const std::string& nameLoc, const std::string& pathLoc,
                      const std::vector<FolderFile>& files, std::int64_t lenLoc = 0) {
    Json::Value message;
    message["name"] = "add_folder";
    message["id"] = id;
    message["nameLoc"] = nameLoc;
    message["pathLoc"] = pathLoc;
    message["lenLoc"] = Json::Int64{lenLoc};
    std::int64_t lenSvr = 0;
    for (const FolderFile& file : files) {
        Json::Value entry;
        entry["fileUrl"] = file.url;
        entry["pathLoc"] = file.pathLoc;
        entry["lenSvr"] = Json::Int64{file.lenSvr};
        entry["lenLoc"] = Json::Int64{file.lenLoc};
        message["files"].append(entry);
        lenSvr += file.lenSvr;
    }
    message["lenSvr"] = Json::Int64{lenSvr};
    return messageText(message);
}

// Fetches `target` into a folder that already holds the files `taken`: the download lands on
// `expected`, a free variant of the name.
std::function<void(DiskRun&)> intoTakenName(const std::string& target, const Names& taken,
                                            const std::string& expected,
                                            const std::string& nameCustom = "") {
    return [=](DiskRun& run) {
        for (const std::string& name : taken) {
            run.keep(run.file(name));
        }
        const std::string url = run.url(target);
        run.begin({nameCustom.empty() ? addFile(1, url) : namedFile(1, url, nameCustom)});
        run.finish();
        EXPECT_EQ(toldPath(run.lines(), 1), run.file(expected));
        EXPECT_TRUE(readFile(run.file(expected)) == content(0, 3000));
    };
}

// A server names the file `disposition`; a user's file of that very name is already there.
std::function<void(DiskRun&)> dotNameFromTheServer(const std::string& name,
                                                   const std::string& expected) {
    const std::string disposition = "attachment; filename=\"" + name + "\"";
    return [=](DiskRun& run) {
        run.keep(run.file(name));
        run.begin({addFile(1, run.url("/file/3000/plain.bin?cd=" + escaped(disposition)))});
        run.finish();
        EXPECT_EQ(toldPath(run.lines(), 1), run.file(expected));
        EXPECT_TRUE(readFile(run.file(expected)) == content(0, 3000));
    };
}

// Two entries at once with one name, taken by a user's file: each gets a variant of its own.
void twoEntriesTakeTwoFreeNames(DiskRun& run) {
    run.keep(run.file("x.bin"));
    const std::string disposition = escaped("attachment; filename=\"x.bin\"");
    run.begin({addFile(1, run.url("/file/300000/a?slow=1&cd=" + disposition)),
               addFile(2, run.url("/file/200000/b?slow=1&cd=" + disposition))});
    run.finish();
    const std::string first = toldPath(run.lines(), 1);
    const std::string second = toldPath(run.lines(), 2);
    EXPECT_EQ((std::set<std::string>{first, second}),
              (std::set<std::string>{run.file("x (1).bin"), run.file("x (2).bin")}));
    EXPECT_TRUE(readFile(first) == content(0, 300000)) << first;
    EXPECT_TRUE(readFile(second) == content(0, 200000)) << second;
}

void getIntoATakenName(DiskRun& run) {
    run.keep(run.file("big.bin"));
    run.get({run.url("/file/3000/big.bin")});
    EXPECT_TRUE(readFile(run.file("big (1).bin")) == content(0, 3000));
}

// The server names get's own state file: the download takes a visible name and the state stays.
void getWithTheStateFileName(DiskRun& run) {
    const std::string url = run.url("/file/3000/plain.bin?cd=" +
                                    escaped("attachment; filename=\".vantrel-state.json\""));
    run.get({url});
    EXPECT_TRUE(readFile(run.file("_vantrel-state.json")) == content(0, 3000));
    StateFile state(run.file(StateFile::kFileName));
    std::string error;
    ASSERT_TRUE(state.load(error)) << error;
    const ResumeFigures* figures = state.find(url);
    ASSERT_NE(figures, nullptr);
    EXPECT_EQ(figures->pathLoc, run.file("_vantrel-state.json"));
    EXPECT_TRUE(figures->complete);
}

// The page names a link to a file of the user's outside the download folder as the target.
std::function<void(DiskRun&)> linkAtTheTarget(std::int64_t lenLoc) {
    return [lenLoc](DiskRun& run) {
        run.keep(run.outsideFile("victim.bin"));
        run.link(run.file("part.bin"), run.outsideFile("victim.bin"));
        run.begin({addFile(1, run.url("/file/3000"), run.file("part.bin"), lenLoc, 3000)});
        run.finish();
    };
}

// The page's target lies in a folder that is a link to a folder of the user's.
void linkOnTheWayToTheTarget(DiskRun& run) {
    run.keep(run.outsideFile("victims/a.bin"));
    run.link(run.file("sub"), run.outsideFile("victims"));
    run.begin({addFile(1, run.url("/file/3000"), run.file("sub/a.bin"), 0, 3000),
               addFile(2, run.url("/file/3000"), run.file("sub/new.bin"), 0, 3000)});
    run.finish();
}

void fifoAtTheTarget(DiskRun& run) {
    run.fifo(run.file("pipe.bin"));
    run.begin({addFile(1, run.url("/file/3000"), run.file("pipe.bin"), 0, 3000)});
    run.finish();
}

// A stop while the request for a FIFO's path waits for an answer that never comes.
std::function<void(DiskRun&)> stopBeforeTheFifo(const std::string& stop) {
    return [stop](DiskRun& run) {
        run.fifo(run.file("pipe.bin"));
        HostProcess& host =
            run.begin({addFile(1, run.url("/file/3000?mute=1"), run.file("pipe.bin"), 0, 3000)});
        ASSERT_TRUE(run.server.waitForRequests(1, HostProcess::kPatience));
        host.send(stop);
        ASSERT_FALSE(host.awaitLine("\"down_stoped\"").empty());
        run.finish();
    };
}

// A folder's files behind a link to a folder, at a link and at a FIFO all fail; the one plain
// file completes.
void linksAndFifoInAFolder(DiskRun& run) {
    run.keep(run.outsideFile("victims/a.bin"));
    run.keep(run.outsideFile("victim.bin"));
    run.link(run.file("set/sub"), run.outsideFile("victims"));
    run.link(run.file("set/b.bin"), run.outsideFile("victim.bin"));
    run.fifo(run.file("set/p.bin"));
    const std::string url = run.url("/file/1000");
    // Begun before, so its files go where the page kept them: into the folder with the links.
    run.begin({addFolder(1, "set", run.file("set"),
                         {{url, run.file("set/ok.bin")},
                          {url, run.file("set/sub/a.bin")},
                          {url, run.file("set/sub/new.bin")},
                          {url, run.file("set/b.bin")},
                          {url, run.file("set/p.bin")}},
                         1)});
    run.finish();
    expectFolderCounts(run, 1, 4);
    EXPECT_TRUE(readFile(run.file("set/ok.bin")) == content(0, 1000));
}

// The folder's own place under the download folder is a link to a folder of the user's.
void folderThatIsALink(DiskRun& run) {
    run.keep(run.outsideFile("victims/a.bin"));
    run.link(run.file("set"), run.outsideFile("victims"));
    const std::string url = run.url("/file/1000");
    run.begin({addFolder(1, "set", run.file("set"),
                         {{url, run.file("set/a.bin")}, {url, run.file("set/b.bin")}}, 1)});
    run.finish();
    expectFolderCounts(run, 0, 2);
}

// A new folder of the name of one the user has takes a free variant of the name.
void newFolderBesideTheUsersFolder(DiskRun& run) {
    run.keep(run.file("set/a.bin"));
    run.begin({addFolder(1, "set", "/r/set", {{run.url("/file/1000"), "/r/set/a.bin"}})});
    run.finish();
    expectFolderCounts(run, 1, 0);
    EXPECT_TRUE(readFile(run.file("set (1)/a.bin")) == content(0, 1000));
}

// The folder is added again over the user's copies while its server fails.
void folderReaddedWhileTheServerFails(DiskRun& run) {
    run.keep(run.file("set/a.bin"));
    run.keep(run.file("set/b.bin"), "another of the user's files");
    run.begin({addFolder(1, "set", run.file("set"),
                         {{run.url("/file/1000?status=404"), run.file("set/a.bin")},
                          {closedPortUrl("/file/1000"), run.file("set/b.bin")}},
                         1)});
    run.finish();
    expectFolderCounts(run, 0, 2);
}

void folderAllFetched(DiskRun& run) {
    run.begin({addFolder(1, "set", "/r/set",
                         {{run.url("/file/1000"), "/r/set/a.bin"},
                          {run.url("/file/2000"), "/r/set/sub/b.bin", 2000}})});
    run.finish();
    expectFolderCounts(run, 2, 0);
    EXPECT_TRUE(readFile(run.file("set/a.bin")) == content(0, 1000));
    EXPECT_TRUE(readFile(run.file("set/sub/b.bin")) == content(0, 2000));
}

// Spellings of one path: only the first is fetched.
void onePathTwiceInAFolder(DiskRun& run) {
    run.begin({addFolder(1, "set", "/r/set",
                         {{run.url("/file/1000/first"), "/r/set/a.bin"},
                          {run.url("/file/2000/second"), "/r/set/./a.bin", 2000},
                          {run.url("/file/3000/third"), "/r/set/x/../a.bin", 3000},
                          {run.url("/file/4000/fourth"), "/r/set//a.bin", 4000}})});
    run.finish();
    expectFolderCounts(run, 1, 3);
    EXPECT_TRUE(readFile(run.file("set/a.bin")) == content(0, 1000));
    const auto requests = run.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/file/1000/first");
}

// A ranged resume (206) onto a partial file longer than the whole file.
void resumeOntoALongerFile(DiskRun& run) {
    const std::string path = run.file("part.bin");
    ASSERT_TRUE(writeFile(path, content(0, 300000)));
    run.begin({addFile(1, run.url("/file/200000"), path, 100000, 200000)});
    run.finish();
    EXPECT_TRUE(readFile(path) == content(0, 200000));
    const auto requests = run.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.count("range"), 1u);
}

// The same for a folder's file, the page handing back the folder as an earlier run placed it.
void folderResumeOntoALongerFile(DiskRun& run) {
    const std::string path = run.file("set/part.bin");
    fs::create_directories(run.file("set"));
    ASSERT_TRUE(writeFile(path, content(0, 300000)));
    run.begin({addFolder(1, "set", run.file("set"),
                         {{run.url("/file/200000"), path, 200000, 100000}}, 100000)});
    run.finish();
    expectFolderCounts(run, 1, 0);
    EXPECT_TRUE(readFile(path) == content(0, 200000));
}

std::vector<DiskRow> rows() {
    const Names complete = {"down_complete"};
    const Names refused = {"down_error:2", "down_stoped"};
    const Names stopped = {"down_stoped"};
    return {
        {"TakenNameGetsAVariant",
         intoTakenName("/file/3000/big.bin", {"big.bin"}, "big (1).bin"),
         {{1, complete}}},
        {"TakenVariantsAreSkipped",
         intoTakenName("/file/3000/big.bin", {"big.bin", "big (1).bin", "big (2).bin"},
                       "big (3).bin"),
         {{1, complete}}},
        {"TakenNameWithoutExtension",
         intoTakenName("/file/3000/data", {"data"}, "data (1)"),
         {{1, complete}}},
        {"TakenCustomName",
         intoTakenName("/file/3000/x.bin", {"report.pdf"}, "report (1).pdf", "report.pdf"),
         {{1, complete}}},
        {"DotNameFromTheServer", dotNameFromTheServer(".bashrc", "_bashrc"), {{1, complete}}},
        {"StateFileNameFromTheServer",
         dotNameFromTheServer(".vantrel-state.json", "_vantrel-state.json"),
         {{1, complete}}},
        {"TwoEntriesTakeTwoFreeNames", twoEntriesTakeTwoFreeNames, {{1, complete}, {2, complete}}},
        {"GetIntoATakenName", getIntoATakenName, {}},
        {"GetWithTheStateFileName", getWithTheStateFileName, {}},
        {"LinkAtTheTarget", linkAtTheTarget(0), {{1, refused}}},
        {"LinkAtTheTargetResumed", linkAtTheTarget(5), {{1, refused}}},
        {"LinkOnTheWayToTheTarget", linkOnTheWayToTheTarget, {{1, refused}, {2, refused}}},
        {"FifoAtTheTarget", fifoAtTheTarget, {{1, refused}}},
        {"StopFileBeforeAFifo",
         stopBeforeTheFifo(R"({"name":"stop_file","id":1})"),
         {{1, stopped}}},
        {"StopQueueBeforeAFifo", stopBeforeTheFifo(R"({"name":"stop_queue"})"), {{1, stopped}}},
        {"LinksAndFifoInAFolder", linksAndFifoInAFolder, {{1, complete}}},
        {"FolderThatIsALink", folderThatIsALink, {{1, complete}}},
        {"NewFolderBesideTheUsersFolder", newFolderBesideTheUsersFolder, {{1, complete}}},
        {"FolderReaddedWhileTheServerFails", folderReaddedWhileTheServerFails, {{1, complete}}},
        {"FolderAllFetched", folderAllFetched, {{1, complete}}},
        {"OnePathTwiceInAFolder", onePathTwiceInAFolder, {{1, complete}}},
        {"ResumeOntoALongerFile", resumeOntoALongerFile, {{1, complete}}},
        {"FolderResumeOntoALongerFile", folderResumeOntoALongerFile, {{1, complete}}},
    };
}

INSTANTIATE_TEST_SUITE_P(Rows, DiskSafetyTest, ::testing::ValuesIn(rows()), RowName());

}  // namespace
}  // namespace vantrel::test
