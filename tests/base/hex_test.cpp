/*
 * Checks hex encoding in both letter cases and strict decoding back to bytes. Decoding yields
 * either the whole byte string or nullopt, so one bad pair leaves no partial result. A table
 * covers the refusals, and a round trip covers all 256 byte values.
 */
#include "base/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ky {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Hex, pairs_without_separators_in_either_case)
{
    EXPECT_EQ(hex_lower(Bytes {}), "");
    EXPECT_EQ(hex_upper(Bytes {}), "");
    EXPECT_EQ(hex_lower(Bytes { 0x00, 0x0A, 0xAB, 0xFF, 0x21, 0x36 }), "000aabff2136");
    EXPECT_EQ(hex_upper(Bytes { 0x00, 0x0A, 0xAB, 0xFF, 0x21, 0x36 }), "000AABFF2136");
    EXPECT_EQ(hex_upper(Bytes { 0x01, 0xAB }), "01AB");
}

TEST(Hex, decodes_pairs_or_nothing)
{
    struct Case {
        char const* name;
        std::string_view text;
        // An empty vector is a success and differs from nullopt: the empty text decodes to zero
        // bytes.
        std::optional<Bytes> bytes;
    } const cases[] = {
        { "empty", "", Bytes {} },
        { "lower case", "00ff2136", Bytes { 0x00, 0xFF, 0x21, 0x36 } },
        { "either case", "aBCd", Bytes { 0xAB, 0xCD } },
        { "odd length", "abc", std::nullopt },
        { "one character", "a", std::nullopt },
        { "not a digit", "0g", std::nullopt },
        { "space inside", "0 ", std::nullopt },
        { "sign", "+1", std::nullopt },
        // "é" is two bytes: an even length whose pair is no digits.
        { "multi-byte character", "\xC3\xA9", std::nullopt },
        { "multi-byte character between digits", "0\xC3\xA9\x30", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_hex(c.text), c.bytes);
    }
}

TEST(Hex, every_byte_comes_back)
{
    Bytes all;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never reach 256.
    for (int value = 0; value < 256; ++value)
        all.push_back(static_cast<std::uint8_t>(value));
    EXPECT_EQ(decode_hex(hex_lower(all)), all);
}

}
}
