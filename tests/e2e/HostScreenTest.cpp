// vantrel-host get on a pseudo-terminal: the live lines, the totals line, a resize and the summary
// as a person sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/get/ProgressLine.h"
#include "tests/e2e/PtyHost.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestServer.h"

namespace vantrel::test {
namespace {

// The text of the live line that holds `at`: from the line's start to its clear-to-end.
std::string lineAround(const std::string& screen, std::size_t at) {
    const std::size_t begin = screen.rfind('\n', at);
    const std::size_t start = begin == std::string::npos ? 0 : begin + 1;
    const std::size_t end = screen.find("\x1b[K", at);
    return screen.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(HostScreenTest, FiveFilesOnThreeThreadsShowTotalsFitAResizeAndEndWithASummary) {
    TestServer server;
    TempDir dir;
    std::vector<std::string> args{"get", "--folder", dir.path(), "--threads", "3"};
    for (int i = 1; i <= 5; ++i) {
        args.push_back(server.url("/file/600000/f" + std::to_string(i) + ".bin?slow=60"));
    }
    PtyHost host(args, 100, 30);
    ASSERT_TRUE(host.started());
    ASSERT_NE(host.await("3 running, 2 waiting"), std::string::npos) << host.screen();

    host.resize(50, 30);
    ASSERT_EQ(host.finish(), 0) << host.screen();
    const std::string screen = host.screen();
    // The last totals line was drawn after the resize, while the last files ran, in the short
    // form that keeps its figures on a narrow terminal.
    const std::size_t last = screen.rfind("/5 done");
    ASSERT_NE(last, std::string::npos) << screen;
    EXPECT_LE(displayColumns(lineAround(screen, last)), 49u) << lineAround(screen, last);
    EXPECT_NE(screen.find("5 files: 5 complete, 0 failed"), std::string::npos) << screen;
    EXPECT_EQ(screen.find(" 0byte/s"), std::string::npos) << "an unknown speed reads --";
    // Nothing live is left under the summary.
    EXPECT_EQ(screen.find(" done", screen.find("5 files: ")), std::string::npos) << screen;
}

}  // namespace
}  // namespace vantrel::test
