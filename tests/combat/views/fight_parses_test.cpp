// The rank figures of a saved fight's actors, over pools that answer with the
// figures they were asked about.

#include "combat/views/fight_parses.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ky::ranks {
namespace {

constexpr std::int32_t PARSES_BOSS_CODE = 3'000'001;
constexpr std::int32_t DUNGEON = 600;

// Every gladiator pool of the boss exists; its percentile is the DPS asked
// about, so a test sees what it was given.
class EchoPools : public PoolsV1, public PoolsV2 {
public:
    // Comes back as the third field of the expected Parse.
    std::int64_t built_ms() const override { return 123; }
    std::uint32_t point_count() const override { return 10; }
    std::int32_t min_ranked() const override { return 5; }
    std::optional<PoolEntryRef> find_pool(std::int32_t mob, std::int32_t dungeon, std::uint8_t class_code) const override
    {
        // Mob, dungeon and class must all match; a job id of 0 therefore finds no pool.
        if (mob != PARSES_BOSS_CODE || dungeon != DUNGEON || class_code != 11)
            return std::nullopt;
        // The 40 comes back as n of the overall figure, which tells it apart from the combat power
        // figure, whose n is the row count.
        return PoolEntryRef { 0, 40 };
    }
    std::optional<std::int32_t> percentile(PoolEntryRef, double dps, std::int32_t, std::uint32_t) const override
    {
        // Not a real percentile: it may exceed 100, for example 600 for 6,000 damage over 10 s.
        return static_cast<std::int32_t>(dps);
    }
    std::optional<Parse> parse_percentile(std::int32_t, std::int32_t, std::uint8_t class_code, std::int64_t combat_power, double dps,
        double damage, double total, std::int32_t rows) const override
    {
        Parse parse;
        parse.n = static_cast<std::uint32_t>(rows);
        // The four inputs are kept in the order combat power, DPS, own damage, total, so a swapped
        // argument shows up in the comparison.
        parse.fig = Figures { combat_power, static_cast<std::int64_t>(dps), static_cast<std::int64_t>(damage), static_cast<std::int64_t>(total) };
        parse.pct = class_code;
        return parse;
    }
};

// A killed boss of 10 s with `shares` gladiators, actor i dealing shares[i].
combat::FightRecord parsed_fight(std::vector<std::int32_t> const& shares, std::int64_t duration_ms = 10'000)
{
    combat::FightRecord record;
    record.mob_code = PARSES_BOSS_CODE;
    record.dungeon_id = DUNGEON;
    record.duration_ms = duration_ms;
    record.killed = true;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        auto const id = static_cast<std::int32_t>(1'001 + i);
        // Two rows per actor: the damage is summed over the actor's rows.
        record.details.skills.push_back({ .actor_id = id, .code = 11'020'000, .dmg = shares[i] / 2 });
        // The second row takes the remainder, so odd shares lose nothing: 2,375 splits into 1,187
        // and 1,188.
        record.details.skills.push_back({ .actor_id = id, .code = 11'030'000, .dmg = shares[i] - shares[i] / 2 });
        // The record's total is the sum of the shares, so an actor's percentage is its share over
        // this sum.
        record.total_damage += shares[i];
        record.actors.push_back({ .actor_id = id, .job_id = 11, .combat_power = 5'000 });
    }
    return record;
}

TEST(FightParses, the_chosen_pair_gets_the_figures_of_each_actors_damage)
{
    // One object serves as both pool versions, because EchoPools derives from both interfaces.
    auto pools = std::make_shared<EchoPools>();
    combat::FightRecord record = parsed_fight({ 6'000, 4'000 });
    fill_fight_parses(record, pools, pools, ParsePair::Now);
    combat::DetailsActorSummary const& first = record.actors[0];
    // Choosing Now leaves the AtRecord pair, parse and parse_cp, untouched.
    EXPECT_FALSE(first.parse || first.parse_cp);
    ASSERT_TRUE(first.parse_now);
    EXPECT_EQ(*first.parse_now, (Parse { 600, 40, 123, std::nullopt })); // 6,000 over 10 s
    ASSERT_TRUE(first.parse_cp_now);
    // Two actors in the record, so the row count handed to the pools is 2.
    EXPECT_EQ(first.parse_cp_now->n, 2u);
    EXPECT_EQ(first.parse_cp_now->fig, (Figures { 5'000, 600, 6'000, 10'000 }));

    // The same record is filled a second time, so this also shows that one pair does not wipe the
    // other.
    fill_fight_parses(record, pools, nullptr, ParsePair::AtRecord);
    EXPECT_TRUE(record.actors[1].parse);
    EXPECT_FALSE(record.actors[1].parse_cp) << "no second-version pools";
    EXPECT_TRUE(record.actors[1].parse_now) << "the other pair stays";
}

TEST(FightParses, who_gets_none_and_who_is_counted_but_not_ranked)
{
    auto pools = std::make_shared<EchoPools>();
    struct Case {
        char const* name;
        combat::FightRecord record;
        bool parsed; // the first actor gets an overall figure
        bool ranked; // with a percentile
    };
    // The cases fit a bar at the smaller of 5 % and 0.5 divided by the actor count. For five
    // actors 0.5 / 5 is 10 %, so 5 % applies; for twelve it is 4.17 %, and 4.35 % passes.
    std::vector<std::int32_t> crowd(12, 1'000);
    crowd[0] = 500; // 500 of 11,500: 4.35 %, above 0.5 / 12
    Case cases[] = {
        { "4 % of five actors is counted, not ranked", parsed_fight({ 400, 2'400, 2'400, 2'400, 2'400 }), true, false },
        { "5 % of five actors is ranked", parsed_fight({ 500, 2'375, 2'375, 2'375, 2'375 }), true, true },
        { "4.35 % of twelve actors is ranked", parsed_fight(crowd), true, true },
        { "no damage", parsed_fight({ 0, 1'000 }), false, false },
        { "a fight that was not killed", [] {
             combat::FightRecord record = parsed_fight({ 1'000 });
             record.killed = false;
             return record;
         }(),
            false, false },
        { "a fight whose kill is unknown", [] {
             combat::FightRecord record = parsed_fight({ 1'000 });
             // An unset kill is a third state beside true and false, and gets no figures, just
             // like false.
             record.killed.reset();
             return record;
         }(),
            false, false },
        { "a class without a pool", [] {
             combat::FightRecord record = parsed_fight({ 1'000 });
             record.actors[0].job_id = 0;
             return record;
         }(),
            false, false },
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With this in place, the cases that expect no figure also prove that the call clears an
        // old one.
        c.record.actors[0].parse = Parse {}; // left over from an earlier call
        fill_fight_parses(c.record, pools, pools, ParsePair::AtRecord);
        combat::DetailsActorSummary const& first = c.record.actors[0];
        // Has to be an ASSERT: the next check dereferences parse.
        ASSERT_EQ(first.parse.has_value(), c.parsed);
        if (c.parsed)
            EXPECT_EQ(first.parse->pct.has_value(), c.ranked);
    }
}

TEST(FightParses, a_fight_under_a_second_counts_as_one_second)
{
    auto pools = std::make_shared<EchoPools>();
    // Over the real 200 ms the DPS would be 3,500; with the span raised to one second it is 700.
    combat::FightRecord record = parsed_fight({ 700 }, 200);
    fill_fight_parses(record, pools, nullptr, ParsePair::AtRecord);
    ASSERT_TRUE(record.actors[0].parse);
    EXPECT_EQ(record.actors[0].parse->pct, 700);
}

}
}
