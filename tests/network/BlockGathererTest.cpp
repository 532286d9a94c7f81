/*
 * Table tests of Network::BlockGatherer, which collects incoming pieces and hands out blocks
 * through its callback. Each row lists piece sizes and the block lengths the callback must see. A
 * piece shorter than the piece size ends a block, and so do a full buffer and flush. Delivered
 * bytes are compared with the bytes sent to catch loss or reordering.
 */
#include "src/Network/down/BlockGatherer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Network::BlockGatherer;

// Piece size given to the gatherer; a piece of this size counts as full, and a shorter one ends
// the read.
constexpr std::size_t kPiece = 16 * 1024;

struct GatherCase {
    const char* name;
    std::vector<std::size_t> pieces;
    bool flushAtEnd;
    std::vector<std::size_t> blocks;
};

// Test listings show the row's name, not its bytes.
void PrintTo(const GatherCase& row, std::ostream* out) {
    *out << row.name;
}

class BlockGathering : public testing::TestWithParam<GatherCase> {};

TEST_P(BlockGathering, EndsBlocksAtReadEndsAndAtAFullBuffer) {
    const GatherCase& c = GetParam();
    std::string sent;
    std::string delivered;
    std::vector<std::size_t> blocks;
    BlockGatherer gatherer(kPiece, [&](const char* data, std::uint32_t length) {
        delivered.append(data, length);
        blocks.push_back(length);
    });

    for (const std::size_t size : c.pieces) {
        std::string piece(size, '\0');
        for (char& byte : piece) {
            // Each byte follows from its offset in the whole stream. Offset 40 gives 280 % 251 =
            // 29, so a shifted or dropped byte changes the compare.
            byte = static_cast<char>(sent.size() * 7 % 251);
            sent.push_back(byte);
        }
        gatherer.add(piece.data(), piece.size());
    }
    if (c.flushAtEnd) {
        gatherer.flush();
    }

    EXPECT_EQ(blocks, c.blocks);
    // Only the delivered prefix is compared, since bytes still held without a flush are never
    // delivered.
    EXPECT_TRUE(delivered == sent.substr(0, delivered.size()));
}

std::vector<std::size_t> fullPieces(std::size_t count, std::size_t last = 0) {
    std::vector<std::size_t> pieces(count, kPiece);
    if (last > 0) {
        pieces.push_back(last);
    }
    return pieces;
}

// The FullBuffer row expects 64 full pieces to make exactly one block of this size.
constexpr std::size_t kFull = BlockGatherer::kCapacity;

// In ManyReads, the 3-byte piece ends a block of kPiece + 3. Then two full pieces and 4000 bytes
// end one block of 2 * kPiece + 4000.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockGathering,
    testing::Values(
        GatherCase{"ShortPieceEndsTheRead", fullPieces(2, 100), false, {2 * kPiece + 100}},
        GatherCase{"LoneShortPiece", {1}, false, {1}},
        GatherCase{"FullPiecesWaitForTheEnd", fullPieces(2), false, {}},
        GatherCase{"FlushHandsOverWhatIsHeld", fullPieces(2), true, {2 * kPiece}},
        GatherCase{"FlushWithNothingHeld", {5}, true, {5}},
        GatherCase{"FullBuffer", fullPieces(64), false, {kFull}},
        GatherCase{"FullBufferThenMore", fullPieces(65), true, {kFull, kPiece}},
        GatherCase{"ShortPieceAfterAFullBuffer", fullPieces(64, 10), false, {kFull, 10}},
        GatherCase{"ManyReads",
                   {kPiece, 3, kPiece, kPiece, 4000},
                   false,
                   {kPiece + 3, 2 * kPiece + 4000}}),
    [](const testing::TestParamInfo<GatherCase>& row) { return row.param.name; });

// Two lone short pieces come back at the same address, which is not the caller's piece. So the
// gatherer copies into one buffer that it reuses.
TEST(BlockGatherer, ReusesOneBuffer) {
    std::vector<const char*> buffers;
    BlockGatherer gatherer(kPiece,
                           [&](const char* data, std::uint32_t) { buffers.push_back(data); });
    const std::string piece(10, 'x');

    gatherer.add(piece.data(), piece.size());
    gatherer.add(piece.data(), piece.size());

    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0], buffers[1]);
    EXPECT_NE(buffers[0], piece.data());
}

}  // namespace
