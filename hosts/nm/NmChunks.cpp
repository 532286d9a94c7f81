#include "hosts/nm/NmChunks.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr std::string_view kLastHead = R"({"text":")";
constexpr std::string_view kMoreHead = R"({"more":true,"text":")";
constexpr std::string_view kTail = R"("})";

// What one byte becomes inside a JSON string. Bytes of UTF-8 sequences stay as they are.
std::string_view escaped(unsigned char byte, std::array<char, 8>& buffer) {
    switch (byte) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        default:
            break;
    }
    if (byte < 0x20) {
        std::snprintf(buffer.data(), buffer.size(), "\\u%04x", byte);
        return {buffer.data(), 6};
    }
    buffer[0] = static_cast<char>(byte);
    return {buffer.data(), 1};
}

bool continuesCharacter(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The escaped form of the longest prefix of `text` that fits in `room` bytes and ends on a
// character boundary; `used` is set to the bytes of `text` it covers.
std::string escapedPrefix(std::string_view text, std::size_t room, std::size_t& used) {
    std::string out;
    std::size_t boundaryOut = 0;
    used = 0;
    std::array<char, 8> buffer{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!continuesCharacter(byte)) {
            boundaryOut = out.size();
            used = i;
        }
        const std::string_view piece = escaped(byte, buffer);
        if (out.size() + piece.size() > room) {
            out.resize(boundaryOut);
            return out;
        }
        out.append(piece);
    }
    used = text.size();
    return out;
}

}  // namespace

std::vector<std::string> nmChunks(std::string_view text, std::size_t maxFrame) {
    std::vector<std::string> frames;
    // Room for the longest escape of one character, so that every frame carries some text.
    const std::size_t room = std::max<std::size_t>(maxFrame, 64) - kMoreHead.size() - kTail.size();
    do {
        std::size_t used = 0;
        std::string slice = escapedPrefix(text, room, used);
        text.remove_prefix(used);
        frames.push_back(std::string(text.empty() ? kLastHead : kMoreHead) + slice +
                         std::string(kTail));
    } while (!text.empty());
    return frames;
}
