// vantrel-host run as the page's stand-in: messages in on standard input, the control's messages
// out on standard output, against the test server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/HostMessages.h"
#include "tests/e2e/HostProcess.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/GeneratedContent.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestServer.h"

namespace vantrel::test {
namespace {

class HostStdioTest : public ::testing::Test {
protected:
    // Starts a host, sends "init" and the messages, and "start_queue".
    void begin(HostProcess& host, const std::vector<std::string>& messages,
               std::int32_t filePart = 1048576) {
        ASSERT_TRUE(host.started());
        ASSERT_TRUE(host.send(initMessage(dir.path(), filePart)));
        for (const std::string& message : messages) {
            ASSERT_TRUE(host.send(message));
        }
        ASSERT_TRUE(host.send(kStartQueue));
    }

    // The range header of the last request the server saw.
    std::string lastRange() const {
        const auto requests = server.requests();
        if (requests.empty()) {
            return "(no request)";
        }
        const auto range = requests.back().headers.find("range");
        return range == requests.back().headers.end() ? "" : range->second;
    }

    TestServer server;
    TempDir dir;
};

TEST_F(HostStdioTest, DownloadsAFileToItsEndWithTheMessagesInOrder) {
    HostProcess host({});
    begin(host, {addFile(1, server.url("/file/3000000"))});
    EXPECT_FALSE(host.awaitLine("\"queue_end\"").empty());
    ASSERT_EQ(host.finish(), 0) << host.errors();

    // How many checkpoints depends on where the blocks end; at least one, since 3 MB pass 1 MiB.
    Names names = messageNames(host.output());
    const auto parts = std::count(names.begin(), names.end(), "down_part");
    EXPECT_GE(parts, 1);
    const auto firstPart = std::find(names.begin(), names.end(), "down_part");
    names.erase(firstPart, firstPart + parts);
    EXPECT_EQ(names, (Names{"load_complete", "queue_begin", "down_recv_size", "down_recv_name",
                            "down_begin", "down_complete", "queue_complete", "queue_end"}));
    const Json::Value named = lastMessage(host.output(), "down_recv_name");
    EXPECT_EQ(named["pathLoc"].asString(), dir.file("3000000"));
    EXPECT_EQ(lastMessage(host.output(), "down_recv_size")["len"].asInt64(), 3000000);
    EXPECT_TRUE(readFile(dir.file("3000000")) == content(0, 3000000));
}

TEST_F(HostStdioTest, ResumesAStoppedFileFromThePagesFigures) {
    const std::string url = server.url("/file/2000000?slow=5");
    HostProcess host({});
    begin(host, {addFile(1, url)}, 65536);
    ASSERT_FALSE(host.awaitLine("\"down_part\"").empty());
    // The block's own progress follows its checkpoint: the page keeps that lenLoc.
    ASSERT_FALSE(host.awaitLine("\"down_process\"").empty());
    ASSERT_TRUE(host.send(R"({"id":1,"name":"stop_file"})"));
    ASSERT_FALSE(host.awaitLine("\"down_stoped\"").empty());

    const std::string pathLoc = lastMessage(host.output(), "down_recv_name")["pathLoc"].asString();
    const std::int64_t lenLoc = lastMessage(host.output(), "down_process")["lenLoc"].asInt64();
    const std::int64_t lenSvr = lastMessage(host.output(), "down_recv_size")["len"].asInt64();
    ASSERT_GT(lenLoc, 0);
    ASSERT_LT(lenLoc, lenSvr);
    EXPECT_EQ(lastMessage(host.output(), "down_complete"), Json::Value());

    ASSERT_TRUE(host.send(addFile(1, url, pathLoc, lenLoc, lenSvr)));
    ASSERT_TRUE(host.send(kStartQueue));
    ASSERT_FALSE(host.awaitLine("\"down_complete\"").empty());
    ASSERT_EQ(host.finish(), 0) << host.errors();

    EXPECT_EQ(lastRange(), "bytes=" + std::to_string(lenLoc) + "-");
    EXPECT_TRUE(readFile(pathLoc) == content(0, 2000000));
}

// Two hosts, two processes, each given the same new pathLoc: the file is created exclusively, so
// one of them writes it whole and the other ends with "down_error" 2 without writing into it.
TEST_F(HostStdioTest, TwoHostsGivenTheSameNewPathWriteItOnce) {
    constexpr std::int64_t kSize = 300000;
    const std::string path = dir.file("shared.bin");
    HostProcess first({});
    HostProcess second({});
    HostProcess* const hosts[] = {&first, &second};
    for (std::size_t i = 0; i < 2; ++i) {
        HostProcess& host = *hosts[i];
        ASSERT_TRUE(host.started());
        ASSERT_TRUE(host.send(initMessage(dir.path())));
        const std::string url = server.url("/file/300000?v=" + std::to_string(i + 1));
        ASSERT_TRUE(host.send(addFile(1, url, path, 0, kSize)));
        // Told on the side once the line before it was taken: both entries are added before
        // either host creates the file.
        ASSERT_TRUE(host.send("added"));
        ASSERT_TRUE(host.awaitError("line 3 ignored")) << host.errors();
    }
    for (HostProcess* host : hosts) {
        ASSERT_TRUE(host->send(kStartQueue));
    }
    int complete = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        HostProcess& host = *hosts[i];
        ASSERT_FALSE(host.awaitLine("\"queue_end\"").empty());
        ASSERT_EQ(host.finish(), 0) << host.errors();
        const Json::Value error = lastMessage(host.output(), "down_error");
        if (error.isNull()) {
            ++complete;
            EXPECT_FALSE(lastMessage(host.output(), "down_complete").isNull());
            EXPECT_TRUE(readFile(path) ==
                        content((i + 1) * kVersionShift, static_cast<std::size_t>(kSize)))
                << "the file holds the bytes of the host that completed, whole";
            continue;
        }
        EXPECT_EQ(error["code"], 2);
        EXPECT_EQ(error["reason"], "a file appeared at pathLoc after the entry was added");
    }
    EXPECT_EQ(complete, 1);
}

TEST_F(HostStdioTest, TheEndOfInputWaitsUntilTheQueueHasWoundDown) {
    HostProcess host({});
    begin(host, {addFile(1, server.url("/file/600000?slow=5"))});
    host.closeInput();
    ASSERT_EQ(host.finish(), 0) << host.errors();

    const Names names = messageNames(host.output());
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "queue_end");
    const std::string pathLoc = lastMessage(host.output(), "down_recv_name")["pathLoc"].asString();
    EXPECT_TRUE(readFile(pathLoc) == content(0, 600000));
}

