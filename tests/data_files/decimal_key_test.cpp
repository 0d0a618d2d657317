/*
 * One table of keys runs through the three integer parsers, so that their shared syntax and their
 * different ranges can be compared row by row.
 */
#include "data_files/decimal_key.h"

#include <gtest/gtest.h>

namespace ky::data_files {
namespace {

// The unsigned parsers refuse a minus sign outright, even for "-0", which the signed one reads as
// 0. A value past a type's range gives nothing instead of wrapping: 65536 fits both 32-bit types
// but not 16 bits.
TEST(DecimalKey, takes_an_optional_sign_and_digits_in_range)
{
    struct Case {
        char const* name;
        std::string_view key;
        std::optional<std::int32_t> i32;
        std::optional<std::uint32_t> u32;
        std::optional<std::uint16_t> u16;
    } const cases[] = {
        { "digits", "1200", 1200, 1200u, 1200 },
        { "plus sign", "+7", 7, 7u, 7 },
        { "minus sign", "-7", -7, std::nullopt, std::nullopt },
        { "minus zero", "-0", 0, std::nullopt, std::nullopt },
        { "lowest i32", "-2147483648", INT32_MIN, std::nullopt, std::nullopt },
        { "highest u32", "4294967295", std::nullopt, UINT32_MAX, std::nullopt },
        { "past u16", "65536", 65536, 65536u, std::nullopt },
        { "two signs", "+-7", std::nullopt, std::nullopt, std::nullopt },
        { "double plus", "++7", std::nullopt, std::nullopt, std::nullopt },
        { "lone sign", "+", std::nullopt, std::nullopt, std::nullopt },
        { "empty", "", std::nullopt, std::nullopt, std::nullopt },
        { "space", " 7", std::nullopt, std::nullopt, std::nullopt },
        { "decimal point", "7.0", std::nullopt, std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_i32_key(c.key), c.i32);
        EXPECT_EQ(parse_u32_key(c.key), c.u32);
        EXPECT_EQ(parse_u16_key(c.key), c.u16);
    }
}

}
}
