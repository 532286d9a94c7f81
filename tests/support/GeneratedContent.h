#pragma once
// Deterministic generated content: every generated body of the test server repeats one pattern of
// 65521 bytes (a prime, so no power-of-two block boundary lines up with the period).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel::test {

constexpr std::uint64_t kContentPeriod = 65521;
// The longest run that contentView hands out without copying.
constexpr std::size_t kContentViewMax = 256 * 1024;

// The byte at offset `offset` of every generated body.
std::uint8_t contentByte(std::uint64_t offset);
// `length` bytes of generated content starting at `offset`.
std::string content(std::uint64_t offset, std::size_t length);
// A view of min(length, kContentViewMax) bytes of generated content, valid for the whole process.
std::string_view contentView(std::uint64_t offset, std::size_t length);

}  // namespace vantrel::test
