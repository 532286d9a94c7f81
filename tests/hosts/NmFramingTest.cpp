#include "hosts/nm/NmFraming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds `bytes` in pieces of `piece` bytes (0: all at once), then ends the input.
std::vector<std::string> readAll(NmFrameReader& reader, const std::string& bytes,
                                 std::size_t piece) {
    std::vector<std::string> messages;
    const std::size_t step = piece == 0 ? bytes.size() + 1 : piece;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        for (std::string& message : reader.feed(std::string_view(bytes).substr(at, step))) {
            messages.push_back(std::move(message));
        }
    }
    for (std::string& message : reader.finish()) {
        messages.push_back(std::move(message));
    }
    return messages;
}

struct FrameCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> messages;
    std::size_t dropped;
};

class NmFramingTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(NmFramingTest, ReadsTheSameMessagesWhateverThePieces) {
    const FrameCase& c = GetParam();
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
        NmFrameReader reader(16);
        EXPECT_EQ(readAll(reader, c.bytes, piece), c.messages) << "pieces of " << piece;
        EXPECT_EQ(reader.dropped(), c.dropped) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, NmFramingTest,
    ::testing::Values(
        FrameCase{
            "two", nmFrame(R"({"a":1})") + nmFrame(R"({"b":2})"), {R"({"a":1})", R"({"b":2})"}, 0},
        FrameCase{"empty", nmFrame("") + nmFrame("{}"), {"", "{}"}, 0},
        FrameCase{"at_the_limit", nmFrame(std::string(16, 'x')), {std::string(16, 'x')}, 0},
        FrameCase{"overlong_skipped", nmFrame(std::string(17, 'x')) + nmFrame("{}"), {"{}"}, 1},
        FrameCase{
            "unfinished_body", nmFrame("{}") + nmFrame("{\"cut\":1}").substr(0, 7), {"{}"}, 0},
        FrameCase{"unfinished_length", nmFrame("{}") + std::string(2, '\x05'), {"{}"}, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// The session learns of a skipped message where it stood, to tell the page.
TEST(NmFrameReader, PutsANoticeWhereAMessageWasSkipped) {
    const std::string bytes = nmFrame("{}") + nmFrame(std::string(17, 'x')) + nmFrame("[]") +
                              nmFrame(std::string(99, 'y'));
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
        NmFrameReader reader(16, "skipped");
        EXPECT_EQ(readAll(reader, bytes, piece),
                  (std::vector<std::string>{"{}", "skipped", "[]", "skipped"}))
            << "pieces of " << piece;
    }
}

TEST(NmFrame, PutsTheLengthInTheMachinesOwnOrder) {
    const std::string frame = nmFrame("abc");
    ASSERT_EQ(frame.size(), 7u);
    std::uint32_t length = 0;
    std::memcpy(&length, frame.data(), sizeof length);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(frame.substr(4), "abc");
}

}  // namespace
