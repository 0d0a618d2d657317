/*
 * Checks integer parsing for several widths, signs and bases. Each table row runs one text through
 * two target types, or through both settings for a leading plus, and nullopt stands for a refused
 * text. A text is accepted only if all of it belongs to the number and the value fits the target
 * type, so "65536" is a valid int32 but no uint16.
 */
#include "base/parse_integer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace ky {
namespace {

TEST(ParseInteger, reads_the_whole_text_or_nothing)
{
    struct Case {
        char const* name;
        std::string_view text;
        int base;
        // The expected columns are wider than the parsed types and independent of each other,
        // since the same text may succeed in one and fail in the other.
        std::optional<std::int64_t> as_i32;
        std::optional<std::uint64_t> as_u16;
    } const cases[] = {
        { "plain", "1234", 10, 1234, 1234 },
        { "leading zeros", "007", 10, 7, 7 },
        { "negative for signed only", "-12", 10, -12, std::nullopt },
        { "lowest i32", "-2147483648", 10, INT32_MIN, std::nullopt },
        { "past i32", "2147483648", 10, std::nullopt, std::nullopt },
        { "highest u16", "65535", 10, 65535, 65535 },
        { "past u16", "65536", 10, 65536, std::nullopt },
        { "plus sign", "+5", 10, std::nullopt, std::nullopt },
        { "empty", "", 10, std::nullopt, std::nullopt },
        { "lone minus", "-", 10, std::nullopt, std::nullopt },
        { "trailing letter", "12a", 10, std::nullopt, std::nullopt },
        { "leading space", " 12", 10, std::nullopt, std::nullopt },
        { "trailing newline", "12\n", 10, std::nullopt, std::nullopt },
        { "hexadecimal digits", "2000", 16, 0x2000, 0x2000 },
        { "hexadecimal in either case", "fF", 16, 255, 255 },
        { "hexadecimal prefix refused", "0x1f", 16, std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto i32 = parse_integer<std::int32_t>(c.text, c.base);
        // Both sides must agree on success before either is dereferenced below; a mismatch leaves
        // the test and skips the remaining rows.
        ASSERT_EQ(i32.has_value(), c.as_i32.has_value());
        if (i32)
            EXPECT_EQ(*i32, *c.as_i32);
        auto u16 = parse_integer<std::uint16_t>(c.text, c.base);
        ASSERT_EQ(u16.has_value(), c.as_u16.has_value());
        if (u16)
            EXPECT_EQ(*u16, *c.as_u16);
    }
    // Sixteen f digits fill all 64 bits, the largest value the type holds.
    EXPECT_EQ(parse_integer<std::uint64_t>("ffffffffffffffff", 16), UINT64_MAX);
}

TEST(ParseInteger, a_leading_plus_only_where_allowed)
{
    struct Case {
        char const* name;
        std::string_view text;
        std::optional<std::int32_t> refused;
        std::optional<std::int32_t> allowed;
    } const cases[] = {
        { "no sign", "42", 42, 42 },
        { "plus", "+42", std::nullopt, 42 },
        { "minus", "-42", -42, -42 },
        { "plus then minus", "+-42", std::nullopt, std::nullopt },
        { "two pluses", "++42", std::nullopt, std::nullopt },
        { "lone plus", "+", std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_integer<std::int32_t>(c.text), c.refused);
        EXPECT_EQ(parse_integer<std::int32_t>(c.text, 10, LeadingPlus::Allowed), c.allowed);
    }
    EXPECT_EQ(parse_integer<std::uint16_t>("+7", 10, LeadingPlus::Allowed), 7);
    // Allowing a plus does not open the way for a second sign after it.
    EXPECT_EQ(parse_integer<std::uint16_t>("+-7", 10, LeadingPlus::Allowed), std::nullopt);
}

}
}
