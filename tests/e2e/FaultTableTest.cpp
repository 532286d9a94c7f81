// Faults end to end: vantrel-host plays the page against the test server (plain and over TLS),
// or runs `get`, one row per fault with the closing messages it must end in. Every row runs with
// the download folder on a file system that keeps user extended attributes and on one that keeps
// none (ramfs), and gets the same checks: nothing is written outside the download folder, the
// bytes on disk are never fewer than the last "lenLoc" the page was told, and a partial file
// prepared before the run keeps its bytes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "hosts/get/StateFile.h"
#include "tests/e2e/DownloadFileSystem.h"
#include "tests/e2e/HostMessages.h"
#include "tests/e2e/HostProcess.h"
#include "tests/e2e/HostRun.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/GeneratedContent.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestServer.h"
#include "tests/fixtures/TlsFront.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

// A JSON string literal holding `text` byte for byte: '"', '\' and control characters are
// escaped as JSON wants, every other byte, invalid UTF-8 included, reaches the host as it is.
std::string quoted(const std::string& text) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            out += {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15]};
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string field(const std::string& name, const std::string& text) {
    return quoted(name) + ":" + quoted(text);
}

// A download folder on a file system of 1 MiB; a limit on the host's file size where mounting
// is not allowed.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& folder) : folder_(folder) {
        fs::create_directories(folder);
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

// A host run with a TLS port in front of the server and a bystander file beside the download
// folder. The download folder lies deep in the sandbox, so that every ".." a hostile name climbs
// still ends inside it, where the stray check sees it, and never in a folder that other runs
// share.
class FaultRun : public HostRun {
public:
    explicit FaultRun(FileSystem fileSystem)
        : HostRun("1/2/3/4/5/6/7/8/dl"), place(folder, fileSystem) {
        keep(sandbox.file("bystander"), "keep");
    }

    // A path of this run's own outside the download folder, for names that try to get there.
    std::string outside(const std::string& name) const { return sandbox.file(name); }

    // A partial file of the first `length` bytes of generated content, checked after the run.
    std::string prepare(const std::string& name, std::size_t length) {
        fs::create_directories(folder);
        const std::string path = file(name);
        writeFile(path, content(0, length));
        prepared[path] = length;
        return path;
    }

    // The first `length` bytes of the file that the figures told are held to.
    std::string heldTo(std::size_t length) const {
        return whole.empty() ? content(0, length) : whole.substr(0, length);
    }

    DownloadFileSystem place;  // unmounted after `disk`, before the sandbox is removed
    TlsFront tls{server.port()};
    const std::string home = folder;
    std::map<std::string, std::size_t> prepared;
    std::map<std::string, std::string> pagePaths;  // the "pathLoc" the page gave, by entry id
    std::string whole;  // the file that a row expects, when not version 0 of generated content
    std::unique_ptr<SmallDisk> disk;  // unmounted before the sandbox is removed
};

struct FaultRow {
    std::string name;
    std::function<void(FaultRun&)> play;
    Ends ends;  // ids not listed are not checked
};

void PrintTo(const FaultRow& row, std::ostream* out) {
    *out << row.name;
}

// The path of each file the page was told about: a file job's "down_recv_name", a folder's file's
// "down_begin"; with the last "lenLoc" told for it.
struct Told {
    std::string path;
    std::int64_t lenLoc = 0;
};

std::map<std::string, Told> toldFigures(const std::vector<std::string>& lines) {
    std::map<std::string, Told> told;
    for (const std::string& line : lines) {
        const Json::Value message = parseMessage(line);
        if (!message.isObject()) {
            continue;
        }
        const std::string id = message["id"].asString();
        const std::string name = message["name"].asString();
        const Json::Value& inner = message["file"];
        const std::string key = inner.isObject() ? id + "/" + inner["id"].asString() : id;
        if (name == "down_recv_name" && !inner.isObject() && !message.isMember("folder")) {
            told[key].path = message["pathLoc"].asString();
        } else if (name == "down_begin" && inner.isObject()) {
            told[key].path = inner["pathLoc"].asString();
        } else if (name == "down_process") {
            told[key].lenLoc = (inner.isObject() ? inner : message)["lenLoc"].asInt64();
        }
    }
    return told;
}

