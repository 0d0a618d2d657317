/*
 * Feeds JSON text to the readers of both kinds of pools and checks what survives and how lookups
 * and percentiles answer from it. Damage counts at three levels: a wrong version or a pools member
 * that isn't an object fails the whole read, an unusable file-wide figure falls back to its
 * default, and a bad entry is dropped without harming its neighbours. Texts that have to read go
 * through overall() or by_cp(), while refusals are checked on the readers themselves. The later
 * tests rank players against small hand-made pools whose results can be worked out on paper.
 */
#include "ranks/pool_files.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace ky::ranks {
namespace {

// Reports a failed read with its text and error, then returns null, because a gtest ASSERT can't
// be used in a function that returns a value. Callers assert the pointer before they use it.
std::shared_ptr<OverallPools const> overall(std::string const& text)
{
    auto read = OverallPools::read(text);
    EXPECT_TRUE(read) << text << ": " << (read ? "" : read.error().message());
    return read ? *read : nullptr;
}

// Does the same for files of combat power curves, with the same null on failure.
std::shared_ptr<CpPools const> by_cp(std::string const& text)
{
    auto read = CpPools::read(text);
    EXPECT_TRUE(read) << text << ": " << (read ? "" : read.error().message());
    return read ? *read : nullptr;
}

// The members of a case are spliced into an otherwise valid file, so any figure it doesn't name
// must keep its default of 0, 100 or 5. The build time may be negative, points must be at least 1
// and min_ranked at least 0. All three must be written as integers: 20.0 is refused although its
// value is whole.
TEST(PoolFiles, file_wide_figures_fall_back_one_by_one)
{
    struct Case {
        std::string members;
        PoolsHeader expected;
    };
    // Overflow is handled in two ways. 9223372036854775808 is one past the signed 64-bit range and
    // falls back to 0, while a min_ranked of 99999999999 is held at the 32-bit maximum. Of a
    // repeated key the later value wins, so 20 followed by 30 gives 30.
    Case const cases[] = {
        { "", { 0, 100, 5 } },
        { R"("built_ms": 1700000000000, "points": 20, "min_ranked": 3)", { 1'700'000'000'000, 20, 3 } },
        { R"("built_ms": -5)", { -5, 100, 5 } },
        { R"("built_ms": 1.7e12)", { 0, 100, 5 } },
        { R"("built_ms": 9223372036854775808)", { 0, 100, 5 } },
        { R"("built_ms": "1700000000000")", { 0, 100, 5 } },
        { R"("points": 0)", { 0, 100, 5 } },
        { R"("points": -4)", { 0, 100, 5 } },
        { R"("points": 20.0)", { 0, 100, 5 } },
        { R"("min_ranked": 0)", { 0, 100, 0 } },
        { R"("min_ranked": -1)", { 0, 100, 5 } },
        { R"("min_ranked": 2.0)", { 0, 100, 5 } },
        { R"("min_ranked": 99999999999)", { 0, 100, 2'147'483'647 } },
        { R"("points": 20, "points": 30)", { 0, 30, 5 } },
    };
    for (auto const& c : cases) {
        std::string const text = R"({"v": 1, "pools": {})" + (c.members.empty() ? "" : ", " + c.members) + "}";
        auto pools = overall(text);
        ASSERT_TRUE(pools);
        EXPECT_EQ(pools->header().built_ms, c.expected.built_ms) << c.members;
        EXPECT_EQ(pools->header().points, c.expected.points) << c.members;
        EXPECT_EQ(pools->header().min_ranked, c.expected.min_ranked) << c.members;
    }
}

TEST(PoolFiles, scale_and_reach_fall_back_when_unusable)
{
    struct Case {
        std::string members;
        double scale;
        double reach;
    };
    // A scale must be above 0 and a reach at least 1. The reach limit is inclusive: 1.0 is kept,
    // but 0.5 gives way to 1.25.
    Case const cases[] = {
        { "", 1000.0, 1.25 },
        { R"("scale": 500, "reach": 2)", 500.0, 2.0 },
        { R"("scale": 0.5, "reach": 1.0)", 0.5, 1.0 },
        { R"("scale": -1, "reach": 0.5)", 1000.0, 1.25 },
        { R"("scale": 0, "reach": -3)", 1000.0, 1.25 },
        { R"("scale": "7", "reach": null)", 1000.0, 1.25 },
    };
    for (auto const& c : cases) {
        auto pools = by_cp(R"({"v": 2, "pools": {})" + (c.members.empty() ? "" : ", " + c.members) + "}");
        ASSERT_TRUE(pools);
        EXPECT_EQ(pools->scale(), c.scale) << c.members;
        EXPECT_EQ(pools->reach(), c.reach) << c.members;
    }
}

TEST(PoolFiles, a_file_that_is_not_pools_of_its_kind_does_not_read)
{
    // The version has to be the integer 1 here, so neither 1.0 nor "1" passes, and text after the
    // closing brace spoils a file that would read without it.
    char const* const overall_texts[] = {
        "",
        "{",
        "[]",
        R"({"pools": {}})",
        R"({"v": 1.0, "pools": {}})",
        R"({"v": "1", "pools": {}})",
        R"({"v": 2, "pools": {}})",
        R"({"v": 1})",
        R"({"v": 1, "pools": []})",
        R"({"v": 1, "pools": {}} trailing)",
    };
    for (char const* text : overall_texts)
        EXPECT_FALSE(OverallPools::read(text)) << text;
    // The first text is a good overall file and fails here for its version alone. An empty pools
    // object is no error for either kind.
    EXPECT_FALSE(CpPools::read(R"({"v": 1, "pools": {}})"));
    EXPECT_FALSE(CpPools::read(R"({"v": 2, "pools": null})"));
    EXPECT_TRUE(CpPools::read(R"({"v": 2, "pools": {}})"));
}

// One file with good entries among bad ones: each bad one is left out alone.
TEST(PoolFiles, bad_overall_entries_are_left_out_one_by_one)
{
    // A bare array holds samples, and an object holds breakpoints q with the number n of results
    // behind them. Values may not fall from one to the next, and n must fit 32 unsigned bits:
    // 4000000000 does, 4294967296 is one too many. A class key must fit a signed 32-bit integer.
    auto pools = overall(R"({"v": 1, "built_ms": 77, "pools": {
        "3000001:600": {
            "11": [1, 2, 2.5, 3],
            "12": {"n": 4000000000, "q": [10, 20]},
            "13": [3, 2],
            "14": "many",
            "15": {"n": -1, "q": [1]},
            "16": {"n": 4294967296, "q": [1]},
            "17": {"q": [1]},
            "18": {"n": 3},
            "19": {"n": 3.0, "q": [1]},
            "20": {"n": 3, "q": [2, 1]},
            "21": [1, "2"],
            "x": [1, 2],
            "2147483648": [1, 2],
            "-2147483648": [5, 6]
        },
        "+5:-7": {"11": []},
        "8:8": {"13": [2, 1]},
        "9:9": [1, 2],
        "1:2:3": {"11": [1, 2]},
        "2147483648:1": {"11": [1, 2]},
        ":1": {"11": [1, 2]},
        "1:": {"11": [1, 2]},
        " 1:2": {"11": [1, 2]},
        "+-1:2": {"11": [1, 2]}
    }})");
    ASSERT_TRUE(pools);
    // The two bosses are 3000001:600 and 5:-7, since a leading plus sign is accepted and an empty
    // array is a valid pool. 8:8 loses its one entry to falling values and then doesn't count as a
    // boss.
    EXPECT_EQ(pools->boss_count(), 2u);
    EXPECT_EQ(pools->built_ms(), 77);

    auto gladiator = pools->find_pool(3'000'001, 600, 11);
    ASSERT_TRUE(gladiator);
    EXPECT_EQ(gladiator->results, 4u);
    // Two of the four samples lie below 2.5 and one equals it, so its rank is 2 on a scale of 0 to
    // 3, and 2/3 rounds to 67.
    EXPECT_EQ(pools->percentile(*gladiator, 2.5, 0, 100), 67);
    auto templar = pools->find_pool(3'000'001, 600, 12);
    ASSERT_TRUE(templar);
    EXPECT_EQ(templar->results, 4'000'000'000u);
    for (std::uint8_t class_code = 13; class_code <= 21; ++class_code)
        EXPECT_FALSE(pools->find_pool(3'000'001, 600, class_code)) << int(class_code);
    auto empty = pools->find_pool(5, -7, 11);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->results, 0u);
    EXPECT_FALSE(pools->find_pool(8, 8, 13));
    EXPECT_FALSE(pools->find_pool(1, 2, 11));
    EXPECT_FALSE(pools->find_pool(3'000'001, 601, 11));

    // A handle that is not of these pools ranks nothing.
    EXPECT_FALSE(pools->percentile(PoolEntryRef { 99, 4 }, 2.5, 0, 100));
    EXPECT_FALSE(pools->percentile(PoolEntryRef { -1, 4 }, 2.5, 0, 100));
}

TEST(PoolFiles, a_repeated_boss_is_the_later_one)
{
    // The later object replaces the earlier one whole instead of merging with it, so class 11 of
    // 1:2 is gone. This holds even when the later one has nothing usable: 3:4 disappears and one
    // boss is left.
    auto pools = overall(R"({"v": 1, "pools": {"1:2": {"11": [1, 2]}, "1:2": {"12": [1, 2]}, "3:4": {"11": [1]}, "3:4": {"11": "x"}}})");
    ASSERT_TRUE(pools);
    EXPECT_FALSE(pools->find_pool(1, 2, 11));
    EXPECT_TRUE(pools->find_pool(1, 2, 12));
    EXPECT_FALSE(pools->find_pool(3, 4, 11));
    EXPECT_EQ(pools->boss_count(), 1u);
}

TEST(PoolFiles, bad_curves_are_left_out_one_by_one)
{
    // Combat power and DPS must be above 0, combat power must strictly rise along the curve and
    // DPS may not fall. In class 25 the two combat powers differ as doubles, but their logarithms
    // round to the same value, which would leave a segment of no width to interpolate over.
    auto pools = by_cp(R"({"v": 2, "pools": {"1:2": {
        "11": {"t": [[1000, 100], [2000, 200]], "r": [0]},
        "12": {"t": [[1000, 100, 7], [2000, 100]], "r": {"n": 9, "q": [0]}},
        "13": {"t": [], "r": [0]},
        "14": {"t": [[1000, 100], [1000, 200]], "r": [0]},
        "15": {"t": [[1000, 200], [2000, 100]], "r": [0]},
        "16": {"t": [[0, 100]], "r": [0]},
        "17": {"t": [[1000, 0]], "r": [0]},
        "18": {"t": [[1000, -5]], "r": [0]},
        "19": {"t": [[1000]], "r": [0]},
        "20": {"t": [[1000, "100"]], "r": [0]},
        "21": {"r": [0]},
        "22": {"t": [[1000, 100]]},
        "23": {"t": [[1000, 100]], "r": [2, 1]},
        "24": [[1000, 100]],
        "25": {"t": [[1e15, 100], [1000000000000000.125, 200]], "r": [0]}
    }}})");
    ASSERT_TRUE(pools);
    EXPECT_EQ(pools->boss_count(), 1u);
    EXPECT_TRUE(pools->find(1, 2, 11));
    // Class 12 shows what is tolerated: a third number in a point, DPS that stays level at 100,
    // and results given as breakpoints, whose n of 9 becomes the count.
    ASSERT_TRUE(pools->find(1, 2, 12));
    EXPECT_EQ(pools->find(1, 2, 12)->pool.count(), 9u);
    for (std::int32_t class_code = 13; class_code <= 25; ++class_code)
        EXPECT_FALSE(pools->find(1, 2, class_code)) << class_code;
}

