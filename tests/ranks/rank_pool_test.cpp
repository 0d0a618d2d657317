/*
 * Checks the arithmetic under the pools: placing a value among results, rounding to 64 bits,
 * following a combat power curve and deciding whether a share of the damage is enough to rank.
 * Each piece is tested alone with values passed in directly, so no file is read. The expected
 * numbers fix the choices at the edges, such as ties, empty input, infinities and values beyond
 * the ends.
 */
#include "ranks/rank_pool.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace ky::ranks {
namespace {

// Without a result count the values are the results themselves, and their number is the count.
RankPool samples(std::vector<double> values) { return RankPool { std::move(values), std::nullopt }; }
// With a count the values are breakpoints that stand for that many results, so the least count is
// tested against it and not against the number of values.
RankPool breakpoints(std::vector<double> values, std::uint32_t results) { return RankPool { std::move(values), results }; }

TEST(RankPool, percentile_places_a_value_among_samples_and_breakpoints)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        char const* what;
        RankPool pool;
        double x;
        std::int32_t min_count;
        std::uint32_t points;
        std::optional<std::int32_t> expected;
    };
    // Among samples the rank is the number below plus half of the other equal ones, over n - 1.
    // For 20 in {10, 20, 20, 30} that is (1 + 0.5) / 3, or 50. Among breakpoints the place is
    // interpolated and divided by points: 250 in {100, 200, 300} is at 1.5, which gives 1.5 and
    // rounds to 2 on a scale of 100, but 75 on a scale of 2. A place of 3.5 on a scale of 2 would
    // be 175 and is held at 100.
    Case const cases[] = {
        { "among equal samples: the middle of their ranks", samples({ 10, 20, 20, 30 }), 20, 0, 100, 50 },
        { "below every sample", samples({ 10, 20, 20, 30 }), 5, 0, 100, 0 },
        { "the top sample", samples({ 10, 20, 20, 30 }), 30, 0, 100, 100 },
        { "between samples: the count below", samples({ 10, 20, 20, 30 }), 15, 0, 100, 33 },
        { "past the top sample", samples({ 10, 20, 20, 30 }), 31, 0, 100, 100 },
        { "one sample ranks nothing", samples({ 10 }), 10, 0, 100, std::nullopt },
        { "fewer samples than the least count", samples({ 10, 20, 20, 30 }), 20, 5, 100, std::nullopt },
        { "exactly the least count", samples({ 10, 20, 20, 30, 40 }), 40, 5, 100, 100 },
        { "not a number ranks at the bottom", samples({ 10, 20, 30 }), nan, 0, 100, 0 },
        { "between breakpoints, half-way rounds to even (down)", breakpoints({ 100, 200, 300 }, 50), 150, 5, 100, 0 },
        { "between breakpoints, half-way rounds to even (up)", breakpoints({ 100, 200, 300 }, 50), 250, 5, 100, 2 },
        { "on a breakpoint", breakpoints({ 100, 200, 300 }, 50), 200, 5, 100, 1 },
        { "on repeated breakpoints: their middle", breakpoints({ 100, 100, 200 }, 50), 100, 5, 100, 0 },
        { "below the first breakpoint", breakpoints({ 100, 200, 300 }, 50), 50, 5, 100, 0 },
        { "above every breakpoint: the top of the scale", breakpoints({ 100, 200, 300 }, 50), 301, 5, 100, 100 },
        { "a short scale", breakpoints({ 100, 200, 300 }, 50), 250, 5, 2, 75 },
        { "a scale shorter than its breakpoints stays within 100", breakpoints({ 1, 2, 3, 4, 5 }, 50), 4.5, 5, 2, 100 },
        { "too few results behind the breakpoints", breakpoints({ 100, 200, 300 }, 4), 150, 5, 100, std::nullopt },
        { "no breakpoints", breakpoints({}, 50), 150, 5, 100, std::nullopt },
        { "no scale", breakpoints({ 100, 200 }, 50), 150, 5, 0, std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.pool.percentile(c.x, c.min_count, c.points), c.expected) << c.what;
}

