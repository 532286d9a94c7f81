#pragma once
// 128-bit identifiers of classes, interfaces, type libraries and applications.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Hex.h"

namespace platform {

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    friend constexpr bool operator==(const Guid&, const Guid&) = default;

    // Reads the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hexadecimal digits in
    // either case; nothing for any other text.
    static constexpr std::optional<Guid> fromString(std::string_view text);

    // The registry form, upper case, with braces.
    std::string toString() const;
};

namespace detail {

// The value of `count` hexadecimal digits from `pos`, or nothing when one is not a digit.
constexpr std::optional<std::uint32_t> hexField(std::string_view text, std::size_t pos,
                                                std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const int digit = platform::hexValue(text[i]);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

}  // namespace detail

constexpr std::optional<Guid> Guid::fromString(std::string_view text) {
    constexpr std::size_t kLength = 38;
    if (text.size() != kLength || text.front() != '{' || text.back() != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-') {
        return std::nullopt;
    }
    // Start and digit count of the eleven fields, in order.
    constexpr std::size_t kFields[11][2] = {{1, 8},  {10, 4}, {15, 4}, {20, 2}, {22, 2}, {25, 2},
                                            {27, 2}, {29, 2}, {31, 2}, {33, 2}, {35, 2}};
    std::uint32_t values[11] = {};
    for (std::size_t i = 0; i < 11; ++i) {
        const auto value = detail::hexField(text, kFields[i][0], kFields[i][1]);
        if (!value) {
            return std::nullopt;
        }
        values[i] = *value;
    }
    Guid guid;
    guid.data1 = values[0];
    guid.data2 = static_cast<std::uint16_t>(values[1]);
    guid.data3 = static_cast<std::uint16_t>(values[2]);
    for (std::size_t i = 0; i < 8; ++i) {
        guid.data4[i] = static_cast<std::uint8_t>(values[3 + i]);
    }
    return guid;
}

// A fixed identifier written in registry form; a malformed text does not compile.
consteval Guid makeGuid(std::string_view text) {
    return Guid::fromString(text).value();
}

}  // namespace platform
