/*
 * Tests LineSplitter, which turns a stream fed in arbitrary pieces into numbered InputMessage
 * lines, cutting at line feeds and dropping a carriage return just before one. A caller collects
 * what each feed returns and then calls finish once for an unterminated last line. With a byte
 * limit, a longer line is reported once as too long, with no text, and numbering goes on.
 */
#include "hosts/common/LineSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<InputMessage>;

// Feeds the pieces in turn, then ends the stream; returns every line in order.
Lines split(const std::vector<std::string>& pieces, LineSplitter& splitter) {
    Lines lines;
    for (const std::string& piece : pieces) {
        for (InputMessage& line : splitter.feed(piece)) {
            lines.push_back(std::move(line));
        }
    }
    for (InputMessage& line : splitter.finish()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

// EXPECT_EQ compares InputMessage whole, so the number, the text and the too-long flag must all
// match; false marks a line within the limit.
InputMessage line(std::size_t number, std::string text) {
    return {number, std::move(text), false};
}

// A line over the limit carries only its number and the flag, never any of its text.
InputMessage tooLong(std::size_t number) {
    return {number, std::string(), true};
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

// Pieces cut through a key or between "\r" and "\n" still give the same lines. "\n\n" gives two
// empty lines, and text after the last line feed comes out of finish.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineSplitterTest,
    ::testing::Values(SplitCase{{}, {}}, SplitCase{{"a\nb\n"}, {line(1, "a"), line(2, "b")}},
                      SplitCase{{"a\r\nb\r\n"}, {line(1, "a"), line(2, "b")}},
                      SplitCase{{"{\"na", "me\":1}\n{", "}"},
                                {line(1, "{\"name\":1}"), line(2, "{}")}},
                      SplitCase{{"a\r", "\n"}, {line(1, "a")}},
                      SplitCase{{"\n\n"}, {line(1, ""), line(2, "")}},
                      SplitCase{{"last without end"}, {line(1, "last without end")}},
                      SplitCase{{"中文\n"}, {line(1, "中文")}}));

struct LimitCase {
    const char* name;
    std::vector<std::string> pieces;
    Lines expected;
};

class LineSplitterLimitTest : public ::testing::TestWithParam<LimitCase> {};

// A line too long keeps its place in the count, so every later line keeps its own number.
TEST_P(LineSplitterLimitTest, GivesALineTooLongWithItsNumberAndCountsOn) {
    // With a limit of 4 bytes, "abcd" fits and "abcde" does not; the at_the_limit row shows the
    // "\r" of "abcd\r\n" is not counted against it.
    LineSplitter splitter(4);
    EXPECT_EQ(split(GetParam().pieces, splitter), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineSplitterLimitTest,
    ::testing::Values(
        LimitCase{"at_the_limit", {"abcd\n", "abcd\r\n"}, {line(1, "abcd"), line(2, "abcd")}},
        LimitCase{"one_over", {"abcde\n", "ok\n"}, {tooLong(1), line(2, "ok")}},
        LimitCase{"over_across_pieces", {"ab", "c", "de\nok\n"}, {tooLong(1), line(2, "ok")}},
        LimitCase{"unterminated_at_the_end", {"ok\n", "toolong"}, {line(1, "ok"), tooLong(2)}},
        LimitCase{"two_in_a_row",
                  {"a\n", "123456\n7890123\n", "b\n"},
                  {line(1, "a"), tooLong(2), tooLong(3), line(4, "b")}}),
    [](const auto& row) { return std::string(row.param.name); });

// Told as soon as the limit is passed, not when the line ends: the rest may never come.
TEST(LineSplitterLimitTest, GivesALineTooLongBeforeItEnds) {
    LineSplitter splitter(4);
    EXPECT_EQ(splitter.feed("ok\nabcdefgh"), (Lines{line(1, "ok"), tooLong(2)}));
    EXPECT_EQ(splitter.feed("ijk"), Lines{}) << "given once";
    EXPECT_EQ(splitter.feed("\nnext\n"), Lines{line(3, "next")});
}

TEST(LineSplitterLimitTest, SaysWhyInItsUnit) {
    EXPECT_EQ(tooLongReason(LineSplitter()), "longer than 16 MiB");
    EXPECT_EQ(tooLongReason(LineSplitter(100)), "longer than 100 bytes");
}

}  // namespace
