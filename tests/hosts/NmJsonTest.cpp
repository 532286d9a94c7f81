/*
 * Tests nmParseObject, which returns true only when the text is a JSON object within its nesting
 * limit, and nmCompact, which writes a parsed value back out.
 */
#include "hosts/nm/NmJson.h"

#include <json/value.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(NmJson, ReadsObjectsAndNothingElseWithoutThrowing) {
    // Comments are accepted. Nesting of 100 passes, while 1200 and 5000 fail without throwing, as
    // do arrays, non-JSON text and a run of unclosed braces.
    const std::pair<std::string, bool> cases[] = {
        {R"({"origin":"https://a.example"})", true},
        {R"({"a":1} // a comment)", true},
        {R"({"a":)" + nested(100) + "}", true},
        {R"({"a":)" + nested(1200) + "}", false},
        {R"({"origin":)" + nested(5000) + "}", false},
        {nested(1200), false},
        {std::string(1200, '{'), false},
        {"[1]", false},
        {"not json", false},
        {"", false},
    };
    for (const auto& [text, object] : cases) {
        Json::Value value;
        EXPECT_EQ(nmParseObject(text, value), object) << text.substr(0, 40);
    }
}

// Comments are not part of a value: nothing written from a parsed value may carry them.
TEST(NmJson, WritesNoCommentsItRead) {
    Json::Value value;
    ASSERT_TRUE(nmParseObject(R"({/*a*/"name":/*c*/"x"//d
,"id":/*"}*/7})",
                              value));
    // The output has no spaces and keys in the library's sorted order, which puts id before name.
    EXPECT_EQ(nmCompact(value), R"({"id":7,"name":"x"})");
}

}  // namespace