// The boss 1:2's gladiators: typical DPS a tenth of the combat power, and five
// results at -0.2 .. +0.2 in log ratio to it (scale 1000).
constexpr char const* TENTH_POOLS = R"({"v": 2, "built_ms": 55, "min_ranked": 5, "pools": {"1:2": {"11": {
    "t": [[1000, 100], [2000, 200]], "r": [-200, -100, 0, 100, 200]}}}})";

TEST(PoolFiles, parse_percentile_ranks_against_the_typical_dps)
{
    auto pools = by_cp(TENTH_POOLS);
    ASSERT_TRUE(pools);
    struct Case {
        char const* what;
        std::int64_t combat_power;
        double dps;
        double damage;
        double total;
        std::int32_t actors;
        std::optional<std::int32_t> pct;
    };
    double const inf = std::numeric_limits<double>::infinity();
    // At combat power 1500 the curve gives 150, and a player's place is the scale times ln(dps /
    // 150). DPS of 150 gives 0, the middle of five results, hence 2/4 or 50. A tenth more in log
    // gives 100, hence 3/4 or 75. Half an even share among 12 is 100/24, about 4.17, so 4 % isn't
    // ranked and 4.2 % is.
    Case const cases[] = {
        { "typical", 1500, 150, 50, 100, 2, 50 },
        { "a tenth above typical in log", 1500, 150 * std::exp(0.1), 50, 100, 2, 75 },
        { "far above", 1500, 1e9, 50, 100, 2, 100 },
        { "far below", 1500, 1e-9, 50, 100, 2, 0 },
        { "4 % among 5", 1500, 150, 4, 100, 5, std::nullopt },
        { "4 % among 12", 1500, 150, 4, 100, 12, std::nullopt },
        { "4.2 % among 12", 1500, 150, 4.2, 100, 12, 50 },
        { "no damage in the fight", 1500, 150, 0, 0, 2, std::nullopt },
        { "no DPS", 1500, 0, 50, 100, 2, std::nullopt },
        { "infinite DPS", 1500, inf, 50, 100, 2, std::nullopt },
    };
    // A player who can't be ranked still gets a parse, with the count, build time and figures
    // filled in. The figures are the typical DPS times e to the power of a result over the scale:
    // 150 * e^0.1 rounds to 166, and 150 * e^0.2 to 183. The last one uses the top result as it
    // stands, since interpolating at 0.9 would use 160 and give 176.
    for (auto const& c : cases) {
        auto parse = pools->parse_percentile(1, 2, 11, c.combat_power, c.dps, c.damage, c.total, c.actors);
        ASSERT_TRUE(parse) << c.what;
        EXPECT_EQ(parse->pct, c.pct) << c.what;
        EXPECT_EQ(parse->n, 5u) << c.what;
        EXPECT_EQ(parse->built_ms, 55) << c.what;
        // The figures do not depend on the player's share or DPS.
        EXPECT_EQ(parse->fig, (Figures { c.combat_power, 150, 166, 183 })) << c.what;
    }
}