TEST_F(HostStdioTest, SigtermStopsTheQueueAndEndsAfterTheJobReported) {
    HostProcess host({});
    begin(host, {addFile(1, server.url("/file/100000000?slow=5"))}, 65536);
    ASSERT_FALSE(host.awaitLine("\"down_part\"").empty());
    host.signal(SIGTERM);
    ASSERT_EQ(host.finish(), 128 + SIGTERM) << host.errors();

    const Names names = messageNames(host.output());
    EXPECT_NE(std::find(names.begin(), names.end(), "down_stoped"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "down_complete"), names.end());
    // The partial file holds at least what the page was told, and the right bytes.
    const auto lenLoc =
        static_cast<std::size_t>(lastMessage(host.output(), "down_process")["lenLoc"].asInt64());
    const std::string partial =
        readFile(lastMessage(host.output(), "down_recv_name")["pathLoc"].asString());
    ASSERT_GE(partial.size(), lenLoc);
    EXPECT_TRUE(partial.substr(0, lenLoc) == content(0, lenLoc));
}

// A stopped folder sends its last "down_stoped" after its run has left the queue: the host must
// still wait for it.
TEST_F(HostStdioTest, SigtermDuringAFolderEndsAfterItsLastMessage) {
    const std::string folder =
        R"({"name":"add_folder","id":7,"nameLoc":"set","pathLoc":"/r/set","lenSvr":4000000,)"
        R"("files":[{"fileUrl":")" +
        server.url("/file/2000000?slow=5") + R"(","pathLoc":"/r/set/a.bin","lenSvr":2000000},)" +
        R"({"fileUrl":")" + server.url("/file/2000000?slow=5") +
        R"(","pathLoc":"/r/set/b.bin","lenSvr":2000000}]})";
    HostProcess host({});
    begin(host, {folder}, 65536);
    ASSERT_FALSE(host.awaitLine("\"down_part\"").empty());
    host.signal(SIGTERM);
    ASSERT_EQ(host.finish(), 128 + SIGTERM) << host.errors();

    Names jobMessages;
    for (const std::string& name : messageNames(host.output())) {
        if (name.starts_with("down_")) {
            jobMessages.push_back(name);
        }
    }
    ASSERT_GE(jobMessages.size(), 3u);
    // One for the file cut short, one for the file never begun, one for the folder's end.
    EXPECT_EQ(Names(jobMessages.end() - 3, jobMessages.end()),
              (Names{"down_stoped", "down_stoped", "down_stoped"}));
}

