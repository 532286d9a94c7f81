#include "hosts/HostOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ParseCase {
    std::vector<std::string> args;
    bool ok;
    std::string errorPart;  // a piece of the error text when !ok
};

class HostOptionsErrorTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HostOptionsErrorTest, AcceptsOrRefusesWithAReason) {
    const ParseCase& c = GetParam();
    HostOptions options;
    std::string error;
    EXPECT_EQ(parseHostOptions(c.args, options, error), c.ok) << error;
    if (!c.ok) {
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostOptionsErrorTest,
    ::testing::Values(
        ParseCase{{}, true, ""}, ParseCase{{"--insecure-tls"}, true, ""},
        ParseCase{{"--folder-chooser", "echo /tmp"}, true, ""},
        ParseCase{{"get", "http://h/a"}, true, ""},
        ParseCase{{"get", "HTTPS://h/a", "--threads=5"}, true, ""},
        ParseCase{{"--bogus"}, false, "unknown option --bogus"},
        ParseCase{{"stray"}, false, "unexpected argument \"stray\""},
        ParseCase{{"--folder", "/tmp"}, false, "--folder belongs to the get mode"},
        ParseCase{{"--threads", "2"}, false, "--threads belongs to the get mode"},
        ParseCase{{"get"}, false, "at least one address"},
        ParseCase{{"get", "ftp://h/a"}, false, "not an http:// or https:// address"},
        ParseCase{{"get", "h/a"}, false, "not an http"},
        ParseCase{{"get", "http://h/a", "--threads"}, false, "--threads needs a value"},
        ParseCase{{"get", "http://h/a", "--threads", "0"}, false, "from 1 to 5"},
        ParseCase{{"get", "http://h/a", "--threads", "6"}, false, "from 1 to 5"},
        ParseCase{{"get", "http://h/a", "--threads", "2x"}, false, "from 1 to 5"},
        ParseCase{{"get", "http://h/a", "--folder="}, false, "--folder takes a value"},
        ParseCase{{"--insecure-tls=yes"}, false, "--insecure-tls takes no value"},
        ParseCase{{"get", "http://h/a", "http://h/b", "--name", "x"},
                  false,
                  "--name needs exactly one address"}));

TEST(HostOptionsTest, StdioModeTakesTheChooserAndTlsSwitch) {
    HostOptions options;
    std::string error;
    ASSERT_TRUE(
        parseHostOptions({"--folder-chooser=zenity --x", "--insecure-tls"}, options, error));
    EXPECT_EQ(options.mode, HostMode::Stdio);
    EXPECT_EQ(options.folderChooser, "zenity --x");
    EXPECT_TRUE(options.insecureTls);
}

TEST(HostOptionsTest, GetTakesAddressesAndOptionsInAnyOrderWithoutRepeats) {
    HostOptions options;
    std::string error;
    ASSERT_TRUE(parseHostOptions({"--insecure-tls", "get", "--folder", "out", "http://h/a",
                                  "--threads=3", "http://h/b", "http://h/a"},
                                 options, error))
        << error;
    EXPECT_EQ(options.mode, HostMode::Get);
    EXPECT_EQ(options.folder, "out");
    EXPECT_EQ(options.threads, 3);
    EXPECT_TRUE(options.insecureTls);
    EXPECT_EQ(options.urls, (std::vector<std::string>{"http://h/a", "http://h/b"}));
}

TEST(HostOptionsTest, GetHasDefaultsAndTakesAddressesThatLookLikeOptionsAfterTheEnd) {
    HostOptions options;
    std::string error;
    ASSERT_TRUE(
        parseHostOptions({"get", "--name", "中文.bin", "--", "http://h/--x"}, options, error))
        << error;
    EXPECT_EQ(options.threads, HostOptions::kDefaultThreads);
    EXPECT_TRUE(options.folder.empty());
    EXPECT_EQ(options.name, "中文.bin");
    EXPECT_EQ(options.urls, std::vector<std::string>{"http://h/--x"});
}

TEST(HostOptionsTest, HelpWinsWhereverItStands) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"get", "http://h/a", "--help"}, {"--help", "get", "http://h/a"}}) {
        HostOptions options;
        std::string error;
        EXPECT_TRUE(parseHostOptions(args, options, error)) << error;
        EXPECT_EQ(options.mode, HostMode::Help);
    }
    EXPECT_NE(hostUsage().find("--folder-chooser"), std::string::npos);
}

}  // namespace
