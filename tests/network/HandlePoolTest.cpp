// Transfers borrow libcurl handles from a process-wide pool. Whatever way a transfer ends, the
// handle it gives back must serve the next transfer as a fresh one would.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "src/Network/down/HttpDowner.h"
#include "support/Text.h"
#include "tests/fixtures/GeneratedContent.h"
#include "tests/fixtures/TestServer.h"

namespace {

using vantrel::test::TestServer;

// One transfer that ends in some unusual way; it returns the engine's result.
using BadEnd = std::function<bool(const TestServer&)>;

bool fetch(const std::string& url) {
    HttpDowner engine;
    return engine.download(Korbex::utf8ToWide(url), u"");
}

// A transfer stopped once its body has begun.
bool stoppedInBody(const TestServer& server) {
    HttpDowner engine;
    engine.stopFlag = std::make_shared<std::atomic<bool>>(false);
    engine.sigData.connect([&engine](const char*, std::uint32_t) { *engine.stopFlag = true; });
    return engine.download(Korbex::utf8ToWide(server.url("/file/2000000?slow=1")), u"");
}

[[noreturn]] void failingHandler() {
    throw std::runtime_error("handler failed");
}

// A transfer whose handler throws inside a libcurl callback.
bool throwingHandler(const TestServer& server) {
    HttpDowner engine;
    engine.sigBegin.connect(&failingHandler);
    return engine.download(Korbex::utf8ToWide(server.url("/file/1000")), u"");
}

struct BadEndCase {
    const char* name;
    BadEnd run;
};

void PrintTo(const BadEndCase& row, std::ostream* out) {
    *out << row.name;
}

const BadEndCase kBadEnds[] = {
    {"RefusedScheme",
     [](const TestServer& s) {
         return fetch("ftp://127.0.0.1:" + std::to_string(s.port()) + "/a");
     }},
    {"FileScheme", [](const TestServer&) { return fetch("file:///etc/hosts"); }},
    {"ErrorStatus", [](const TestServer& s) { return fetch(s.url("/file/1000?status=404")); }},
    {"RedirectLoop", [](const TestServer& s) { return fetch(s.url("/loop")); }},
    {"CutMidBody", [](const TestServer& s) { return fetch(s.url("/file/100000?close=5000")); }},
    {"HangUp", [](const TestServer& s) { return fetch(s.url("/hangup")); }},
    {"Stopped", stoppedInBody},
    {"HandlerThrows", throwingHandler},
};

// A good download after it: the whole body, as a fresh handle would fetch it.
void expectGoodDownload(const TestServer& server) {
    HttpDowner engine;
    std::string body;
    engine.sigData.connect(
        [&body](const char* data, std::uint32_t length) { body.append(data, length); });

    EXPECT_EQ(engine.download(Korbex::utf8ToWide(server.url("/file/5000")), u""), true);

    EXPECT_EQ(engine.status(), 200);
    EXPECT_TRUE(body == vantrel::test::content(0, 5000)) << body.size() << " bytes";
}

class HandlePoolAfter : public testing::TestWithParam<BadEndCase> {};

TEST_P(HandlePoolAfter, TheNextTransfersOfTheProcessComplete) {
    TestServer server;

    EXPECT_EQ(GetParam().run(server), 0u);

    // Twice: the pool holds more than one handle, and either may come next.
    expectGoodDownload(server);
    expectGoodDownload(server);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandlePoolAfter, testing::ValuesIn(kBadEnds),
                         [](const testing::TestParamInfo<BadEndCase>& row) {
                             return std::string(row.param.name);
                         });

// Every kind of bad end in one row, on handles handed from one transfer to the next, and several
// transfers at once so that more than one handle goes round.
TEST(HandlePool, ASequenceOfBadEndsLeavesEveryHandleFitForAGoodDownload) {
    TestServer server;
    for (const BadEndCase& bad : kBadEnds) {
        EXPECT_EQ(bad.run(server), 0u) << bad.name;
    }
    std::future<void> side = std::async(std::launch::async, [&server] {
        for (const BadEndCase& bad : kBadEnds) {
            bad.run(server);
        }
    });
    side.get();

    for (int i = 0; i < 10; ++i) {
        expectGoodDownload(server);
    }
}

}  // namespace
