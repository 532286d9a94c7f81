/*
 * Tests nmChunks, which cuts a text into JSON frames of at most a given size. Each frame is an
 * object whose "text" holds one slice, and every frame but the last also carries "more".
 * expectCarried checks a result in full, and the table picks texts that grow under JSON escaping.
 */
#include "hosts/nm/NmChunks.h"

#include <json/reader.h>
#include <json/value.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Strict mode rejects comments and other lenient forms, so a frame passes only as standard JSON.
Json::Value parsed(const std::string& frame) {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string error;
    EXPECT_TRUE(reader->parse(frame.data(), frame.data() + frame.size(), &value, &error))
        << error << " in " << frame.substr(0, 80);
    return value;
}

std::string repeat(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Every frame fits, is JSON, only the last lacks "more", no slice starts inside a UTF-8
// sequence, and the slices joined give the text back.
void expectCarried(const std::string& text, std::size_t maxFrame) {
    const std::vector<std::string> frames = nmChunks(text, maxFrame);
    std::string joined;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_LE(frames[i].size(), maxFrame) << "frame " << i;
        const Json::Value frame = parsed(frames[i]);
        const bool last = i + 1 == frames.size();
        EXPECT_EQ(frame.isMember("more"), !last) << "frame " << i;
        const std::string slice = frame["text"].asString();
        if (!slice.empty()) {
            // UTF-8 continuation bytes have the form 10xxxxxx, so a masked value of 0x80 would
            // mean the slice begins inside a character.
            EXPECT_NE(static_cast<unsigned char>(slice[0]) & 0xC0, 0x80) << "frame " << i;
        }
        joined += slice;
    }
    EXPECT_EQ(joined, text);
}

struct ChunkCase {
    const char* name;
    std::string text;
    std::size_t maxFrame;
};

class NmChunksTest : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(NmChunksTest, SlicesFitAndJoinToTheText) {
    expectCarried(GetParam().text, GetParam().maxFrame);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NmChunksTest,
    ::testing::Values(ChunkCase{"short", R"({"name":"queue_begin"})", kNmMaxToBrowser},
                      ChunkCase{"empty", "", 64}, ChunkCase{"plain", repeat("abcdefghij", 100), 64},
                      ChunkCase{"quotes_double_in_size", repeat(R"("\)", 200), 80},
                      ChunkCase{"control_characters_grow_sixfold", repeat("\x01\x1f\n", 100), 70},
                      ChunkCase{"multibyte_never_cut", repeat("下载\xF0\x9F\x93\x81", 300), 67},
                      ChunkCase{"a_large_folder_report",
                                repeat(R"({"fileUrl":"http://h/\u4e0b\"x"},)", 120000),
                                kNmMaxToBrowser}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(NmChunks, ATextThatFitsTravelsWhole) {
    const std::string text = R"({"id":1,"name":"down_begin"})";
    const std::vector<std::string> frames = nmChunks(text);
    ASSERT_EQ(frames.size(), 1u);
    // A text that fits comes back as a single frame with no "more", its quotes escaped inside
    // "text".
    EXPECT_EQ(frames[0], R"({"text":"{\"id\":1,\"name\":\"down_begin\"}"})");
}

TEST(NmChunks, ATextOverTheLimitIsCutAtTheLimit) {
    const std::string text(3 * kNmMaxToBrowser, 'a');
    const std::vector<std::string> frames = nmChunks(text);
    // The wrapper takes part of every frame, so three limits' worth of text needs a fourth frame,
    // while the first frame is filled exactly to the limit.
    EXPECT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].size(), kNmMaxToBrowser);
}

}  // namespace
