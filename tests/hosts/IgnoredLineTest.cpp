/*
 * Checks whyIgnored, which returns an empty string for a line the control would take and otherwise
 * a short reason for dropping it. Each LineCase pairs a line with its expected reason, and one
 * parameterized test compares the two, printing the line when they differ.
 */
#include "hosts/stdio/IgnoredLine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LineCase {
    std::string line;
    std::string why;  // empty: the control takes it
};

class IgnoredLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(IgnoredLineTest, SaysWhyTheControlDropsALine) {
    EXPECT_EQ(whyIgnored(GetParam().line), GetParam().why) << GetParam().line;
}

// Leading blanks, trailing text and a leading comment still leave a message the control takes. A
// null name counts as absent, while a numeric name is reported by its text, as "7". The last row
// nests 2000 arrays and is reported as not JSON rather than parsed.
INSTANTIATE_TEST_SUITE_P(
    Lines, IgnoredLineTest,
    ::testing::Values(LineCase{R"({"name":"start_queue"})", ""},
                      LineCase{R"(  {"name":"stop_queue"} trailing text)", ""},
                      LineCase{R"(/* lenient */ {"name":"add_file","id":1})", ""},
                      LineCase{R"({"name":"init","config":{}})", ""},
                      LineCase{R"(> {"name":"start_queue"})",
                               "it starts with the \"> \" of an example; send the message alone"},
                      LineCase{"{}", "too short to be a message"},
                      LineCase{"中文", "too short to be a message"},
                      LineCase{"start_queue", "not JSON"},
                      LineCase{R"({"name":"start_queue")", "not JSON"},
                      LineCase{R"(["name","start_queue"])", "not a JSON object"},
                      LineCase{"12345", "not a JSON object"},
                      LineCase{R"({"id":1,"fileUrl":"http://h/a"})", "no \"name\""},
                      LineCase{R"({"name":null})", "no \"name\""},
                      LineCase{R"({"name":["init"]})", "its \"name\" is not text"},
                      LineCase{R"({"name":"startqueue"})", "no message is named \"startqueue\""},
                      LineCase{R"({"name":7})", "no message is named \"7\""},
                      LineCase{std::string(2000, '[') + std::string(2000, ']'), "not JSON"}));

}  // namespace