class FaultTableTest : public ::testing::TestWithParam<std::tuple<FaultRow, FileSystem>> {};

TEST_P(FaultTableTest, EndsSoundly) {
    const auto& [row, fileSystem] = GetParam();
    FaultRun run(fileSystem);
    if (!run.place.ready()) {
        return;
    }
    ASSERT_TRUE(run.tls.ready());
    row.play(run);
    ASSERT_EQ(run.exitCode, 0) << run.host->errors();
    const std::vector<std::string> lines = run.host->output();

    const Ends ends = closingMessages(lines);
    for (const auto& [id, expected] : row.ends) {
        const auto found = ends.find(id);
        EXPECT_EQ(found == ends.end() ? Names{} : found->second, expected) << "entry " << id;
    }

    run.expectUserFilesKept();

    for (const auto& [key, told] : toldFigures(lines)) {
        if (told.lenLoc <= 0) {
            continue;
        }
        const std::string onDisk = readFile(told.path.empty() ? run.pagePaths[key] : told.path);
        const auto lenLoc = static_cast<std::size_t>(told.lenLoc);
        ASSERT_GE(onDisk.size(), lenLoc) << key << " " << told.path;
        EXPECT_TRUE(onDisk.substr(0, lenLoc) == run.heldTo(lenLoc)) << key << " " << told.path;
    }
    for (const auto& [path, length] : run.prepared) {
        const std::string onDisk = readFile(path);
        ASSERT_GE(onDisk.size(), length) << path;
        EXPECT_TRUE(onDisk.substr(0, length) == content(0, length)) << path;
    }
}

// One "add_file" for a test server target, played to the end of the queue.
std::function<void(FaultRun&)> fetch(const std::string& target) {
    return [target](FaultRun& run) {
        run.begin({addFile(1, run.url(target))});
        run.finish();
    };
}

// Resumes a prepared partial file of `have` bytes, the page claiming `lenSvr`.
std::function<void(FaultRun&)> resume(const std::string& target, std::size_t have,
                                      std::int64_t lenSvr) {
    return [=](FaultRun& run) {
        const std::string path = run.prepare("part.bin", have);
        run.pagePaths["1"] = path;
        run.begin({addFile(1, run.url(target), path, static_cast<std::int64_t>(have), lenSvr)});
        run.finish();
    };
}

// Resumes a prepared partial file, stops the entry once `moment` is seen, and ends.
std::function<void(FaultRun&)> resumeThenStop(const std::string& target,
                                              const std::string& moment) {
    return [=](FaultRun& run) {
        const std::string path = run.prepare("part.bin", 100000);
        run.pagePaths["1"] = path;
        HostProcess& host = run.begin({addFile(1, run.url(target), path, 100000, 2000000)}, 65536);
        ASSERT_FALSE(host.awaitLine(moment).empty());
        host.send(R"({"name":"stop_file","id":1})");
        ASSERT_FALSE(host.awaitLine("\"down_stoped\"").empty());
        run.finish();
    };
}

// The old partial file is longer than the whole new body: the complete file ends at its length.
void wholeBodyShorterThanTheOldFile(FaultRun& run) {
    fs::create_directories(run.folder);
    const std::string path = run.file("part.bin");
    writeFile(path, content(0, 300000));
    run.pagePaths["1"] = path;
    run.begin({addFile(1, run.url("/file/200000?ignorerange=1"), path, 100000, 200000)});
    run.finish();
    EXPECT_TRUE(readFile(path) == content(0, 200000));
}

void redirectToOtherSchemes(FaultRun& run) {
    const std::string port = std::to_string(run.server.port());
    run.begin({addFile(1, run.url("/redirect/1?to=" + escaped("file:///etc/hostname"))),
               addFile(2, run.url("/redirect/2?to=" + escaped("ftp://127.0.0.1:" + port + "/x"))),
               addFile(3, run.url("/redirect/1?to=" + escaped("gopher://127.0.0.1:" + port)))});
    run.finish();
}