TEST(PoolFiles, parse_percentile_needs_combat_power_and_an_entry)
{
    auto pools = by_cp(TENTH_POOLS);
    ASSERT_TRUE(pools);
    // These give no parse at all, unlike a share or DPS that merely can't be ranked: combat power
    // must be above 0, and both the boss and the class must have an entry.
    EXPECT_FALSE(pools->parse_percentile(1, 2, 11, 0, 150, 50, 100, 2));
    EXPECT_FALSE(pools->parse_percentile(1, 2, 11, -1500, 150, 50, 100, 2));
    EXPECT_FALSE(pools->parse_percentile(1, 2, 12, 1500, 150, 50, 100, 2));
    EXPECT_FALSE(pools->parse_percentile(1, 3, 11, 1500, 150, 50, 100, 2));
}

TEST(PoolFiles, too_few_results_give_neither_percentile_nor_figures)
{
    auto pools = by_cp(R"({"v": 2, "min_ranked": 6, "pools": {"1:2": {"11": {"t": [[1000, 100]], "r": [-200, -100, 0, 100, 200]}}}})");
    ASSERT_TRUE(pools);
    auto parse = pools->parse_percentile(1, 2, 11, 1500, 150, 50, 100, 2);
    ASSERT_TRUE(parse);
    // The count of 5 is still reported, so a caller can tell a thin pool from a missing one. The
    // build time is 0 because the file names none.
    EXPECT_EQ(*parse, (Parse { std::nullopt, 5, 0, std::nullopt }));
}

