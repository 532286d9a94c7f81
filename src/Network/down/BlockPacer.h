#pragma once
// Decides where the blocks of a body end. Every block costs the job a synchronous delivery to the
// page (and a checkpoint check), so a block per read of the connection makes a fast transfer wait
// on the page's thread thousands of times a second. A block ends at the end of a read only once
// enough time has passed since the last one, or as soon as it has grown large; a slow transfer
// still shows its progress several times a second. The bytes themselves never wait here: the
// consumer takes each piece as it arrives.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace Network {

class BlockPacer {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Receives the length of each finished block.
    using EndBlock = std::function<void(std::uint64_t length)>;

    static constexpr std::size_t kMostBytes = 16 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kInterval{100};

    // `pieceMax` is the largest piece the client hands over; a shorter one ends a read. The
    // interval is counted from construction, then from the end of each block.
    BlockPacer(std::size_t pieceMax, EndBlock endBlock,
               Clock clock = &std::chrono::steady_clock::now);

    // Counts one piece the consumer has taken: ends the block when it reaches kMostBytes, or when
    // the piece ends a read and the interval has passed.
    void add(std::size_t length);

    // A moment without data (the client's progress call): ends a block that has waited the
    // interval.
    void tick();

    // Ends the block held so far, if any, whatever its size or age.
    void flush();

private:
    bool intervalPassed() const;

    std::size_t pieceMax_;
    EndBlock endBlock_;
    Clock clock_;
    std::chrono::steady_clock::time_point lastEnd_;
    std::uint64_t held_ = 0;
};

}  // namespace Network
