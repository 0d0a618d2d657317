// The raid snapshots the page tests and the page benchmark feed the meter page:
// made by the calculator, with every row's figures moving on each step.

#include "support/meter_snapshots.h"

#include <gtest/gtest.h>

namespace ky::test {
namespace {

using combat::DpsSnapshot;

TEST(RaidSnapshots, a_raid_shows_every_player_with_figures_that_change_every_step)
{
    RaidSnapshots raid;
    raid.step(20);
    DpsSnapshot const before = raid.snapshot();
    raid.step();
    DpsSnapshot const after = raid.snapshot();

    ASSERT_EQ(before.map.size(), 24u);
    EXPECT_EQ(before.target_id, static_cast<std::int32_t>(RaidSnapshots::BOSS));
    EXPECT_EQ(before.target_name, "Veyros the Unbroken");
    EXPECT_EQ(before.local_player_id, RaidSnapshots::player(0));
    EXPECT_EQ(before.battle_time, 1'900);
    EXPECT_EQ(after.battle_time, 2'000);
    EXPECT_GT(after.target_total_damage, before.target_total_damage);
    EXPECT_LT(after.target_current_hp, before.target_current_hp);
    for (auto const& [id, row] : before.map) {
        SCOPED_TRACE(row.nickname);
        EXPECT_GT(row.amount, 0);
        EXPECT_GT(row.combat_power, 0);
        EXPECT_NE(row.job, "Unknown");
        ASSERT_TRUE(row.parse.has_value());
        EXPECT_EQ(row.parse->n, RankPoolFigures::RESULTS);
        ASSERT_TRUE(row.parse_cp.has_value());
        ASSERT_TRUE(row.parse_cp->fig.has_value());
        EXPECT_EQ(row.parse_cp->fig->cp, row.combat_power);
        EXPECT_GT(row.stagger, 0);
        EXPECT_FALSE(row.stagger_skills.empty());
    }
    // The boss's gauge as the tracker holds it: each hit took a step off it.
    EXPECT_GT(before.target_stagger_pct, 0.0);
    EXPECT_GT(after.target_stagger_pct, before.target_stagger_pct);
    // The local player hits on every step.
    EXPECT_GT(after.map.at(static_cast<std::int32_t>(RaidSnapshots::player(0))).amount,
        before.map.at(static_cast<std::int32_t>(RaidSnapshots::player(0))).amount);
    // Healers heal; the boss hits back.
    bool healed = false;
    bool struck = false;
    for (auto const& [id, row] : after.map) {
        healed = healed || row.heal_amount > 0;
        struck = struck || row.damage_received > 0;
    }
    EXPECT_TRUE(healed);
    EXPECT_TRUE(struck);
}

TEST(RaidSnapshots, the_same_steps_give_the_same_snapshot)
{
    RaidSnapshots first;
    RaidSnapshots second;
    first.step(30);
    second.step(30);
    // Compared as records: the map's text order is the hash map's.
    EXPECT_TRUE(first.snapshot() == second.snapshot());
}

TEST(RaidSnapshots, all_targets_add_the_add_and_a_killed_boss_gets_the_calculators_parses)
{
    RaidSnapshots raid({ .players = 12, .target_mode = "allTargets", .parses = true, .stagger = false });
    raid.step(80); // the add is up from step 50
    DpsSnapshot const all = raid.snapshot();
    EXPECT_EQ(all.target_mode, "allTargets");
    EXPECT_EQ(all.detail_target_ids, (std::vector<std::int32_t> { RaidSnapshots::BOSS, RaidSnapshots::ADD }));
    EXPECT_EQ(all.map.size(), 12u);
    for (auto const& [id, row] : all.map)
        EXPECT_EQ(row.stagger, 0) << row.nickname;
    EXPECT_EQ(all.target_stagger_pct, -1.0); // no gauge reported

    raid.set_target_mode("bossTargets");
    raid.kill_boss();
    DpsSnapshot const killed = raid.snapshot();
    EXPECT_EQ(killed.target_current_hp, 0);
    EXPECT_EQ(killed.target_total_damage, RaidSnapshots::BOSS_MAX_HP);
    // Rows below their share of the damage are not ranked (no percentile).
    std::size_t ranked = 0;
    for (auto const& [id, row] : killed.map) {
        SCOPED_TRACE(row.nickname);
        ASSERT_TRUE(row.parse.has_value());
        EXPECT_EQ(row.parse->built_ms, RankPoolFigures::BUILT_MS);
        ranked += row.parse->pct.has_value() ? 1 : 0;
    }
    EXPECT_GE(ranked, 6u);

    RaidSnapshots plain({ .players = 3, .parses = false });
    plain.step(5);
    for (auto const& [id, row] : plain.snapshot().map)
        EXPECT_FALSE(row.parse.has_value() || row.parse_cp.has_value()) << row.nickname;
}

}
}
