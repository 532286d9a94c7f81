#include "tests/support/GeneratedContent.h"

#include <algorithm>
#include <vector>

namespace vantrel::test {

namespace {

// Consecutive offsets get unrelated bytes, so a body shifted by one byte never compares equal.
std::uint8_t patternByte(std::uint64_t index) {
    const std::uint64_t mixed = (index + 1) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::uint8_t>(mixed >> 56);
}

// One period followed by kContentViewMax more bytes, so a view from any phase is contiguous.
const std::vector<char>& table() {
    static const std::vector<char> bytes = [] {
        std::vector<char> out(kContentPeriod + kContentViewMax);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<char>(patternByte(i % kContentPeriod));
        }
        return out;
    }();
    return bytes;
}

}  // namespace

std::uint8_t contentByte(std::uint64_t offset) {
    return patternByte(offset % kContentPeriod);
}

std::string_view contentView(std::uint64_t offset, std::size_t length) {
    const std::size_t phase = offset % kContentPeriod;
    return {table().data() + phase, std::min(length, kContentViewMax)};
}

std::string content(std::uint64_t offset, std::size_t length) {
    std::string out;
    out.reserve(length);
    while (out.size() < length) {
        out.append(contentView(offset + out.size(), length - out.size()));
    }
    return out;
}

}  // namespace vantrel::test
