/*
 * Checks the process-wide log: it stays off and composes nothing until switched on with a path. A
 * switch-on creates missing folders and starts the file with a warning line, and each later line
 * carries a time stamp, the text and the source location. A second switch-on on one path truncates
 * the file, and concurrent writers keep their lines whole. Each test reads back a file in a
 * temporary folder of its own.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <latch>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/Biz/Log.h"

namespace {

namespace fs = std::filesystem;

// Time stamp prefix of every line: three two-digit fields split by slashes, three split by colons,
// then four blanks, a dash and a blank.
const char* const kStamp = R"(\d{2}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}    - )";

// Builds a regex for one whole line. Message and location go in as pattern text, so the concurrent
// test can put capture groups in the message. The location sits inside literal brackets.
std::string lineShape(const std::string& message, const std::string& location) {
    return std::string("^") + kStamp + message + R"( \[)" + location + R"(\]$)";
}

// Compiled once. The location is expected without a file extension, as src/Biz/Log followed by a
// line number.
const std::regex& warningLine() {
    static const std::regex shape(lineShape("日志创建成功", R"(src/Biz/Log:\d+)"));
    return shape;
}

// getline drops the line ends, and a file that does not exist gives an empty list.
std::vector<std::string> readLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::u16string wide(const fs::path& path) {
    return path.u16string();
}

// The log is one per process and has no switch-off, so every test writes to a file of its own.
class LogTest : public ::testing::Test {
protected:
    // The process id keeps parallel test processes apart, and the test name keeps the tests of one
    // process apart. The folder is removed but not made, so switch-on must create it.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() /
                ("vantrel-log-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
};

// Runs in a fresh process of its own, so that no other test has switched the log on before.
TEST_F(LogTest, StaysOffAndComposesNothingUntilSwitchedOn) {
    // The threadsafe style runs the death test in a re-executed process, where the log singleton
    // has not been touched.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path file = root_ / "off" / "log.txt";
    // Neither a switch-on with false nor one with an empty path may open the log. The counter
    // rises only if a macro evaluates its stream. The result goes to stderr because EXPECT_EXIT
    // matches stderr.
    EXPECT_EXIT(
        {
            int composed = 0;
            auto count = [&composed] { return ++composed; };
            Biz::Log::instance().switchOn(false, wide(file));
            Biz::Log::instance().switchOn(true, u"");
            VLOG_DEBUG("debug " << count());
            VLOG_WARN("warning " << count());
            std::fprintf(stderr, "composed %d, file %s\n", composed,
                         fs::exists(file) ? "present" : "absent");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "composed 0, file absent");
}

TEST_F(LogTest, SwitchOnCreatesFoldersAndStartsWithTheWarningLine) {
    const fs::path file = root_ / "missing" / "deeper" / "log.txt";
    Biz::Log::instance().switchOn(true, wide(file));

    const auto lines = readLines(file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], warningLine())) << lines[0];
}

TEST_F(LogTest, LineCarriesTextValueAndSourceLocation) {
    const fs::path file = root_ / "log.txt";
    Biz::Log::instance().switchOn(true, wide(file));

    int composed = 0;
    auto mark = [&composed] {
        ++composed;
        return "";
    };
    VLOG_DEBUG("添加任务,id:" << 12 << mark());
    // The macro sits one line up, and its number must appear in the logged location.
    const int line = __LINE__ - 1;

    // mark returns an empty string, so the text is unchanged. A count of 1 shows the stream is
    // evaluated exactly once while the log is on.
    EXPECT_EQ(composed, 1);
    const auto lines = readLines(file);
    ASSERT_EQ(lines.size(), 2u);
    const std::regex shape(
        lineShape("添加任务,id:12", "tests/log/LogTest:" + std::to_string(line)));
    EXPECT_TRUE(std::regex_match(lines[1], shape)) << lines[1];
}

TEST_F(LogTest, SecondSwitchOnOnSamePathTruncatesAndWritesEveryLineTwice) {
    const fs::path file = root_ / "log.txt";
    Biz::Log::instance().switchOn(true, wide(file));
    VLOG_DEBUG("before the second switch-on");
    Biz::Log::instance().switchOn(true, wide(file));
    VLOG_DEBUG("after the second switch-on");

    const auto lines = readLines(file);
    // Four lines: the warning line twice and the later line twice. The line written before the
    // second switch-on is gone, so that switch-on truncated the file.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(lines[0], warningLine())) << lines[0];
    EXPECT_EQ(lines[1], lines[0]);
    const std::regex after(lineShape("after the second switch-on", R"(tests/log/LogTest:\d+)"));
    EXPECT_TRUE(std::regex_match(lines[2], after)) << lines[2];
    EXPECT_EQ(lines[3], lines[2]);
}

TEST_F(LogTest, ConcurrentWritersNeverInterleaveLines) {
    const fs::path file = root_ / "log.txt";
    Biz::Log::instance().switchOn(true, wide(file));

    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    const std::string filler(300, 'x');
    // The latch releases all four writers at once so their writes overlap, and the 300-byte filler
    // makes a torn line more likely to show.
    std::latch go(kThreads);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            go.arrive_and_wait();
            for (int n = 0; n < kLines; ++n) {
                VLOG_DEBUG("writer " << t << " line " << n << " " << filler);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }

    const auto lines = readLines(file);
    // One warning line plus 4 × 200 = 800 written lines.
    ASSERT_EQ(lines.size(), 1u + kThreads * kLines);
    const std::regex shape(
        lineShape(R"(writer (\d+) line (\d+) x{300})", R"(tests/log/LogTest:\d+)"));
    std::set<std::pair<int, int>> seen;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, shape)) << lines[i];
        seen.emplace(std::stoi(match[1]), std::stoi(match[2]));
    }
    // 800 distinct (writer, line) pairs means no line was lost or written twice.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
