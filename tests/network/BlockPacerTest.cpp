/*
 * Table tests of Network::BlockPacer, which counts piece bytes and reports block lengths, driven
 * by a clock the test moves by hand. Per the rows, a short piece ends a block only once the
 * interval has passed since the start or the last block. A tick ends a held block once the
 * interval has passed, a block reaching kMostBytes ends at once, and flush ends whatever is held.
 */
#include "src/Network/down/BlockPacer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using Network::BlockPacer;
using namespace std::chrono_literals;

constexpr std::size_t kPiece = 16 * 1024;
constexpr std::size_t kShort = 100;

// One step of a transfer as the pacer sees it.
struct Step {
    enum Kind { Piece, Tick, Flush, Wait } kind;
    std::size_t value = 0;  // bytes of a piece, milliseconds of a wait
};

Step piece(std::size_t bytes) {
    return {Step::Piece, bytes};
}
Step wait(std::size_t ms) {
    return {Step::Wait, ms};
}
const Step kTick{Step::Tick};
const Step kFlush{Step::Flush};

struct PaceCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::uint64_t> blocks;
};

// Test listings show the row's name, not its steps.
void PrintTo(const PaceCase& row, std::ostream* out) {
    *out << row.name;
}

class BlockPacing : public testing::TestWithParam<PaceCase> {};

TEST_P(BlockPacing, EndsBlocksAtReadEndsOnceTheIntervalPassedAndWhenLarge) {
    const PaceCase& c = GetParam();
    // The clock starts at the steady clock's zero and moves only on Wait steps, so no test sleeps.
    auto now = std::chrono::steady_clock::time_point{};
    std::vector<std::uint64_t> blocks;
    BlockPacer pacer(
        kPiece, [&](std::uint64_t length) { blocks.push_back(length); }, [&] { return now; });

    for (const Step& step : c.steps) {
        switch (step.kind) {
            case Step::Piece:
                pacer.add(step.value);
                break;
            case Step::Tick:
                pacer.tick();
                break;
            case Step::Flush:
                pacer.flush();
                break;
            case Step::Wait:
                now += std::chrono::milliseconds(step.value);
                break;
        }
    }

    EXPECT_EQ(blocks, c.blocks);
}

// Wait steps read their value as milliseconds, so this count is used as milliseconds.
const auto kWaitInterval = static_cast<std::size_t>(BlockPacer::kInterval.count());
constexpr std::size_t kMost = BlockPacer::kMostBytes;

// In IntervalCountsFromTheLastBlock, the short piece at one interval ends a block. The next short
// piece, a millisecond early, is held, and after that millisecond the third ends a block of both
// held pieces. In FlushEndsWhatIsHeld, the second flush has nothing held and reports nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockPacing,
    testing::Values(
        PaceCase{"ReadEndBeforeTheIntervalWaits", {piece(kPiece), piece(kShort)}, {}},
        PaceCase{"ReadEndAfterTheIntervalEnds",
                 {piece(kPiece), wait(kWaitInterval), piece(kShort)},
                 {kPiece + kShort}},
        PaceCase{"FullPieceAfterTheIntervalWaitsForTheReadEnd",
                 {wait(kWaitInterval), piece(kPiece), piece(kPiece), piece(kShort)},
                 {2 * kPiece + kShort}},
        PaceCase{"IntervalCountsFromTheLastBlock",
                 {wait(kWaitInterval), piece(kShort), wait(kWaitInterval - 1), piece(kShort),
                  wait(1), piece(kShort)},
                 {kShort, 2 * kShort}},
        PaceCase{"TickEndsAnOldBlock", {piece(kPiece), wait(kWaitInterval), kTick}, {kPiece}},
        PaceCase{"TickLeavesAYoungBlock", {piece(kPiece), kTick}, {}},
        PaceCase{"TickWithNothingHeld", {wait(kWaitInterval), kTick}, {}},
        PaceCase{
            "LargeBlockEndsAtOnce", {piece(kMost - kPiece), piece(kPiece), piece(kPiece)}, {kMost}},
        PaceCase{"FlushEndsWhatIsHeld", {piece(kShort), kFlush, kFlush}, {kShort}}),
    [](const testing::TestParamInfo<PaceCase>& row) { return row.param.name; });

}  // namespace