void badCertificate(FaultRun& run) {
    run.begin({addFile(1, run.tls.url("/file/300000"))});
    run.finish();
}

void certificateAcceptedOnRequest(FaultRun& run) {
    run.begin({addFile(1, run.tls.url("/file/300000"))}, 1048576, {"--insecure-tls"});
    run.finish();
    EXPECT_TRUE(readFile(run.file("300000")) == content(0, 300000));
}

void diskFull(FaultRun& run) {
    run.disk = std::make_unique<SmallDisk>(run.folder);
    if (!run.disk->mounted()) {
        // Ignored before the start, so that the host inherits it and a write past the limit
        // fails with EFBIG instead of killing it.
        ::signal(SIGXFSZ, SIG_IGN);
    }
    HostProcess& host = run.start();
    if (!run.disk->mounted()) {
        const rlimit limit{1 << 20, 1 << 20};
        ASSERT_EQ(::prlimit(host.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    }
    host.send(initMessage(run.folder, 65536));
    host.send(addFile(1, run.url("/file/3000000")));
    host.send(kStartQueue);
    run.finish();
    EXPECT_LE(lastMessage(host.output(), "down_process")["lenLoc"].asInt64(), 1 << 20);
}

void folderUnderAFile(FaultRun& run) {
    const std::string plain = run.sandbox.file("plain");
    writeFile(plain, "not a folder");
    run.allowed.push_back(plain);
    run.folder = plain + "/dl";
    HostProcess& host = run.start();
    host.send(initMessage(run.folder));
    host.send(addFile(1, run.url("/file/300000")));
    host.send(kStartQueue);
    run.finish();
    run.folder = run.home;
    EXPECT_EQ(readFile(plain), "not a folder");
}

// Every name the host was told lies directly in the download folder.
void expectEveryNameInFolder(const FaultRun& run) {
    for (const std::string& line : run.host->output()) {
        const Json::Value message = parseMessage(line);
        if (message["name"] == "down_recv_name") {
            EXPECT_EQ(fs::path(message["pathLoc"].asString()).parent_path(), run.folder) << line;
        }
    }
}

void hostileServerNames(FaultRun& run) {
    const std::string absolute = run.outside("escape-2.bin");
    const std::vector<std::string> names = {
        R"(attachment; filename="../../escape-1.bin")",
        "attachment; filename=\"" + absolute + "\"",
        "attachment; filename=\"a\x01\x1b\x7f"
        "b.bin\"",
        R"(attachment; filename="..")",
        R"(attachment; filename*=UTF-8''..%2F..%2Fescape-3.bin)",
        R"(attachment; filename="")"};
    std::vector<std::string> messages;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Each address has a name of its own to fall back to: one path for two entries at once
        // would be refused.
        const std::string own = "/file/1000/n" + std::to_string(i + 1);
        messages.push_back(
            addFile(static_cast<std::int32_t>(i + 1), run.url(own + "?cd=" + escaped(names[i]))));
    }
    run.begin(messages);
    run.finish();
    expectEveryNameInFolder(run);
    EXPECT_FALSE(fs::exists(absolute));
}

void hostilePageNames(FaultRun& run) {
    const std::string absolute = run.outside("escape-4.bin");
    const std::vector<std::string> names = {"../../escape-1.bin",
                                            absolute,
                                            "a\x01\n\r\x7f"
                                            "b.bin",
                                            "..",
                                            "./.",
                                            "  ",
                                            "sub\\..\\..\\escape-5.bin",
                                            std::string(300, 'x')};
    std::vector<std::string> messages;
    for (std::size_t i = 0; i < names.size(); ++i) {
        messages.push_back("{\"name\":\"add_file\",\"id\":" + std::to_string(i + 1) + "," +
                           field("fileUrl", run.url("/file/1000/n" + std::to_string(i + 1))) + "," +
                           field("nameCustom", names[i]) + "}");
    }
    run.begin(messages);
    run.finish();
    expectEveryNameInFolder(run);
    EXPECT_FALSE(fs::exists(absolute));
}

// Two entries that resolve to one file run side by side: the second may not empty the file the
// first is writing. Two at a time, by id: the third starts once the short second one has ended,
// while the first still runs.
void twoEntriesOneName(FaultRun& run) {
    const auto named = [&run](std::int32_t id, const std::string& target) {
        return "{\"name\":\"add_file\",\"id\":" + std::to_string(id) + "," +
               field("fileUrl", run.url(target)) + "," + field("nameCustom", "same.bin") + "}";
    };
    run.begin({named(1, "/file/2000000?slow=2"), addFile(2, run.url("/file/100000?slow=5")),
               named(3, "/file/1000")},
              65536);
    run.finish();
    // The second entry to choose the name gets a free variant of it.
    EXPECT_TRUE(readFile(run.file("same.bin")) == content(0, 2000000));
    EXPECT_TRUE(readFile(run.file("same (1).bin")) == content(0, 1000));
}

void hostileFolder(FaultRun& run) {
    const std::string url = run.url("/file/1000");
    const auto file = [&url](const std::string& path) {
        return "{" + field("fileUrl", url) + "," + field("pathLoc", path) + ",\"lenSvr\":1000}";
    };
    const std::vector<std::string> folders = {
        "{\"name\":\"add_folder\",\"id\":1," + field("nameLoc", "../..") + "," +
            field("pathLoc", "/r/set") + ",\"lenSvr\":4000,\"files\":[" +
            file("/r/set/../../../.." + run.outside("escape-6.bin")) + "," + file("/r/set/ok.bin") +
            "," + file("/r/set/sub/../../escape-7.bin") + "," + file("/elsewhere/../x.bin") + "]}",
        "{\"name\":\"add_folder\",\"id\":2," + field("nameLoc", "/") + "," +
            field("pathLoc", "..") + ",\"lenSvr\":2000,\"files\":[" + file("../escape-8.bin") +
            "," + file("..\\..\\escape-9.bin") + "]}"};
    run.begin(folders);
    run.finish();
    EXPECT_FALSE(fs::exists(run.outside("escape-6.bin")));
    EXPECT_TRUE(readFile(run.file("set/ok.bin")) == content(0, 1000));
}

void cookieWithLineBreak(FaultRun& run) {
    HostProcess& host = run.start();
    host.send("{\"name\":\"init\",\"config\":{" + field("Folder", run.folder) + "," +
              field("Cookie", "a=b\r\nX-Injected: yes\r\n\r\nGET / HTTP/1.1") + "}}");
    host.send(addFile(1, run.url("/file/1000")));
    host.send(kStartQueue);
    run.finish();
    const auto requests = run.server.requests();
    ASSERT_FALSE(requests.empty());
    for (const RecordedRequest& request : requests) {
        EXPECT_EQ(request.headers.count("x-injected"), 0u);
        EXPECT_EQ(request.headers.count("cookie"), 0u);
    }
    EXPECT_EQ(requests.size(), 1u);
}

void hugeFolder(FaultRun& run) {
    const std::string url = run.url("/file/1000");
    std::string folder =
        "{\"name\":\"add_folder\",\"id\":1,\"nameLoc\":\"big\",\"pathLoc\":\"/r/"
        "big\",\"lenSvr\":100000000,\"files\":[";
    for (int i = 0; i < 100000; ++i) {
        folder += (i == 0 ? "{" : ",{") + field("fileUrl", url) + ",\"pathLoc\":\"/r/big/f" +
                  std::to_string(i) + "\",\"lenSvr\":1000}";
    }
    HostProcess& host = run.begin({folder + "]}"});
    ASSERT_FALSE(host.awaitLine("\"init_end\"").empty());
    ASSERT_FALSE(host.awaitLine("\"all\":false").empty());
    host.send(R"({"name":"stop_queue"})");
    ASSERT_FALSE(host.awaitLine("\"queue_end\"").empty());
    run.finish();
    EXPECT_TRUE(readFile(run.file("big/f0")) == content(0, 1000));
}

void hugeMessage(FaultRun& run) {
    const std::string line =
        "{\"name\":\"add_file\",\"id\":9," +
        field("fileUrl", run.url("/file/1000?pad=" + std::string(64 << 20, 'a'))) + "}";
    run.begin({line, addFile(1, run.url("/file/300000"))});
    run.finish();
    EXPECT_EQ(closingMessages(run.host->output()).count(9), 0u);
}

// Invalid UTF-8 (a lone byte, a cut sequence, an overlong '/', an encoded surrogate) and lone
// UTF-16 surrogates in every text the page hands over. "init" drops the waiting entries, so the
// settings are tried first, each with a download of its own, then the entries.
const std::vector<std::string> kBadText = {"\xff",         "\xc3",    "\xc0\xaf",
                                           "\xed\xa0\x80", "\\ud800", "\\udfff\\ud800"};

// "name":"<prefix><bad>x", raw, so that the escapes reach the parser as written.
std::string badField(const std::string& name, const std::string& prefix, const std::string& bad) {
    return "\"" + name + "\":\"" + prefix + bad + "x\"";
}

void invalidText(FaultRun& run) {
    const std::string url = run.url("/file/1000");
    HostProcess& host = run.start();
    for (const std::string& bad : kBadText) {
        host.send("{\"name\":\"init\",\"config\":{" + badField("Folder", run.folder + "/F", bad) +
                  "," + badField("Cookie", "c=", bad) + "}}");
        host.send(addFile(2, url));
        host.send(kStartQueue);
        ASSERT_FALSE(host.awaitLine("\"queue_end\"").empty());
    }
    host.send(initMessage(run.folder));
    std::int32_t id = 10;
    for (const std::string& bad : kBadText) {
        // Invalid texts may all turn into the same name; a name of their own per text keeps two
        // entries from meeting at one file, which is another row's case.
        const std::string n = std::to_string(id);
        host.send("{" + badField("name", "add_file", bad) + ",\"id\":3," + field("fileUrl", url) +
                  "}");
        host.send("{\"name\":\"add_file\",\"id\":" + std::to_string(id++) + "," +
                  badField("fileUrl", url + "/", bad) + "," + badField("nameCustom", "N" + n, bad) +
                  "}");
        host.send("{\"name\":\"add_file\",\"id\":" + std::to_string(id++) + "," +
                  field("fileUrl", url) + "," + badField("pathLoc", run.folder + "/p" + n, bad) +
                  "}");
        host.send("{\"name\":\"add_folder\",\"id\":" + std::to_string(id++) + "," +
                  badField("nameLoc", "L" + n, bad) + "," + badField("pathLoc", "/r/", bad) +
                  ",\"lenSvr\":1000,\"files\":[{" + badField("fileUrl", url + "?", bad) + "," +
                  badField("pathLoc", "/r/" + bad + "x/", bad) + ",\"lenSvr\":1000}]}");
    }
    host.send(addFile(1, run.url("/file/300000")));
    host.send(kStartQueue);
    run.finish();
    // Every entry the control took ends once; a message the parser refused added none.
    const Ends ends = closingMessages(host.output());
    for (const auto& [entry, names] : ends) {
        if (entry != 2) {
            EXPECT_EQ(names.size(), 1u)
                << "entry " << entry << ": " << testing::PrintToString(names);
        }
    }
    EXPECT_EQ(ends.count(3), 0u);
    EXPECT_EQ(ends.at(2), Names(kBadText.size(), "down_complete"));
}

// The last "down_process" before "down_begin": "lenLoc" 0 and a "restart" cause when the file
// started over.
Json::Value progressAtBegin(const std::vector<std::string>& lines) {
    Json::Value last;
    for (const std::string& line : lines) {
        const Json::Value message = parseMessage(line);
        if (message["name"] == "down_begin") {
            break;
        }
        if (message["name"] == "down_process") {
            last = message;
        }
    }
    return last;
}

// The server's file changes between a run that ends part way and the resume, and the server
// ignores If-Range: the part it sends names its version (by ETag; by Last-Modified with
// noetag=1), which is not the one kept with the partial file, and may not be joined to it.
constexpr std::size_t kVersioned = 4000000;
constexpr const char* kChanged = "v=2&noifrange=1";

std::string newerVersion() {
    return content(2 * kVersionShift, kVersioned);
}

// The stdio host, which the page hands its figures.
std::function<void(FaultRun&)> resumeAnotherVersion(const std::string& options) {
    return [options](FaultRun& run) {
        const std::string url = run.url("/file/4000000/v.bin?v=1" + options);
        run.server.overlay("close=1000000");
        run.begin({addFile(1, url)}, 65536);
        run.finish();
        const std::vector<std::string> first = run.lines();
        const std::string path = lastMessage(first, "down_recv_name")["pathLoc"].asString();
        const std::int64_t have = lastMessage(first, "down_process")["lenLoc"].asInt64();
        ASSERT_GT(have, 0);
        run.pagePaths["1"] = path;
        run.server.overlay(kChanged);
        run.begin({addFile(1, url, path, have, kVersioned)});
        run.finish();
        // Unvalidated where the file system keeps no validator and the page gave none: the part
        // is joined to the old bytes, as Validator.h says.
        const bool validated = run.place.kind() == FileSystem::Plain;
        SCOPED_TRACE(validated ? "validated: starts over" : "unvalidated: the part is joined");
        run.whole = newerVersion();
        if (validated) {
            const Json::Value told = progressAtBegin(run.lines());
            EXPECT_EQ(told["lenLoc"].asInt64(), 0) << "the page is told the file starts over";
            EXPECT_EQ(told["restart"].asString(), "the server's file changed");
        } else {
            run.whole.replace(0, static_cast<std::size_t>(have),
                              content(kVersionShift, static_cast<std::size_t>(have)));
        }
        EXPECT_TRUE(readFile(path) == run.whole);
    };
}

// `get`, stopped with Ctrl-C, which keeps the figures itself.
std::function<void(FaultRun&)> getResumeAnotherVersion(const std::string& options) {
    return [options](FaultRun& run) {
        const std::vector<std::string> args = {run.url("/file/4000000/v.bin?v=1" + options),
                                               "--name", "v.bin"};
        run.server.overlay("slow=2");
        ASSERT_NO_FATAL_FAILURE(run.getStopped(args));
        run.server.overlay(kChanged);
        run.get(args);
        EXPECT_TRUE(readFile(run.file("v.bin")) == newerVersion());
        EXPECT_FALSE(fs::exists(run.file("v (1).bin")));
    };
}

// `get` killed outright at moments drawn from a fixed seed, over and over, then run to its end:
// every file whole, each once, and nothing else left in the folder but the state. The delays are
// the point here; what is checked does not depend on where the kills fell.
void getKilledOverAndOver(FaultRun& run) {
    constexpr std::size_t kSize = 3000000;
    const std::set<std::string> names = {"k1.bin", "k2.bin", "k3.bin", "k4.bin"};
    std::vector<std::string> urls;
    for (const std::string& name : names) {
        urls.push_back(run.url("/file/" + std::to_string(kSize) + "/" + name));
    }
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delayMs(0, 2000);
    run.server.overlay("slow=10");
    for (int round = 0; round < 12; ++round) {
        HostProcess& host = run.start(run.getCommand(urls));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        host.signal(SIGKILL);
        host.finish();
    }
    run.server.overlay("");
    run.get(urls);
    const std::string state = StateFile::kFileName;
    for (const auto& entry : fs::directory_iterator(run.folder)) {
        const std::string name = entry.path().filename().string();
        // The state, its lock and its journal.
        EXPECT_TRUE(names.contains(name) || name.starts_with(state))
            << "left in the folder: " << name << ", "
            << (entry.is_regular_file() ? entry.file_size() : 0) << " bytes";
    }
    for (const std::string& name : names) {
        EXPECT_TRUE(readFile(run.file(name)) == content(0, kSize)) << name;
    }
}

std::vector<FaultRow> rows() {
    const Names error1 = {"down_error:1"};
    const Names complete = {"down_complete"};
    const Names stopped = {"down_stoped"};
    return {
        {"BodyShorterThanLength", fetch("/file/300000?close=100000"), {{1, error1}}},
        {"BrokenChunkedBody", fetch("/file/300000?chunked=1&close=100000"), {{1, error1}}},
        {"EmptyReply", fetch("/hangup"), {{1, error1}}},
        {"ConflictingLengths", fetch("/file/300000?length=300000&length2=200000"), {{1, error1}}},
        {"GarbageLength", fetch("/file/300000?length=" + escaped("12ab")), {{1, error1}}},
        {"NegativeLength", fetch("/file/300000?length=-5"), {{1, error1}}},
        // Chunks decide the end whatever Content-Length says beside them.
        {"ChunkedWithALength", fetch("/file/300000?chunked=1&length=300000"), {{1, complete}}},
        {"WholeBodyToARangedRequest",
         resume("/file/300000?ignorerange=1", 100000, 300000),
         {{1, complete}}},
        {"WholeBodyShorterThanTheOldFile", wholeBodyShorterThanTheOldFile, {{1, complete}}},
        {"WrongContentRange", resume("/file/300000?badrange=1", 100000, 300000), {{1, error1}}},
        // A resume the server's file no longer has room for is of another version: start over.
        {"UnsatisfiableRange", resume("/file/300000", 300000, 400000), {{1, complete}}},
        {"SilentServerStopped",
         resumeThenStop("/file/2000000?silent=1", "\"down_begin\""),
         {{1, stopped}}},
        {"WholeBodyToARangedRequestStopped",
         resumeThenStop("/file/2000000?ignorerange=1&silent=1", "\"down_begin\""),
         {{1, stopped}}},
        {"SlowServerStopped",
         resumeThenStop("/file/2000000?slow=5", "\"down_part\""),
         {{1, stopped}}},
        {"RedirectLoop", fetch("/loop"), {{1, error1}}},
        {"RedirectToAnotherScheme",
         redirectToOtherSchemes,
         {{1, error1}, {2, error1}, {3, error1}}},
        {"CertificateFailsVerification", badCertificate, {{1, error1}}},
        {"CertificateAcceptedOnRequest", certificateAcceptedOnRequest, {{1, complete}}},
        {"DiskFull", diskFull, {{1, {"down_error:2"}}}},
        {"FolderThatCannotBeWritten", folderUnderAFile, {{1, {"down_error:2", "down_stoped"}}}},
        {"HostileNamesFromTheServer",
         hostileServerNames,
         {{1, complete},
          {2, complete},
          {3, complete},
          {4, complete},
          {5, complete},
          {6, complete}}},
        {"HostileNamesFromThePage",
         hostilePageNames,
         {{1, complete},
          {2, complete},
          {3, complete},
          {4, complete},
          {5, complete},
          {6, complete},
          {7, complete},
          {8, complete}}},
        {"TwoEntriesOneName", twoEntriesOneName, {{1, complete}, {2, complete}, {3, complete}}},
        {"HostileFolderPaths", hostileFolder, {{1, complete}, {2, complete}}},
        {"CookieWithLineBreaks", cookieWithLineBreak, {{1, complete}}},
        {"FolderOfAHundredThousandFiles", hugeFolder, {}},
        {"MessageOf64MiB", hugeMessage, {{1, complete}}},
        {"InvalidTextInEveryField", invalidText, {{1, complete}}},
        {"ResumeOfAnotherVersionByETag", resumeAnotherVersion(""), {{1, complete}}},
        {"ResumeOfAnotherVersionByLastModified",
         resumeAnotherVersion("&noetag=1"),
         {{1, complete}}},
        {"GetResumeOfAnotherVersionByETag", getResumeAnotherVersion(""), {}},
        {"GetResumeOfAnotherVersionByLastModified", getResumeAnotherVersion("&noetag=1"), {}},
        {"GetKilledOverAndOver", getKilledOverAndOver, {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultTableTest,
                         ::testing::Combine(::testing::ValuesIn(rows()),
                                            ::testing::ValuesIn(kBothFileSystems)),
                         [](const auto& test) {
                             return std::get<0>(test.param).name + "_" +
                                    fileSystemName(std::get<1>(test.param));
                         });

}  // namespace
}  // namespace vantrel::test
