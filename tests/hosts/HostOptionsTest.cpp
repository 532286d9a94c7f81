/*
 * Tests the host's command-line handling: parseHostOptions() for the bare stdio mode and the get
 * mode, parseRate() for speed limits, readAddressList() and loadAddressList() for address files,
 * checksumFor(), and that hostUsage() lists every option. A parameterized suite checks one-line
 * accept or refuse cases, matching only a piece of each error text. The named tests check the
 * fields the parser fills and the exact errors of address lists.
 */
#include "hosts/common/HostOptions.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The args begin after the program name, with "get" or an option; errorPart only has to appear
// somewhere in the error.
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
    // The error is printed so a wrong verdict shows the message the parser gave.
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
                  "--name needs exactly one address"},
        ParseCase{{"get", "http://h/a", "--retry", "101"}, false, "from 0 to 100"},
        ParseCase{{"get", "http://h/a", "--retry=-1"}, false, "from 0 to 100"},
        ParseCase{{"get", "http://h/a", "--limit-rate", "2X"}, false, "such as 500k"},
        ParseCase{{"get", "http://h/a", "--limit-rate", "M"}, false, "such as 500k"},
        ParseCase{{"get", "http://h/a", "--limit-rate", "2MB"}, false, "such as 500k"},
        ParseCase{{"--retry", "3"}, false, "--retry belongs to the get mode"},
        ParseCase{{"-q"}, false, "--quiet belongs to the get mode"},
        ParseCase{{"-x"}, false, "unknown option -x"},
        ParseCase{{"get", "http://h/a", "-q", "-v"}, false, "exclude each other"},
        ParseCase{{"get", "http://h/a", "http://h/b", "-o", "x/y"},
                  false,
                  "--output needs exactly one address"},
        ParseCase{{"get", "http://h/a", "-o", "x/"}, false, "ends with a file name"},
        ParseCase{{"get", "http://h/a", "-o", "/dev/null"}, false, "regular file"},
        ParseCase{{"get", "http://h/a", "-o", "/tmp"}, false, "regular file"},
        ParseCase{{"get", "http://h/a", "-o", "x", "--folder", "d"}, false, "takes the place"},
        ParseCase{{"get", "http://h/a", "-o=x"}, false, "unknown option -o=x"},
        ParseCase{{"get", "http://h/a", "-o", "-"}, false, "standard output is not offered"},
        ParseCase{{"get", "http://h/a", "--name", "sub/x"}, false, "--output takes a path"},
        ParseCase{{"get", "-i", "list.txt"}, true, ""},
        ParseCase{{"get", "http://h/a", "--version"}, true, ""}));

TEST(HostOptionsTest, GetTakesShortFormsAndTheOptionsOfAPersonsDownload) {
    HostOptions options;
    std::string error;
    // "2M" is 2*1024*1024 bytes; --force sets noResume; -o "out/sub/file.bin" is split into the
    // folder "out/sub" and the name "file.bin".
    ASSERT_TRUE(parseHostOptions({"get", "-q", "--retry", "0", "--limit-rate=2M", "--force", "-o",
                                  "out/sub/file.bin", "http://h/a"},
                                 options, error))
        << error;
    EXPECT_TRUE(options.quiet);
    EXPECT_EQ(options.retry, 0);
    EXPECT_EQ(options.maxSpeed, 2 * 1024 * 1024);
    EXPECT_TRUE(options.noResume);
    EXPECT_EQ(options.folder, "out/sub");
    EXPECT_EQ(options.name, "file.bin");

    // The same options object is parsed again: retry and maxSpeed come back to their defaults, so
    // a parse does not carry fields over from an earlier one.
    ASSERT_TRUE(parseHostOptions({"get", "-v", "--no-resume", "-o", "here.bin", "http://h/a"},
                                 options, error))
        << error;
    EXPECT_TRUE(options.verbose);
    EXPECT_TRUE(options.noResume);
    EXPECT_EQ(options.retry, HostOptions::kDefaultRetry);
    EXPECT_EQ(options.maxSpeed, 0);
    EXPECT_EQ(options.folder, "") << "a bare name lands in the current folder";
    EXPECT_EQ(options.name, "here.bin");
}

