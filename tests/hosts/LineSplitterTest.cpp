#include "hosts/common/LineSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Feeds the pieces in turn, then ends the stream; returns every line in order.
Lines split(const std::vector<std::string>& pieces, LineSplitter& splitter) {
    Lines lines;
    for (const std::string& piece : pieces) {
        for (std::string& line : splitter.feed(piece)) {
            lines.push_back(std::move(line));
        }
    }
    for (std::string& line : splitter.finish()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

struct SplitCase {
    std::vector<std::string> pieces;
    Lines expected;
};

class LineSplitterTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitterTest, CutsAtLineFeedsWhereverThePiecesEnd) {
    LineSplitter splitter;
    EXPECT_EQ(split(GetParam().pieces, splitter), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineSplitterTest,
    ::testing::Values(SplitCase{{}, {}}, SplitCase{{"a\nb\n"}, {"a", "b"}},
                      SplitCase{{"a\r\nb\r\n"}, {"a", "b"}},
                      SplitCase{{"{\"na", "me\":1}\n{", "}"}, {"{\"name\":1}", "{}"}},
                      SplitCase{{"a\r", "\n"}, {"a"}}, SplitCase{{"\n\n"}, {"", ""}},
                      SplitCase{{"last without end"}, {"last without end"}},
                      SplitCase{{"中文\n"}, {"中文"}}));

TEST(LineSplitterLimitTest, DropsAnOverlongLineWholeAndKeepsTheNext) {
    LineSplitter splitter(4);
    EXPECT_EQ(split({"abcd\n", "abc", "de\nok\n", "toolong"}, splitter), (Lines{"abcd", "ok"}));
    EXPECT_EQ(splitter.dropped(), 2u);
}

}  // namespace
