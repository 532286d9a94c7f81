/*
 * Tests MessageDispatcher: how dispatch parses UTF-16 text, finds the handler registered under the
 * message's name and reports the outcome, and how writeMessage turns a Json::Value into text. The
 * fixture registers a recording handler for seven names, and each call appends the name and the
 * message it got to calls_. dispatch returns false when the text is rejected and when a handler
 * throws. The free tests compare writeMessage with the JSON library's own compact output and check
 * that a written message reads back unchanged.
 */
#include "control/MessageDispatcher.h"

#include <gtest/gtest.h>

#include <json/writer.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support/Text.h"

using namespace std::string_literals;

namespace {

// "中文.txt" in UTF-8.
const std::string kChineseName = "\xE4\xB8\xAD\xE6\x96\x87.txt";

// Wraps inner in depth copies of open and close; nested(2, u"[", u"1", u"]") gives u"[[1]]".
std::u16string nested(std::size_t depth, const std::u16string& open, const std::u16string& inner,
                      const std::u16string& close) {
    std::u16string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += open;
    }
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

class MessageDispatcherTest : public ::testing::Test {
protected:
    MessageDispatcherTest() {
        for (const char* name : {"init", "open_folder", "add_file", "add_folder", "stop_file",
                                 "start_queue", "stop_queue"}) {
            record(name);
        }
    }

    void record(const std::string& name) {
        // name is captured by value, so each handler records its own name, not a shared one.
        dispatcher_.registerHandler(
            name, [this, name](Json::Value& message) { calls_.emplace_back(name, message); });
    }