// A page that stops reading blocks the host's writes to it; a second stop signal must still end
// the host at once rather than wait for the page to read again.
TEST_F(HostStdioTest, ASecondStopSignalEndsTheHostWhileNobodyReadsItsOutput) {
    if (!std::ifstream("/proc/self/syscall")) {
        GTEST_SKIP() << "this system does not tell which system call a thread waits in";
    }
    HostProcess host({});
    host.holdOutput();
    std::vector<std::string> refused;
    for (int id = 1; id <= 5000; ++id) {
        refused.push_back(addFile(id, "http://127.0.0.1:1/refused.bin"));
    }
    begin(host, refused);
    // Far more output than the pipe holds: the host's writes block until somebody reads.
    const auto giveUp = std::chrono::steady_clock::now() + HostProcess::kPatience;
    while (!host.blockedWritingOutput() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(host.blockedWritingOutput());
    host.signal(SIGTERM);
    host.signal(SIGINT);
    // Either may be taken first: the first stops, the second ends.
    const int status = host.awaitExit();
    host.resumeOutput();
    EXPECT_TRUE(status == 128 + SIGTERM || status == 128 + SIGINT) << status;
}

TEST_F(HostStdioTest, AStopSignalWhileNothingRunsEndsAtOnce) {
    HostProcess host({});
    ASSERT_TRUE(host.send(initMessage(dir.path())));
    ASSERT_FALSE(host.awaitLine("\"load_complete\"").empty());
    host.signal(SIGINT);
    EXPECT_EQ(host.finish(), 128 + SIGINT) << host.errors();
}

TEST_F(HostStdioTest, PassesOverLinesThatAreNoMessagesTellingEachOnTheSideAndKeepsServing) {
    HostProcess host({});
    for (const std::string line :
         {"", "   ", "not json", "{}", "[1,2]", R"({"name":"nothing"})", R"({"name":["init"]})",
          R"({"name":"stop_file","id":"x"})", R"(> {"name":"start_queue"})"}) {
        ASSERT_TRUE(host.send(line));
    }
    ASSERT_TRUE(host.send(initMessage(dir.path())));
    ASSERT_EQ(host.finish(), 0) << host.errors();
    EXPECT_EQ(messageNames(host.output()), Names{"load_complete"})
        << "standard output stays the control's messages";
    EXPECT_EQ(host.errors(),
              "vantrel-host: line 3 ignored: not JSON\n"
              "vantrel-host: line 4 ignored: too short to be a message\n"
              "vantrel-host: line 5 ignored: not a JSON object\n"
              "vantrel-host: line 6 ignored: no message is named \"nothing\"\n"
              "vantrel-host: line 7 ignored: its \"name\" is not text\n"
              "vantrel-host: line 9 ignored: it starts with the \"> \" of an example; send the "
              "message alone\n");
}

// Told while the input goes on, not at its end; the lines after it keep their own numbers.
TEST_F(HostStdioTest, ALineTooLongIsToldAtOnceWithItsNumber) {
    HostProcess host({});
    ASSERT_TRUE(host.send("not json"));
    ASSERT_TRUE(host.send(std::string(std::size_t{17} << 20, 'x')));
    EXPECT_TRUE(host.awaitError("vantrel-host: line 2 ignored: longer than 16 MiB\n"))
        << host.errors();
    ASSERT_TRUE(host.send("still not json"));
    ASSERT_TRUE(host.send(initMessage(dir.path())));
    ASSERT_EQ(host.finish(), 0) << host.errors();
    EXPECT_EQ(messageNames(host.output()), Names{"load_complete"});
    EXPECT_EQ(host.errors(),
              "vantrel-host: line 1 ignored: not JSON\n"
              "vantrel-host: line 2 ignored: longer than 16 MiB\n"
              "vantrel-host: line 3 ignored: not JSON\n");
}

TEST_F(HostStdioTest, ASecondQueueRunsInTheSameSession) {
    HostProcess host({});
    begin(host, {addFile(1, server.url("/file/1000"))});
    ASSERT_FALSE(host.awaitLine("\"queue_end\"").empty());
    ASSERT_TRUE(host.send(addFile(2, server.url("/file/2000"))));
    ASSERT_TRUE(host.send(kStartQueue));
    ASSERT_EQ(host.finish(), 0) << host.errors();

    EXPECT_EQ(readFile(dir.file("1000")).size(), 1000u);
    EXPECT_EQ(readFile(dir.file("2000")).size(), 2000u);
}

struct CommandLineCase {
    std::vector<std::string> args;
    int exitCode;
    std::string outputPart;  // in standard output, or in standard error when the exit code is 2
};

// The command line, so that the test's name stays the same from build to build.
void PrintTo(const CommandLineCase& c, std::ostream* out) {
    const char* space = "";
    for (const std::string& arg : c.args) {
        *out << space << arg;
        space = " ";
    }
}

class HostCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(HostCommandLineTest, AnswersHelpAndRefusesBadArguments) {
    const CommandLineCase& c = GetParam();
    HostProcess host(c.args);
    ASSERT_EQ(host.finish(), c.exitCode) << host.errors();
    std::string text = host.errors();
    for (const std::string& line : host.output()) {
        text += line + "\n";
    }
    EXPECT_NE(text.find(c.outputPart), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostCommandLineTest,
    ::testing::Values(CommandLineCase{{"--help"}, 0, "vantrel-host get URL..."},
                      CommandLineCase{{"--bogus"}, 2, "unknown option --bogus (see --help)"},
                      CommandLineCase{{"get"}, 2, "get needs at least one address"},
                      CommandLineCase{{"--threads", "3"}, 2, "belongs to the get mode"},
                      CommandLineCase{{"-h"}, 0, "-q, --quiet"},
                      CommandLineCase{{"--version"}, 0, "vantrel-host 0.1.0 (control 1,"},
                      CommandLineCase{{"get", "-i", "/no/such/list"}, 2, "cannot read"}));

}  // namespace
}  // namespace vantrel::test
