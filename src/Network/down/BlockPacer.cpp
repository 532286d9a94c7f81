/*
 * Counts bytes without holding them, passing the count to endBlock_ when a block ends; lastEnd_,
 * which intervalPassed measures against, is set at construction and at each flush.
 */
#include "src/Network/down/BlockPacer.h"

#include <utility>

namespace Network {

BlockPacer::BlockPacer(std::size_t pieceMax, EndBlock endBlock, Clock clock)
    : pieceMax_(pieceMax),
      endBlock_(std::move(endBlock)),
      clock_(std::move(clock)),
      lastEnd_(clock_()) {}

void BlockPacer::add(std::size_t length) {
    held_ += length;
    // Size ends a block regardless of timing; a short piece ends it only after 100 ms.
    if (held_ >= kMostBytes || (length < pieceMax_ && intervalPassed())) {
        flush();
    }
}

void BlockPacer::tick() {
    if (intervalPassed()) {
        flush();
    }
}

void BlockPacer::flush() {
    if (held_ == 0) {
        return;
    }
    const std::uint64_t length = held_;
    held_ = 0;
    lastEnd_ = clock_();
    endBlock_(length);
}

bool BlockPacer::intervalPassed() const {
    return held_ > 0 && clock_() - lastEnd_ >= kInterval;
}

}  // namespace Network
