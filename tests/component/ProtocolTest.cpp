/*
 * Checks the message protocol helpers: which names a page may send, and that a down_error built by
 * downError reads back through readDownError with the same kind, code, status and reason. Messages
 * written by hand and read through parse cover what readDownError falls back on when "kind" is
 * absent, unknown or of the wrong type.
 */
#include "component/Protocol.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <memory>
#include <string>

namespace {

using Network::FailureKind;

// A text that fails to parse fails the test here, naming the text, before the row's own check
// runs.
Json::Value parse(const std::string& text) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value message;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &message, nullptr)) << text;
    return message;
}

TEST(Protocol, APageSendsSevenMessagesAndNoOther) {
    for (const char* name : {"init", "open_folder", "add_file", "add_folder", "stop_file",
                             "start_queue", "stop_queue"}) {
        EXPECT_TRUE(protocol::isPageMessage(name)) << name;
    }
    // The match is exact, so a changed case or a trailing space is not a page message.
    for (const char* name : {"", "Init", "down_error", "queue_end", "add_file "}) {
        EXPECT_FALSE(protocol::isPageMessage(name)) << name;
    }
    EXPECT_EQ(protocol::pageMessageNames().size(), 7u);
}

TEST(Protocol, AFailureKeepsItsKindFromTheBuilderToTheReader) {
    for (const FailureKind kind : {FailureKind::Transfer, FailureKind::Http, FailureKind::Connect,
                                   FailureKind::Tls, FailureKind::LocalFile}) {
        const protocol::DownError sent{protocol::kTransferError, 503, {kind, "a reason"}};
        const Json::Value message = protocol::downError(7, sent);
        EXPECT_EQ(message["name"].asString(), "down_error");
        EXPECT_EQ(message["id"].asInt(), 7);
        const protocol::DownError read = protocol::readDownError(message);
        EXPECT_EQ(read.failure.kind, kind) << protocol::kindName(kind);
        EXPECT_EQ(read.failure.reason, "a reason");
        EXPECT_EQ(read.code, protocol::kTransferError);
        EXPECT_EQ(read.status, 503);
    }
}

TEST(Protocol, ADownErrorWithoutAKnownKindIsReadByItsCodeAndStatus) {
    struct Case {
        const char* text;
        FailureKind kind;
    };
    // Without a usable kind, the rows expect LocalFile for code 2 and Http for code 1 with a
    // status such as 404. They expect Transfer when the status is absent or no code is given.
    // Values of the wrong JSON type count as absent.
    const Case cases[] = {
        {R"({"name":"down_error","id":1,"code":2,"status":200,"reason":"permission denied"})",
         FailureKind::LocalFile},
        {R"({"name":"down_error","id":1,"code":1,"status":404,"reason":"HTTP 404 Not Found"})",
         FailureKind::Http},
        {R"({"name":"down_error","id":1,"code":1,"reason":"connection refused"})",
         FailureKind::Transfer},
        {R"({"name":"down_error","id":1,"code":1,"status":404,"kind":"no such kind"})",
         FailureKind::Http},
        {R"({"name":"down_error","id":1})", FailureKind::Transfer},
        {R"({"name":"down_error","id":1,"code":"2","status":"x","kind":7})", FailureKind::Transfer},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(protocol::readDownError(parse(c.text)).failure.kind, c.kind) << c.text;
    }
}

// A status of 0 and an empty reason are left out of the message rather than written as 0 and "".
TEST(Protocol, ADownErrorLeavesOutWhatItDoesNotKnow) {
    const Json::Value message = protocol::downError(3, {protocol::kOpenError, 0, {}});
    EXPECT_FALSE(message.isMember("status"));
    EXPECT_FALSE(message.isMember("reason"));
    EXPECT_EQ(message["code"].asUInt(), protocol::kOpenError);
}

}  // namespace
