/*
 * Tests the framed form of messages. nmFrame puts a 4-byte length, in the machine's own byte
 * order, before the text. NmFrameReader reads such frames back into numbered InputMessages however
 * the bytes are split across feed calls. A reader with a limit reports a longer message as too
 * long and keeps counting.
 */
#include "hosts/nm/NmFraming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds `bytes` in pieces of `piece` bytes (0: all at once), then ends the input. Each message is
// its number and text, or its number and "(too long)".
std::vector<std::string> readAll(NmFrameReader& reader, const std::string& bytes,
                                 std::size_t piece) {
    std::vector<std::string> messages;
    const auto keep = [&messages](const std::vector<InputMessage>& taken) {
        for (const InputMessage& message : taken) {
            messages.push_back(std::to_string(message.number) + " " +
                               (message.tooLong ? "(too long)" : message.text));
        }
    };
    // A piece of 0 means one feed of the whole input; adding one keeps the step above zero, and
    // for empty input the loop never runs.
    const std::size_t step = piece == 0 ? bytes.size() + 1 : piece;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        keep(reader.feed(std::string_view(bytes).substr(at, step)));
    }
    keep(reader.finish());
    return messages;
}

struct FrameCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> messages;
};

class NmFramingTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(NmFramingTest, ReadsTheSameMessagesWhateverThePieces) {
    const FrameCase& c = GetParam();
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
        // Each piece size gets a fresh reader, since a reader carries its numbering and any
        // partial frame from one feed to the next.
        NmFrameReader reader(16);
        EXPECT_EQ(readAll(reader, c.bytes, piece), c.messages) << "pieces of " << piece;
    }
}

// In unfinished_body, substr(0, 7) keeps the 4 length bytes and 3 body bytes. That incomplete
// frame, like the 2 stray length bytes in the last row, yields nothing at finish.
INSTANTIATE_TEST_SUITE_P(
    Frames, NmFramingTest,
    ::testing::Values(
        FrameCase{
            "two", nmFrame(R"({"a":1})") + nmFrame(R"({"b":2})"), {R"(1 {"a":1})", R"(2 {"b":2})"}},
        FrameCase{"empty", nmFrame("") + nmFrame("{}"), {"1 ", "2 {}"}},
        FrameCase{"at_the_limit", nmFrame(std::string(16, 'x')), {"1 " + std::string(16, 'x')}},
        FrameCase{"too_long_skipped_and_counted",
                  nmFrame(std::string(17, 'x')) + nmFrame("{}"),
                  {"1 (too long)", "2 {}"}},
        FrameCase{"unfinished_body", nmFrame("{}") + nmFrame("{\"cut\":1}").substr(0, 7), {"1 {}"}},
        FrameCase{"unfinished_length", nmFrame("{}") + std::string(2, '\x05'), {"1 {}"}}),
    [](const auto& row) { return std::string(row.param.name); });

// Told as soon as its length is read: the rest of its bytes may take long to come.
TEST(NmFrameReader, GivesAMessageTooLongAsSoonAsItsLengthIsRead) {
    NmFrameReader reader(16);
    const std::string frame = nmFrame(std::string(99, 'y'));
    // substr(0, 6) holds the full length of 99 and only 2 body bytes, yet message 2 is already
    // reported too long.
    EXPECT_EQ(readAll(reader, nmFrame("{}") + frame.substr(0, 6), 0),
              (std::vector<std::string>{"1 {}", "2 (too long)"}));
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
