#pragma once
// Gathers the pieces that libcurl's write callback hands over (16 KiB at most each, however much
// one read of the connection brought) back into one block per read: every block costs the job a
// synchronous delivery to the page, so a block per piece would make large transfers crawl.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace Network {

class BlockGatherer {
public:
    // Receives each finished block; the bytes must be consumed before it returns.
    using Deliver = std::function<void(const char* data, std::uint32_t length)>;

    static constexpr std::size_t kCapacity = 1024 * 1024;

    // `pieceMax` is the largest piece the client hands over; a shorter one ends a read.
    BlockGatherer(std::size_t pieceMax, Deliver deliver);

    // Adds one piece; hands over the block when the piece ends a read or the buffer is full.
    void add(const char* data, std::size_t length);

    // Hands over the block held so far, if any.
    void flush();

private:
    std::size_t pieceMax_;
    Deliver deliver_;
    // Allocated at the first piece and reused for every later block.
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

}  // namespace Network
