/*
 * Checks the cast from double to integer types, which cuts the fraction towards zero, turns NaN
 * into 0 and holds anything out of range at the nearest limit.
 */
#include "base/saturate.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace ky {
namespace {

TEST(Saturate, cuts_fractions_and_holds_values_within_the_range)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // This maximum, 2^63 - 1, has no exact double and rounds up to 2^63, which is already out of
    // range. Doubles just below 2^63 are 1024 apart, so 9223372036854774784 is the largest one
    // that fits.
    constexpr auto max64 = std::numeric_limits<std::int64_t>::max();
    constexpr auto min64 = std::numeric_limits<std::int64_t>::min();
    struct Case {
        char const* name;
        double input;
        std::int64_t expected;
    } const cases[] = {
        { "whole", 42.0, 42 },
        { "fraction cut towards zero", 2.9, 2 },
        { "negative fraction cut towards zero", -2.9, -2 },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), 0 },
        { "infinity", inf, max64 },
        { "minus infinity", -inf, min64 },
        { "2^63 is past the top", 9223372036854775808.0, max64 },
        { "largest double below 2^63", 9223372036854774784.0, 9223372036854774784 },
        { "-2^63 is the bottom", -9223372036854775808.0, min64 },
        { "far below", -1e300, min64 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(saturating_cast<std::int64_t>(c.input), c.expected);
    }
}

TEST(Saturate, narrow_and_unsigned_targets)
{
    EXPECT_EQ(saturating_cast<std::int32_t>(3e9), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(saturating_cast<std::int32_t>(-3e9), std::numeric_limits<std::int32_t>::min());
    // Above the maximum as a double, but cutting the .5 lands on it exactly.
    EXPECT_EQ(saturating_cast<std::int32_t>(2147483647.5), 2147483647);
    EXPECT_EQ(saturating_cast<std::uint32_t>(-1.0), 0u);
    // The cut towards zero alone gives 0 here, while -1.0 has to be held at the lower limit.
    EXPECT_EQ(saturating_cast<std::uint32_t>(-0.5), 0u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(4294967296.0), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(saturating_cast<std::uint64_t>(1e20), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(saturating_cast<std::uint8_t>(255.9), 255);
}

}
}