    MessageDispatcher dispatcher_;
    std::vector<std::pair<std::string, Json::Value>> calls_;
};

struct DroppedCase {
    const char* label;
    std::u16string text;
};

TEST_F(MessageDispatcherTest, DropsMalformedTextWithoutCallingAnyHandler) {
    // 4 << 20 is 4194304 UTF-16 units.
    const std::u16string manyA(4 << 20, u'a');
    // Name lookup is exact: "INIT", "init " and names of other types find nothing. A message
    // without a name is looked up under the empty name, which is not registered here. Nesting
    // 100000 deep is rejected while 500 is accepted below. Text ends at the first NUL, so "nul
    // before the end" leaves an unclosed object and "nul first" leaves nothing.
    const std::vector<DroppedCase> cases = {
        {"empty", u""},
        {"empty object", u"{}"},
        {"three units", u"abc"},
        {"not json", u"name=init&id=1"},
        {"truncated object", u"{\"name\":\"init\""},
        {"missing colon", u"{\"name\" \"init\"}"},
        {"unquoted key", u"{name:\"init\"}"},
        {"single quotes", u"{'name':'init'}"},
        {"unterminated comment", u"/* {\"name\":\"init\"}"},
        {"only a comment", u"// {\"name\":\"init\"}"},
        {"array", u"[\"init\"]"},
        {"array holding a message", u"[{\"name\":\"init\"}]"},
        {"string holding a message", u"\"{\\\"name\\\":\\\"init\\\"}\""},
        {"number", u"12345"},
        {"huge number", u"-1e99999"},
        {"literal", u"true"},
        {"null", u"null"},
        {"no name", u"{\"id\":5}"},
        {"null name", u"{\"name\":null,\"id\":5}"},
        {"name in other case", u"{\"name\":\"INIT\"}"},
        {"name with trailing blank", u"{\"name\":\"init \"}"},
        {"name with leading blank", u"{\"name\":\" init\"}"},
        {"numeric name", u"{\"name\":5}"},
        {"boolean name", u"{\"name\":true}"},
        {"array name", u"{\"name\":[\"init\"]}"},
        {"object name", u"{\"name\":{\"init\":1}}"},
        {"nested arrays", nested(100000, u"[", u"", u"]")},
        {"nested objects in a message",
         u"{\"name\":\"init\",\"config\":" + nested(100000, u"{\"a\":", u"1", u"}") + u"}"},
        {"unclosed nesting", nested(100000, u"[", u"", u"")},
        {"unterminated huge string", u"{\"name\":\"" + manyA},
        {"huge unknown name", u"{\"name\":\"" + manyA + u"\"}"},
        {"lone surrogate in the name", u"{\"name\":\"init\xD800\"}"},
        {"lone surrogate outside strings", u"{\"name\":\"init\"\xDC00}"},
        {"only surrogates", u"\xD800\xD800\xDC00\xDC00\xDBFF"},
        {"nul before the end", u"{\"name\":\"init\"\0}"s},
        {"nul first", u"\0{\"name\":\"init\"}"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(dispatcher_.dispatch(c.text));
        // calls_ is checked after every case, so a stray call is pinned to its case by the trace.
        EXPECT_TRUE(calls_.empty());
    }
    // After every rejection, a plain message must still reach its handler.
    EXPECT_TRUE(dispatcher_.dispatch(u"{\"name\":\"start_queue\"}"));
    ASSERT_EQ(calls_.size(), 1u);
}

TEST_F(MessageDispatcherTest, HandsTheWholeMessageToTheHandlerOfItsName) {
    // Keys unrelated to the lookup, including nested ones and false, must reach the handler
    // unchanged.
    ASSERT_TRUE(dispatcher_.dispatch(
        u"{\"name\":\"stop_file\",\"id\":7,\"extra\":{\"a\":[1,2]},\"flag\":false}"));
    ASSERT_EQ(calls_.size(), 1u);
    const auto& [name, message] = calls_.front();
    EXPECT_EQ(name, "stop_file");
    EXPECT_EQ(message["id"].asInt(), 7);
    EXPECT_EQ(message["extra"]["a"][1].asInt(), 2);
    EXPECT_FALSE(message["flag"].asBool());
}

struct AcceptedCase {
    const char* label;
    std::u16string text;
    const char* handler;
};

TEST_F(MessageDispatcherTest, AcceptsLenientText) {
    const std::vector<AcceptedCase> cases = {
        {"comments", u"/* page */ {\"name\": /* here */ \"init\", // line\n \"config\": {}}",
         "init"},
        {"text after a nul", u"{\"name\":\"start_queue\"}\0garbage"s, "start_queue"},
        {"escaped name", u"{\"name\":\"\\u0069nit\"}", "init"},
        {"blanks around", u" \r\n\t{ \"name\" : \"stop_queue\" }\n", "stop_queue"},
        {"deep but bounded nesting",
         u"{\"name\":\"add_folder\",\"files\":" + nested(500, u"[", u"1", u"]") + u"}",
         "add_folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        calls_.clear();
        EXPECT_TRUE(dispatcher_.dispatch(c.text));
        ASSERT_EQ(calls_.size(), 1u);
        EXPECT_EQ(calls_.front().first, c.handler);
    }
}

TEST_F(MessageDispatcherTest, IgnoresTextOfThreeUnitsOrFewerWithoutParsing) {
    // Registering the empty name makes a parsed object without a name visible. "{ }" has three
    // units and is refused unread, while "{  }" has four, is parsed and reaches the handler for
    // "".
    record("");
    EXPECT_FALSE(dispatcher_.dispatch(u"{ }"));
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(dispatcher_.dispatch(u"{  }"));
    EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(MessageDispatcherTest, LooksUpANumericNameByItsDecimalText) {
    // The number 12 is looked up as the text "12".
    record("12");
    EXPECT_TRUE(dispatcher_.dispatch(u"{\"name\":12}"));
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_.front().first, "12");
}

TEST_F(MessageDispatcherTest, DeliversNonAsciiFieldsAsUtf8) {
    ASSERT_TRUE(dispatcher_.dispatch(
        u"{\"name\":\"add_file\",\"nameLoc\":\"中文.txt\",\"escaped\":\"\\u4e2d\\u6587.txt\"}"));
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_.front().second["nameLoc"].asString(), kChineseName);
    EXPECT_EQ(calls_.front().second["escaped"].asString(), kChineseName);
}

TEST_F(MessageDispatcherTest, DeliversAHugeField) {
    const std::u16string pad(4 << 20, u'x');
    ASSERT_TRUE(dispatcher_.dispatch(u"{\"name\":\"add_file\",\"pad\":\"" + pad + u"\"}"));
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_.front().second["pad"].asString().size(), pad.size());
}

TEST_F(MessageDispatcherTest, AHandlerThatThrowsDoesNotEscapeAndLeavesTheDispatcherUsable) {
    // Replaces the recording handler for "stop_file" with one that throws on conversion.
    dispatcher_.registerHandler("stop_file", [](Json::Value& message) {
        static_cast<void>(message["id"].asInt());  // "abc" cannot become an integer
    });
    EXPECT_FALSE(dispatcher_.dispatch(u"{\"name\":\"stop_file\",\"id\":\"abc\"}"));
    // The only recorded call is this stop_queue, showing the thrown handler left nothing behind.
    EXPECT_TRUE(dispatcher_.dispatch(u"{\"name\":\"stop_queue\"}"));
    EXPECT_EQ(calls_.size(), 1u);
}

struct WrittenCase {
    const char* label;
    Json::Value message;
    std::u16string text;
};

// A key given twice keeps its later value, since each assignment overwrites.
Json::Value object(std::initializer_list<std::pair<const char*, Json::Value>> members) {
    Json::Value value(Json::objectValue);
    for (const auto& [key, member] : members) {
        value[key] = member;
    }
    return value;
}

Json::Value array(std::initializer_list<Json::Value> items) {
    Json::Value value(Json::arrayValue);
    for (const auto& item : items) {
        value.append(item);
    }
    return value;
}

TEST(MessageText, IsCompactJsonWithSortedKeysAndOneFinalLineFeed) {
    const std::vector<WrittenCase> cases = {
        {"sorted keys",
         object({{"version", "1.0.0"}, {"name", "load_complete"}, {"browser", "chrome"}}),
         u"{\"browser\":\"chrome\",\"name\":\"load_complete\",\"version\":\"1.0.0\"}\n"},
        {"byte order of keys", object({{"a", 1}, {"\xC3\xA9", 2}, {"Z", 3}}),
         u"{\"Z\":3,\"a\":1,\"é\":2}\n"},
        {"empty object", Json::Value(Json::objectValue), u"{}\n"},
        {"nested values",
         object(
             {{"b", object({{"c", -2}, {"a", array({1, true, Json::Value(), 2.5})}})}, {"a", "x"}}),
         u"{\"a\":\"x\",\"b\":{\"a\":[1,true,null,2.5],\"c\":-2}}\n"},
        {"64-bit length", object({{"lenSvr", Json::Int64{5000000000}}}),
         u"{\"lenSvr\":5000000000}\n"},
        {"chinese as characters", object({{"name", "down_recv_name"}, {"nameSvr", kChineseName}}),
         u"{\"name\":\"down_recv_name\",\"nameSvr\":\"中文.txt\"}\n"},
        {"escapes", object({{"s", "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f"}}),
         u"{\"s\":\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\"}\n"},
        {"nul inside a value", object({{"s", Json::Value("a\0b"s)}}), u"{\"s\":\"a\\u0000b\"}\n"},
        {"invalid utf-8 in a value", object({{"s", "a\xFFz"}}), u"{\"s\":\"a\xFFFDz\"}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(MessageDispatcher::writeMessage(c.message), c.text);
    }
}

// Job messages are written without the library's writer; their text must still be the one the
// library writes, whatever the values, including those left to the library.
TEST(MessageText, IsTheLibrarysTextForEveryKindOfMember) {
    std::string everyByte;
    // Starts at 1, leaving out the NUL byte.
    for (int byte = 1; byte < 256; ++byte) {
        everyByte.push_back(static_cast<char>(byte));
    }
    std::string printable;
    // 0x20 through 0x7E, each printable ASCII character once; it is also used as a key.
    for (char c = 0x20; c < 0x7f; ++c) {
        printable.push_back(c);
    }
    const std::vector<std::pair<const char*, Json::Value>> cases = {
        {"a job message", object({{"name", "down_process"},
                                  {"id", 12},
                                  {"lenLoc", Json::Int64{4096}},
                                  {"percent", "100"},
                                  {"sizeLoc", "4.00 KB"},
                                  {"speed", "0 B/S"},
                                  {"time", "00:00:00"}})},
        {"every printable character", object({{"s", printable}, {printable.c_str(), 1}})},
        {"every byte", object({{"s", everyByte}})},
        {"integer limits", object({{"min", Json::Int64{std::numeric_limits<std::int64_t>::min()}},
                                   {"max", Json::UInt64{std::numeric_limits<std::uint64_t>::max()}},
                                   {"zero", 0},
                                   {"negative", -1}})},
        {"flags, null and an empty text",
         object({{"t", true}, {"f", false}, {"n", Json::Value()}, {"e", ""}})},
        {"a real number", object({{"r", 0.1}, {"a", "x"}})},
        {"a member that is an array", object({{"a", array({1})}, {"b", "x"}})},
        {"a key that needs escaping", object({{"k\n", 1}, {"\"", 2}})},
        {"not an object", array({"x", 2})},
        {"a bare text", Json::Value("x")},
    };
    // Compact, without comments and with UTF-8 kept as characters; adding "\n" and widening gives
    // the text writeMessage must match.
    Json::StreamWriterBuilder library;
    library["indentation"] = "";
    library["commentStyle"] = "None";
    library["emitUTF8"] = true;
    for (const auto& [label, message] : cases) {
        SCOPED_TRACE(label);
        EXPECT_EQ(MessageDispatcher::writeMessage(message),
                  Korbex::utf8ToWide(Json::writeString(library, message) + "\n"));
    }
}

TEST_F(MessageDispatcherTest, AWrittenMessageReadsBackUnchanged) {
    // A 64-bit length, non-ASCII text and control characters must all survive writing and parsing,
    // so the recorded message equals the one sent.
    const Json::Value sent = object({{"name", "add_file"},
                                     {"nameLoc", kChineseName},
                                     {"id", 3},
                                     {"lenSvr", Json::Int64{5000000000}},
                                     {"text", "tab\tquote\"nul\x01"}});
    ASSERT_TRUE(dispatcher_.dispatch(MessageDispatcher::writeMessage(sent)));
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_.front().second, sent);
}

}  // namespace