TEST(PoolFiles, huge_figures_saturate)
{
    // A log ratio scaled past the 64-bit range still ranks, at the top.
    auto wide = by_cp(R"({"v": 2, "scale": 1e300, "pools": {"1:2": {"11": {"t": [[1000, 100]], "r": [-1, 0, 1, 2, 3]}}}})");
    ASSERT_TRUE(wide);
    // ln(1e9 / 100) is about 16, and times 1e300 it is far past any 64-bit integer. Held at the
    // maximum it is still above the top result of 3.
    auto parse = wide->parse_percentile(1, 2, 11, 1500, 1e9, 50, 100, 2);
    ASSERT_TRUE(parse);
    EXPECT_EQ(parse->pct, 100);
    // A reference DPS past the range is held at its top.
    auto steep = by_cp(R"({"v": 2, "scale": 1, "pools": {"1:2": {"11": {"t": [[1000, 100]], "r": [-1, 0, 1, 2, 1e300]}}}})");
    ASSERT_TRUE(steep);
    // The one-point curve is flat at 100 and the scale is 1, so the middle result 1 gives 100 * e,
    // or 272, and the next gives 100 * e^2, or 739. The typical figure thus follows the middle
    // result and not the curve alone.
    parse = steep->parse_percentile(1, 2, 11, 1500, 1e9, 50, 100, 2);
    ASSERT_TRUE(parse);
    EXPECT_EQ(parse->fig, (Figures { 1500, 272, 739, std::numeric_limits<std::int64_t>::max() }));
}

}
}
