/*
 * Copies pieces into one reused buffer and hands the gathered bytes to deliver_ when the buffer
 * fills, or when a piece shorter than pieceMax_ ends a read.
 */
#include "src/Network/down/BlockGatherer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Network {

BlockGatherer::BlockGatherer(std::size_t pieceMax, Deliver deliver)
    : pieceMax_(pieceMax), deliver_(std::move(deliver)) {}

void BlockGatherer::add(const char* data, std::size_t length) {
    if (!buffer_) {
        buffer_ = std::make_unique_for_overwrite<char[]>(kCapacity);
    }
    // Decided before the loop consumes length: with pieceMax_ 16384, a 5000-byte piece flushes
    // after copying, while a 16384-byte piece waits.
    const bool endsRead = length < pieceMax_;
    while (length > 0) {
        const std::size_t take = std::min(length, kCapacity - used_);
        std::memcpy(buffer_.get() + used_, data, take);
        used_ += take;
        data += take;
        length -= take;
        if (used_ == kCapacity) {
            flush();
        }
    }
    if (endsRead) {
        flush();
    }
}

void BlockGatherer::flush() {
    if (used_ == 0) {
        return;
    }
    const auto length = static_cast<std::uint32_t>(used_);
    // Zeroed before deliver_ runs, so a flush reached again from inside it finds nothing to hand
    // over.
    used_ = 0;
    deliver_(buffer_.get(), length);
}

}  // namespace Network