TEST(HostOptionsTest, RatesCountInBytesWithBinaryUnits) {
    struct RateCase {
        std::string text;
        bool ok;
        std::int64_t bytes;
    };
    // Units are binary and take either case; fractions are allowed (1.5M = 1.5*1048576 = 1572864,
    // 0.5k = 512), but a second dot, an exponent, "nan", a sign or an empty text is refused;
    // 9999999999999G overflows 64 bits and is refused.
    for (const RateCase& c : std::vector<RateCase>{{"0", true, 0},
                                                   {"100000", true, 100000},
                                                   {"500k", true, 512000},
                                                   {"500K", true, 512000},
                                                   {"2M", true, 2097152},
                                                   {"1g", true, 1073741824},
                                                   {"", false, 0},
                                                   {"-1", false, 0},
                                                   {"1.5M", true, 1572864},
                                                   {"0.5k", true, 512},
                                                   {"1.5.M", false, 0},
                                                   {"nan", false, 0},
                                                   {"1e3", false, 0},
                                                   {"9999999999999G", false, 0}}) {
        std::int64_t bytes = -1;
        EXPECT_EQ(parseRate(c.text, bytes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

TEST(HostOptionsTest, AnAddressListSkipsBlanksAndCommentsAndNamesABadLine) {
    std::vector<std::string> urls{"http://h/a"};
    std::map<std::string, std::string> checksums;
    std::string error;
    // Leading and trailing blanks and a trailing \r are trimmed; a line whose first non-blank is #
    // is a comment; the last line needs no newline.
    std::istringstream list(
        "# mirrors\n\n  http://h/b  \r\nhttp://h/a\n\t# http://h/x\n"
        "https://h/c");
    ASSERT_TRUE(readAddressList(list, urls, checksums, error)) << error;
    EXPECT_EQ(urls, (std::vector<std::string>{"http://h/a", "http://h/b", "https://h/c"}));

    std::istringstream tooLong("http://h/d\n" + std::string(std::size_t{17} << 20, 'x') + "\n");
    EXPECT_FALSE(readAddressList(tooLong, urls, checksums, error));
    EXPECT_EQ(error, "line 2: longer than 16 MiB");

    std::istringstream bad("http://h/d\n\nh/e\n");
    EXPECT_FALSE(readAddressList(bad, urls, checksums, error));
    EXPECT_EQ(error, "line 3: \"h/e\" is not an http:// or https:// address");
    EXPECT_TRUE(checksums.empty());
}

// A listed address may carry its checksum; any other word after it is a mistake worth telling.
TEST(HostOptionsTest, AListedAddressMayCarryAChecksumAndNothingElse) {
    const std::string md5 = "md5=d41d8cd98f00b204e9800998ecf8427e";
    std::vector<std::string> urls;
    std::map<std::string, std::string> checksums;
    std::string error;
    // The checksum follows the address as a "checksum=" word and is keyed by that address; an
    // address without one gets no entry.
    std::istringstream list("http://h/a checksum=" + md5 + "\nhttp://h/b\n");
    ASSERT_TRUE(readAddressList(list, urls, checksums, error)) << error;
    EXPECT_EQ(urls, (std::vector<std::string>{"http://h/a", "http://h/b"}));
    EXPECT_EQ(checksums, (std::map<std::string, std::string>{{"http://h/a", md5}}));

    const std::vector<std::string> bad{"http://h/c checksum=md5=00", "http://h/c mirror",
                                       "http://h/c checksum=" + md5 + " extra"};
    for (const std::string& line : bad) {
        std::istringstream one(line);
        EXPECT_FALSE(readAddressList(one, urls, checksums, error)) << line;
        EXPECT_EQ(error.rfind("line 1: \"", 0), 0U) << error;
    }
}

TEST(HostOptionsTest, TheChecksumOptionNamesOneAddressAndMustBeReadable) {
    const std::string md5 = "md5=d41d8cd98f00b204e9800998ecf8427e";
    HostOptions options;
    std::string error;
    ASSERT_TRUE(parseHostOptions({"get", "--checksum", md5, "http://h/a"}, options, error))
        << error;
    EXPECT_EQ(checksumFor(options, "http://h/a"), md5);
    // A checksum given as an option cannot say which of two addresses it belongs to, so it is
    // refused.
    EXPECT_FALSE(parseHostOptions({"get", "--checksum", md5, "http://h/a", "http://h/b"}, options,
                                  error));
    EXPECT_NE(error.find("--checksum needs exactly one address"), std::string::npos) << error;
    // A value outside the accepted algorithm=digest forms is refused.
    EXPECT_FALSE(parseHostOptions({"get", "--checksum", "sha-256=12", "http://h/a"}, options,
                                  error));
    EXPECT_NE(error.find("--checksum takes"), std::string::npos) << error;
}

TEST(HostOptionsTest, AnEmptyListLeavesGetWithoutAnAddress) {
    HostOptions options;
    std::string error;
    // Parsing only records the list's path; loadAddressList() reads it later, and an empty list
    // then leaves get without an address.
    ASSERT_TRUE(parseHostOptions({"get", "-i", "/dev/null"}, options, error)) << error;
    EXPECT_FALSE(loadAddressList(options, error));
    EXPECT_NE(error.find("at least one address"), std::string::npos) << error;
    // A missing file also parses, and the failure to read it comes only from loadAddressList().
    ASSERT_TRUE(parseHostOptions({"get", "-i", "/no/such/list"}, options, error)) << error;
    EXPECT_FALSE(loadAddressList(options, error));
    EXPECT_NE(error.find("cannot read /no/such/list"), std::string::npos) << error;
}

TEST(HostOptionsTest, StdioModeTakesTheChooserAndTlsSwitch) {
    HostOptions options;
    std::string error;
    // Without "get" the mode is Stdio; a value after "=" is kept whole, spaces included.
    ASSERT_TRUE(
        parseHostOptions({"--folder-chooser=zenity --x", "--insecure-tls"}, options, error));
    EXPECT_EQ(options.mode, HostMode::Stdio);
    EXPECT_EQ(options.control.folderChooser, "zenity --x");
    EXPECT_TRUE(options.control.insecureTls);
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
    EXPECT_TRUE(options.control.insecureTls);
    EXPECT_EQ(options.urls, (std::vector<std::string>{"http://h/a", "http://h/b"}));
}

TEST(HostOptionsTest, GetHasDefaultsAndTakesAddressesThatLookLikeOptionsAfterTheEnd) {
    HostOptions options;
    std::string error;
    // After "--" the rest is taken as addresses; --name accepts a non-ASCII file name.
    ASSERT_TRUE(
        parseHostOptions({"get", "--name", "中文.bin", "--", "http://h/--x"}, options, error))
        << error;
    // With no --threads or --folder, the default thread count and an empty folder are used.
    EXPECT_EQ(options.threads, HostOptions::kDefaultThreads);
    EXPECT_TRUE(options.folder.empty());
    EXPECT_EQ(options.name, "中文.bin");
    EXPECT_EQ(options.urls, std::vector<std::string>{"http://h/--x"});
}

TEST(HostOptionsTest, HelpWinsWhereverItStands) {
    // --help gives the Help mode and a successful parse wherever it stands, before or after "get",
    // addresses or --version.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--help"},
                                               {"-h"},
                                               {"--version", "--help"},
                                               {"get", "http://h/a", "--help"},
                                               {"--help", "get", "http://h/a"}}) {
        HostOptions options;
        std::string error;
        EXPECT_TRUE(parseHostOptions(args, options, error)) << error;
        EXPECT_EQ(options.mode, HostMode::Help);
    }
    // Every option is in the help text.
    for (const char* option :
         {"--folder-chooser", "--insecure-tls", "--progid", "--help", "-h,", "--version",
          "--folder", "--threads", "--name", "-o, --output", "-i, --input-file", "--retry",
          "--limit-rate", "--no-resume", "--force", "-q, --quiet", "-v, --verbose"}) {
        EXPECT_NE(hostUsage().find(option), std::string::npos) << option;
    }
}

}  // namespace
