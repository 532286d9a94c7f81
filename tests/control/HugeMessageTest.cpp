// A page may hand the control any text: one of 64 MiB, straight to postMessage (the host's input
// limit does not guard this path), is taken or refused as a message and the control serves on.
#include <json/writer.h>

#include <algorithm>
#include <string>

#include "tests/control/ControlFixture.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestServer.h"

namespace {

class HugeMessageTest : public ControlFixture {};

std::string addFile(int id, const std::string& url) {
    Json::Value add;
    add["name"] = "add_file";
    add["id"] = id;
    add["fileUrl"] = url;
    return Json::writeString(Json::StreamWriterBuilder(), add);
}

TEST_F(HugeMessageTest, AnAddressOf64MiBFailsItsEntryAndTheNextOneArrives) {
    const vantrel::test::TestServer server;
    const vantrel::test::TempDir dir;
    auto control = createControl();
    post(*control, R"({"name":"init","config":{"Folder":")" + dir.path() + R"("}})");
    post(*control, addFile(9, server.url("/file/1000?pad=" + std::string(64 << 20, 'a'))));
    post(*control, addFile(1, server.url("/file/300000/big.bin")));
    post(*control, R"({"name":"start_queue"})");
    const auto ended = [this] {
        const auto names = page->names();
        return std::find(names.begin(), names.end(), "queue_end") != names.end();
    };
    pumpUntilIdle(ended);

    std::vector<std::string> ends;
    for (const Json::Value& message : page->messages()) {
        const std::string name = message["name"].asString();
        if (name == "down_complete" || name == "down_error" || name == "down_stoped") {
            ends.push_back(message["id"].asString() + " " + name);
        }
    }
    std::sort(ends.begin(), ends.end());
    EXPECT_EQ(ends, (std::vector<std::string>{"1 down_complete", "9 down_error"}));
    EXPECT_EQ(300000u, vantrel::test::readFile(dir.file("big.bin")).size());
}

}  // namespace
