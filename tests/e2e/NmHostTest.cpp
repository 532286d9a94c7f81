// vantrel-nm-host run as a browser runs it: framed messages on its standard input and output, its
// settings in the sandbox's configuration folder, downloads from the test server.
#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/HostMessages.h"
#include "tests/e2e/HostProcess.h"
#include "tests/e2e/HostRun.h"
#include "tests/e2e/NmFrames.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/GeneratedContent.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

// The most the host takes from the browser in one message.
constexpr std::uint32_t kHostTakesAtMost = 64 * 1024 * 1024;

// A host run of the native host: a home and a configuration folder in the sandbox, the settings
// there naming the download folder as the one root pages may write in.
class NmRun : public HostRun {
public:
    NmRun() {
        fs::create_directories(folder);
        fs::create_directories(home);
        Json::Value settings;
        settings["roots"].append(folder);
        keep(config + "/vantrel/host.json", messageText(settings));
        allowed.insert(allowed.end(), {home, config, config + "/vantrel"});
    }

    // Starts the host as the browser does, without naming the origin yet.
    HostProcess& startHost() {
        HostLaunch launch(VANTREL_NM_HOST_PATH);
        launch.workingFolder = work;
        launch.environment = {"HOME=" + home, "XDG_CONFIG_HOME=" + config};
        launch.framed = true;
        host = std::make_unique<HostProcess>(launch);
        return *host;
    }
    // Starts the host and names the page's origin, the extension's first message.
    HostProcess& connect() {
        startHost();
        sendOrigin();
        return *host;
    }
    void sendOrigin() {
        Json::Value origin;
        origin["origin"] = "http://127.0.0.1:" + std::to_string(server.port());
        host->sendBytes(nmFrameOf(messageText(origin)));
    }
    // Hands the host one text the page gave to postMessage.
    void post(const std::string& text) {
        Json::Value message;
        message["post"] = text;
        host->sendBytes(nmFrameOf(messageText(message)));
    }
    // Waits for the page's next message named `name`; null when none comes.
    Json::Value await(const std::string& name) {
        for (;;) {
            const std::string frame = host->awaitLine(name);
            if (frame.empty()) {
                return Json::Value();
            }
            const Json::Value message = parseMessage(parseMessage(frame)["text"].asString());
            if (message["name"] == name) {
                return message;
            }
        }
    }
    // Every text the page got, the slices of a long one joined.
    std::vector<std::string> pageTexts() const {
        std::vector<std::string> texts;
        std::string pending;
        for (const std::string& frame : host->output()) {
            const Json::Value message = parseMessage(frame);
            if (!message["text"].isString()) {
                continue;
            }
            pending += message["text"].asString();
            if (!message["more"].asBool()) {
                texts.push_back(pending);
                pending.clear();
            }
        }
        return texts;
    }

    const std::string home = sandbox.file("home");
    const std::string config = sandbox.file("config");
};

// The host still serves the page: an "init" is answered.
void expectServing(NmRun& run) {
    run.post(initMessage(run.folder));
    EXPECT_TRUE(run.await("load_complete").isObject()) << run.host->errors();
}

TEST(NmHostTest, DownloadsAFileForAPageOfAnAllowedOrigin) {
    NmRun run;
    HostProcess& host = run.connect();
    const Json::Value hello = parseMessage(host.awaitLine("\"version\""));
    EXPECT_FALSE(hello["version"].asString().empty()) << host.errors();

    run.post(initMessage(run.folder));
    run.post(addFile(1, run.url("/file/300000")));
    run.post(kStartQueue);
    EXPECT_EQ(run.await("down_complete")["id"], 1) << host.errors();
    run.finish();

    EXPECT_EQ(run.exitCode, 0) << host.errors();
    EXPECT_EQ(closingMessages(run.pageTexts()), (Ends{{1, {"down_complete"}}}));
    EXPECT_TRUE(readFile(run.file("300000")) == content(0, 300000));
    run.expectUserFilesKept();
}

TEST(NmHostTest, RefusesAPathOutsideTheRootsAndWritesNothingThere) {
    NmRun run;
    run.connect();
    const std::string outside = run.sandbox.file("outside.bin");
    run.post(initMessage(run.folder));
    run.post(addFile(3, run.url("/file/300000"), outside));
    run.post(kStartQueue);

    const Json::Value refused = run.await("message_refused");
    EXPECT_EQ(refused["message"], "add_file");
    EXPECT_EQ(refused["id"], 3);
    EXPECT_EQ(refused["key"], "pathLoc");
    EXPECT_EQ(refused["value"], outside);
    run.finish();

    EXPECT_EQ(run.exitCode, 0) << run.host->errors();
    EXPECT_EQ(closingMessages(run.pageTexts()), Ends{});
    EXPECT_FALSE(fs::exists(outside));
    run.expectUserFilesKept();
}

struct InputRow {
    std::string name;
    std::function<void(NmRun&)> play;
};

void PrintTo(const InputRow& row, std::ostream* out) {
    *out << row.name;
}

class NmHostInputTest : public ::testing::TestWithParam<InputRow> {};

// Whatever comes on its input, the host stays up and ends cleanly when the browser goes.
TEST_P(NmHostInputTest, EndsCleanlyAfterBadInput) {
    NmRun run;
    GetParam().play(run);
    run.finish();
    EXPECT_EQ(run.exitCode, 0) << run.host->errors();
    run.expectUserFilesKept();
}

void bodyNotJson(NmRun& run) {
    run.connect();
    run.host->sendBytes(nmFrameOf("{\"post\":"));
    expectServing(run);
}

void postNotAText(NmRun& run) {
    run.connect();
    run.host->sendBytes(nmFrameOf(R"({"post":5})"));
    expectServing(run);
}

// A page's text before the origin is not served; the origin that follows still opens the gate.
void postBeforeTheOrigin(NmRun& run) {
    run.startHost();
    run.post(initMessage(run.folder));
    run.sendOrigin();
    EXPECT_FALSE(run.host->awaitLine("\"version\"").empty());
    expectServing(run);
    EXPECT_EQ(run.pageTexts().size(), 1u);
}

// Skipped whole, whatever its bytes, and refused with a reason.
void longerThanTheHostTakes(NmRun& run) {
    run.connect();
    run.host->sendBytes(nmHeaderOf(kHostTakesAtMost + 1));
    const std::string block(1024 * 1024, '{');
    for (std::size_t sent = 0; sent < kHostTakesAtMost; sent += block.size()) {
        ASSERT_TRUE(run.host->sendBytes(block));
    }
    run.host->sendBytes("{");
    const Json::Value refused = run.await("message_refused");
    EXPECT_NE(refused["reason"].asString().find("64 MiB"), std::string::npos)
        << messageText(refused);
    expectServing(run);
}

// The browser goes in the middle of a frame.
void cutShortAtTheEnd(NmRun& run) {
    run.connect();
    run.host->sendBytes(nmHeaderOf(100) + R"({"post":"{\"name\":\"init\")");
}

INSTANTIATE_TEST_SUITE_P(Rows, NmHostInputTest,
                         ::testing::ValuesIn(std::vector<InputRow>{
                             {"BodyNotJson", bodyNotJson},
                             {"PostNotAText", postNotAText},
                             {"PostBeforeTheOrigin", postBeforeTheOrigin},
                             {"LongerThanTheHostTakes", longerThanTheHostTakes},
                             {"CutShortAtTheEnd", cutShortAtTheEnd},
                         }),
                         RowName());

}  // namespace
}  // namespace vantrel::test