TEST(RankPool, count_is_the_results_behind_the_pool)
{
    EXPECT_EQ(samples({ 1, 2, 3 }).count(), 3u);
    // The count lies above the signed 32-bit range, so it has to stay unsigned all the way.
    EXPECT_EQ(breakpoints({ 1, 2, 3 }, 4'000'000'000u).count(), 4'000'000'000u);
}

TEST(RankPool, rounding_saturates_and_takes_ties_to_even)
{
    double const inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::int64_t expected;
    };
    // Converting a double outside the integer's range is undefined behaviour in C++, so the limits
    // must be applied before the cast. 9'223'372'036'854'775'808.0 is 2 to the power of 63, one
    // past the maximum, which itself has no exact double.
    Case const cases[] = {
        { 0.5, 0 },
        { 1.5, 2 },
        { 2.5, 2 },
        { -0.5, 0 },
        { -1.5, -2 },
        { 1e300, std::numeric_limits<std::int64_t>::max() },
        { 9'223'372'036'854'775'808.0, std::numeric_limits<std::int64_t>::max() },
        { inf, std::numeric_limits<std::int64_t>::max() },
        { -inf, std::numeric_limits<std::int64_t>::min() },
        { -1e300, std::numeric_limits<std::int64_t>::min() },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(round_saturated(c.value), c.expected) << c.value;
}

// A power law through (1000, 100) and (2000, 200): the typical DPS is a tenth of
// the combat power inside the curve, and held at the reach beyond it.
CpCurve tenth_curve()
{
    // The curve stores natural logarithms of both figures, so a straight line between its points
    // is a power law. Here both double together, which makes the slope 1.
    return CpCurve { { std::log(1000.0), std::log(2000.0) }, { std::log(100.0), std::log(200.0) } };
}

TEST(RankPool, curve_value_follows_the_curve_and_stops_at_its_reach)
{
    struct Case {
        char const* what;
        CpCurve curve;
        double combat_power;
        double reach;
        std::optional<double> typical;
    };
    CpCurve const one_point { { std::log(1000.0) }, { std::log(100.0) } };
    // Past an end the last slope goes on until the combat power is the reach times the end point,
    // and then the value stays level. With a reach of 1.25, 4000 is held at 2500 and gives 250,
    // and 500 is held at 1000 / 1.25 = 800 and gives 80. A single point has no slope, so it gives
    // 100 everywhere.
    Case const cases[] = {
        { "inside", tenth_curve(), 1500, 1.25, 150 },
        { "on the first point", tenth_curve(), 1000, 1.25, 100 },
        { "beyond the top, within reach", tenth_curve(), 2200, 1.25, 220 },
        { "beyond the top, past reach", tenth_curve(), 4000, 1.25, 250 },
        { "below the bottom, past reach", tenth_curve(), 500, 1.25, 80 },
        { "a wider reach", tenth_curve(), 4000, 2.0, 400 },
        { "one point is flat", one_point, 5000, 1.25, 100 },
        { "no combat power", tenth_curve(), 0, 1.25, std::nullopt },
        { "negative combat power", tenth_curve(), -5, 1.25, std::nullopt },
        { "infinite combat power", tenth_curve(), std::numeric_limits<double>::infinity(), 1.25, std::nullopt },
        { "an empty curve", CpCurve {}, 1000, 1.25, std::nullopt },
    };
    for (auto const& c : cases) {
        auto value = c.curve.value_at(c.combat_power, c.reach);
        ASSERT_EQ(value.has_value(), c.typical.has_value()) << c.what;
        // The value is a logarithm, so it is raised back to DPS first. The tolerance is relative
        // because the logarithms and exponentials don't round trip exactly.
        if (value)
            EXPECT_NEAR(std::exp(*value), *c.typical, 1e-9 * *c.typical) << c.what;
    }
}

TEST(RankPool, share_rule_takes_five_percent_or_half_an_even_share_in_a_crowd)
{
    struct Case {
        double damage;
        double total;
        std::uint64_t actors;
        bool ranked;
    };
    // The bar is the lower of 5 % and half an even share, and meeting it exactly is enough. The
    // two agree at 10 actors, where half of 10 % is 5 %. With 11 the bar drops to 100/22, about
    // 4.55, which lies between 4.5 and 4.6. A fight with no damage ranks nobody.
    Case const cases[] = {
        { 4, 100, 5, false },
        { 5, 100, 5, true },
        { 5, 100, 10, true },
        { 4.9, 100, 10, false },
        { 4, 100, 12, false },
        { 4.2, 100, 12, true },
        { 4.5, 100, 11, false },
        { 4.6, 100, 11, true },
        { 5, 0, 5, false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(share_is_ranked(c.damage, c.total, c.actors), c.ranked) << c.damage << "/" << c.total << " of " << c.actors;
}

}
}
