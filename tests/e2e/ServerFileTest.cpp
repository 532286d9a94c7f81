// Every completed file is the server's current file, end to end through vantrel-host against the
// test server: a file changed between runs, grown or shrunk, a 206 nobody asked for, names from
// Content-Disposition, bodies without a type or a length, a page's stale length; and a failure
// says why. Every row also gets the same checks: the user's files unchanged, nothing written
// outside the download folder, each entry ended exactly as listed, and the host's exit status.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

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

// A host run with a TLS port in front of the server when a row asks for one.
class ServerRun : public HostRun {
public:
    ServerRun() { fs::create_directories(folder); }

    std::string tlsUrl(const std::string& target) {
        if (!tls) {
            tls = std::make_unique<TlsFront>(server.port());
        }
        EXPECT_TRUE(tls->ready());
        return tls->url(target);
    }

    // The names in the download folder.
    Names folderNames() const {
        Names names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<TlsFront> tls;
};

struct ServerRow {
    std::string name;
    std::function<void(ServerRun&)> play;
    Ends ends;
    int exitCode = 0;
};

void PrintTo(const ServerRow& row, std::ostream* out) {
    *out << row.name;
}

class ServerFileTest : public ::testing::TestWithParam<ServerRow> {};

TEST_P(ServerFileTest, CompletesTheServersFileOrSaysWhy) {
    const ServerRow& row = GetParam();
    ServerRun run;
    row.play(run);
    if (IsSkipped()) {
        return;
    }
    ASSERT_NE(run.host, nullptr);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.host->errors();
    EXPECT_EQ(closingMessages(run.lines()), row.ends);
    run.expectUserFilesKept();
}

// The first message named `name` for entry `id`; null when there is none.
Json::Value messageOf(const std::vector<std::string>& lines, const std::string& name,
                      std::int64_t id) {
    for (const std::string& line : lines) {
        const Json::Value message = parseMessage(line);
        if (message["name"] == name && message["id"].asInt64() == id) {
            return message;
        }
    }
    return Json::Value();
}

// Whether the file system of `folder` keeps extended attributes of the user namespace, where the
// control keeps a partial file's validator.
bool userAttributesWork(const std::string& folder) {
    const std::string probe = folder + "/probe";
    writeFile(probe, "");
    const bool works = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    return works;
}

// Stops version 1 of a file after its first checkpoint, then resumes it with the figures the page
// was told from `second`, the address now serving another (or the same) version; the completed
// file is `version` whole.
std::function<void(ServerRun&)> resumedAcrossVersions(const std::string& options,
                                                      const std::string& second,
                                                      std::uint64_t version) {
    return [=](ServerRun& run) {
        if (!userAttributesWork(run.folder)) {
            GTEST_SKIP() << "no extended attributes where the partial file lies";
        }
        constexpr std::size_t kLength = 1000000;
        const std::string target = "/file/" + std::to_string(kLength) + "/f.bin?";
        // One piece, then a long pause: the stop always comes before the end.
        HostProcess& host =
            run.begin({addFile(1, run.url(target + "v=1&slow=60000" + options))}, 16384);
        ASSERT_FALSE(host.awaitLine("\"down_part\"").empty());
        // The checkpoint's own progress follows it, with the "lenLoc" the page keeps.
        ASSERT_FALSE(host.awaitLine("\"down_process\"").empty());
        host.send(R"({"name":"stop_file","id":1})");
        ASSERT_FALSE(host.awaitLine("\"down_stoped\"").empty());
        ASSERT_FALSE(host.awaitLine("\"queue_end\"").empty());
        const std::vector<std::string> told = run.lines();
        const std::string pathLoc = messageOf(told, "down_recv_name", 1)["pathLoc"].asString();
        const std::int64_t lenLoc = lastMessage(told, "down_process")["lenLoc"].asInt64();
        const std::int64_t lenSvr = messageOf(told, "down_recv_size", 1)["len"].asInt64();
        ASSERT_GT(lenLoc, 0);
        ASSERT_EQ(lenSvr, static_cast<std::int64_t>(kLength));

        host.send(addFile(2, run.url(target + second + options), pathLoc, lenLoc, lenSvr));
        host.send(kStartQueue);
        run.finish();
        EXPECT_TRUE(readFile(pathLoc) == content(version * kVersionShift, kLength));
        const auto requests = run.server.requests();
        ASSERT_FALSE(requests.empty());
        const auto& headers = requests.back().headers;
        EXPECT_EQ(headers.count("range"), 1u);
        ASSERT_EQ(headers.count("if-range"), 1u);
        EXPECT_FALSE(headers.at("if-range").starts_with("W/")) << headers.at("if-range");
        // A page that starts over hears the bytes go back to 0 before the body begins.
        std::int64_t toldAtBegin = -1;
        for (const std::string& line : run.lines()) {
            const Json::Value message = parseMessage(line);
            if (message["id"] == 2 && message["name"] == "down_process" && toldAtBegin != -2) {
                toldAtBegin = message["lenLoc"].asInt64();
            } else if (message["id"] == 2 && message["name"] == "down_begin") {
                EXPECT_EQ(toldAtBegin, version == 1 ? lenLoc : 0);
                toldAtBegin = -2;
            }
        }
    };
}

// Resumes a partial file of `have` bytes, the page claiming `lenSvr`; the server's file is now
// `total` bytes long and completes whole.
std::function<void(ServerRun&)> resumeAgainst(std::size_t total, std::size_t have,
                                              std::int64_t lenSvr) {
    return [=](ServerRun& run) {
        const std::string path = run.file("part.bin");
        ASSERT_TRUE(writeFile(path, content(0, have)));
        run.begin({addFile(1, run.url("/file/" + std::to_string(total)), path,
                           static_cast<std::int64_t>(have), lenSvr)});
        run.finish();
        EXPECT_TRUE(readFile(path) == content(0, total));
    };
}

// A 206 to a request without Range fails with its status and a reason, and writes nothing:
// `taken` names a user's file of the server's name, `pageNamed` one the page names as target.
std::function<void(ServerRun&)> partialToAFreshRequest(bool taken, bool pageNamed) {
    return [=](ServerRun& run) {
        const std::string url =
            run.url("/file/9000?partial=1&cd=" + escaped("attachment; filename=\"f.bin\""));
        if (taken) {
            run.keep(run.file("f.bin"));
        }
        if (pageNamed) {
            run.keep(run.file("mine.bin"));
        }
        run.begin({pageNamed ? addFile(1, url, run.file("mine.bin"), 0, 9000) : addFile(1, url)});
        run.finish();
        const Json::Value error = messageOf(run.lines(), "down_error", 1);
        EXPECT_EQ(error["status"].asInt(), 206) << error.toStyledString();
        if (taken) {
            // The name was taken indeed: the free variant made for the answer is gone again.
            EXPECT_EQ(messageOf(run.lines(), "down_recv_name", 1)["pathLoc"].asString(),
                      run.file("f (1).bin"));
        }
        EXPECT_FALSE(error["reason"].asString().empty()) << error.toStyledString();
        Names expected;
        for (const auto& [path, bytes] : run.kept) {
            expected.push_back(fs::path(path).filename().string());
        }
        EXPECT_EQ(run.folderNames(), expected);
    };
}

// The server names the file by `disposition`; the address's own name is "fallback.bin".
std::function<void(ServerRun&)> namedBy(const std::string& disposition,
                                        const std::string& expected) {
    return [=](ServerRun& run) {
        run.begin({addFile(1, run.url("/file/1000/fallback.bin?cd=" + escaped(disposition)))});
        run.finish();
        EXPECT_EQ(messageOf(run.lines(), "down_recv_name", 1)["pathLoc"].asString(),
                  run.file(expected));
        EXPECT_TRUE(readFile(run.file(expected)) == content(0, 1000));
    };
}

// Fetches `target` whole; the server's length as "down_recv_size" tells it.
std::function<void(ServerRun&)> fetchWhole(const std::string& target, std::size_t length,
                                           std::int64_t told) {
    return [=](ServerRun& run) {
        run.begin({addFile(1, run.url(target))});
        run.finish();
        EXPECT_EQ(messageOf(run.lines(), "down_recv_size", 1)["len"].asInt64(), told);
        const std::string path = messageOf(run.lines(), "down_recv_name", 1)["pathLoc"].asString();
        EXPECT_TRUE(readFile(path) == content(0, length)) << path;
    };
}

// A new download the page gives a wrong length: the server's length holds.
std::function<void(ServerRun&)> staleLength(std::int64_t lenSvr) {
    return [=](ServerRun& run) {
        const std::string path = run.file("f.bin");
        run.begin({addFile(1, run.url("/file/3000/f.bin"), path, 0, lenSvr)});
        run.finish();
        EXPECT_EQ(messageOf(run.lines(), "down_recv_size", 1)["len"].asInt64(), 3000);
        EXPECT_TRUE(readFile(path) == content(0, 3000));
    };
}

// Where a failing address points, made for the run.
using Address = std::function<std::string(ServerRun&)>;

Address served(const std::string& target) {
    return [target](ServerRun& run) { return run.url(target); };
}

Address overTls(const std::string& target) {
    return [target](ServerRun& run) { return run.tlsUrl(target); };
}

Address closedPort() {
    return [](ServerRun&) { return closedPortUrl("/file/1000"); };
}

// What a failure must say: the status when a response came, and the reason whole or in part.
struct Why {
    std::optional<int> status;
    std::string reason;
    bool whole = true;
};

void expectReason(const std::string& reason, const Why& why) {
    if (why.whole) {
        EXPECT_EQ(reason, why.reason);
    } else {
        EXPECT_NE(reason.find(why.reason), std::string::npos) << reason;
    }
}

std::function<void(ServerRun&)> failsSaying(const Address& address, const Why& why) {
    return [=](ServerRun& run) {
        run.begin({addFile(1, address(run))});
        run.finish();
        const Json::Value error = messageOf(run.lines(), "down_error", 1);
        if (why.status) {
            EXPECT_EQ(error["status"].asInt(), *why.status) << error.toStyledString();
        } else {
            EXPECT_FALSE(error.isMember("status")) << error.toStyledString();
        }
        expectReason(error["reason"].asString(), why);
        EXPECT_EQ(run.folderNames(), Names{});
    };
}

// `get` tells the reason on standard error, and `hint` after it when given.
std::function<void(ServerRun&)> getFailsSaying(const Address& address, const Why& why,
                                               const std::string& hint = "") {
    return [=](ServerRun& run) {
        run.get({address(run)});
        const std::string errors = run.host->errors();
        expectReason(errors, Why{why.status, why.reason, false});
        EXPECT_NE(errors.find(hint), std::string::npos) << errors;
    };
}

std::vector<ServerRow> rows() {
    const Names complete = {"down_complete"};
    const Names failed = {"down_error:1"};
    const Ends stoppedThenComplete = {{1, {"down_stoped"}}, {2, complete}};
    const Why notFound{404, "HTTP 404 Not Found"};
    const Why refused{std::nullopt, "connection refused"};
    const Why redirects{std::nullopt, "redirects", false};
    const Why certificate{std::nullopt, "certificate", false};
    return {
        {"ChangedFileStartsOver", resumedAcrossVersions("", "v=2", 2), stoppedThenComplete},
        {"ChangedFileWithoutETag", resumedAcrossVersions("&noetag=1", "v=2", 2),
         stoppedThenComplete},
        {"ChangedFileWithWeakETag", resumedAcrossVersions("&weak=1", "v=2", 2),
         stoppedThenComplete},
        {"UnchangedFileResumes", resumedAcrossVersions("", "v=1", 1), stoppedThenComplete},
        {"UnchangedFileWithWeakETagResumes", resumedAcrossVersions("&weak=1", "v=1", 1),
         stoppedThenComplete},
        {"GrownFileStartsOver", resumeAgainst(300000, 100000, 200000), {{1, complete}}},
        {"ShrunkFileStartsOver", resumeAgainst(150000, 100000, 200000), {{1, complete}}},
        {"ShrunkBelowTheResumePoint", resumeAgainst(50000, 100000, 200000), {{1, complete}}},
        {"PartialAnswerToAFreshRequest", partialToAFreshRequest(false, false), {{1, failed}}},
        {"PartialAnswerWithTheNameTaken", partialToAFreshRequest(true, false), {{1, failed}}},
        {"PartialAnswerToAPageNamedFile", partialToAFreshRequest(false, true), {{1, failed}}},
        {"ExtendedFileName",
         namedBy("attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf", "résumé.pdf"),
         {{1, complete}}},
        {"FileNameWithAnotherParameter",
         namedBy(R"(attachment; filename="report.pdf"; size=5000)", "report.pdf"),
         {{1, complete}}},
        {"EscapedQuoteInFileName",
         namedBy(R"(attachment; filename="a\"b.txt")", "a\"b.txt"),
         {{1, complete}}},
        {"ExtendedFileNameWinsOverThePlainOne",
         namedBy(R"(attachment; filename*=UTF-8''%E2%82%AC%20rates.txt; filename="plain.txt")",
                 "€ rates.txt"),
         {{1, complete}}},
        {"Latin1FileName",
         namedBy("attachment; filename*=ISO-8859-1''caf%E9.txt", "café.txt"),
         {{1, complete}}},
        {"ParameterOnlyEndingInFilename",
         namedBy(R"(attachment; xfilename="evil.txt")", "fallback.bin"),
         {{1, complete}}},
        {"BodyWithoutAType", fetchWhole("/file/3000/f.bin?notype=1", 3000, 3000), {{1, complete}}},
        {"ChunkedBody", fetchWhole("/file/300000/f.bin?chunked=1", 300000, 0), {{1, complete}}},
        {"NotFound", failsSaying(served("/file/1000?status=404"), notFound), {{1, failed}}},
        {"ConnectionRefused", failsSaying(closedPort(), refused), {{1, failed}}},
        {"RedirectLoop", failsSaying(served("/loop"), redirects), {{1, failed}}},
        {"AnswerThatIsNotHttp",
         failsSaying(served("/nothttp"), Why{std::nullopt, "the server's answer is not HTTP"}),
         {{1, failed}}},
        {"LengthBeyond64Bits",
         failsSaying(served("/file/1000?length=99999999999999999999999"),
                     Why{200, "the server's Content-Length cannot be read"}),
         {{1, failed}}},
        {"SelfSignedCertificate", failsSaying(overTls("/file/1000"), certificate), {{1, failed}}},
        {"GetSaysNotFound", getFailsSaying(served("/file/1000?status=404"), notFound), {}, 8},
        {"GetSaysConnectionRefused", getFailsSaying(closedPort(), refused), {}, 4},
        {"GetSaysCertificateAndHowToAcceptIt",
         getFailsSaying(overTls("/file/1000"), certificate, "--insecure-tls"),
         {},
         5},
        {"StaleLengthBelowTheServers", staleLength(500), {{1, complete}}},
        {"StaleLengthAboveTheServers", staleLength(9000), {{1, complete}}},
    };
}

INSTANTIATE_TEST_SUITE_P(Rows, ServerFileTest, ::testing::ValuesIn(rows()), RowName());

}  // namespace
}  // namespace vantrel::test
