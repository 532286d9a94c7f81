/*
 * Checks that a Guid parses from braced registry text in any letter case, splits into its data
 * fields, prints back in upper case and reads back equal, and that fromString answers an empty
 * optional for any text off that exact shape.
 */
#include "platform/Guid.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Guid, ReadsAndWritesTheRegistryForm) {
    // Because id is constexpr, makeGuid runs at compile time here. The mixed-case input shows that
    // parsing ignores letter case.
    constexpr platform::Guid id = platform::makeGuid("{19799dd1-7357-49DE-ae5d-E7A010A3172C}");
    EXPECT_EQ(0x19799DD1u, id.data1);
    EXPECT_EQ(0x7357u, id.data2);
    EXPECT_EQ(0x49DEu, id.data3);
    EXPECT_EQ(0xAEu, id.data4[0]);
    // data4 holds the eight bytes of the last two groups: 0xAE is the first byte of "ae5d", and
    // 0x2C is the last byte of "E7A010A3172C".
    EXPECT_EQ(0x2Cu, id.data4[7]);
    EXPECT_EQ("{19799DD1-7357-49DE-AE5D-E7A010A3172C}", id.toString());
    EXPECT_EQ(id, platform::Guid::fromString(id.toString()));
}

TEST(Guid, RejectsEveryOtherText) {
    for (const std::string text : {
             "",
             "19799DD1-7357-49DE-AE5D-E7A010A3172C",     // no braces
             "{19799DD1-7357-49DE-AE5D-E7A010A3172C",    // no closing brace
             "{19799DD1-7357-49DE-AE5D-E7A010A3172C}x",  // trailing text
             "{19799DD1-7357-49DE-AE5DE7A010A3172C0}",   // misplaced dash
             "{19799DG1-7357-49DE-AE5D-E7A010A3172C}",   // not a hexadecimal digit
             "{ 9799DD1-7357-49DE-AE5D-E7A010A3172C}",   // space
             "{-19799DD1-7357-49DE-AE5D-E7A010A3172C}",
         }) {
        // Streaming the text into the failure message names the row that was wrongly accepted.
        EXPECT_FALSE(platform::Guid::fromString(text).has_value()) << text;
    }
}

}  // namespace
