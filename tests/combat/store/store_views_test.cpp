/*
 * Checks what the store's read side returns for data put in through its write calls or directly
 * through test::StoreSetup. Every test builds its own DataStorage, so nothing carries over between
 * tests, but within a test the setups add up on the same store and their order matters. Where an
 * answer depends on the current time, a ScopedReplayTime fixes the clock for its scope. Several
 * limits are tried with times one millisecond apart, so a change from "less than" to "at most"
 * makes a test fail.
 */
#include "base/clock.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/entities/entities_write.h"
#include "combat/store/hp/hp_write.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/kda/kda_write.h"
#include "combat/store/party/party_write.h"
#include "combat/store/recording/recording_write.h"
#include "combat/store/targets/targets_read.h"
#include "combat/store/training/training_write.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

namespace ky::combat {
namespace {

TEST(StoreViews, heals_in_window_include_both_ends_and_skip_the_resource_skill)
{
    DataStorage store;
    store.recording().record_heal(1001, 0, 17'010'000, 10, false, 1'000);
    store.recording().record_heal(1001, 0, 17'010'000, 20, false, 2'000);
    store.recording().record_heal(1001, 0, 17'010'000, 40, false, 2'001);
    store.recording().record_heal(1002, 0, 1'900'001, 50, false, 1'500);
    // A plain NPC's heals are not the party's.
    test::StoreSetup(store).mob(1003, 4);
    store.recording().record_heal(1003, 0, 17'010'000, 60, false, 1'500);
    auto sums = store.targets().heals_in_window(1'000, 2'000);
    // One entry means that both 1002, left out for its skill, and 1003, left out as a plain NPC,
    // are missing. The sum for 1001 is 10 + 20; the 40 at 2'001 is past the end.
    EXPECT_EQ(sums.size(), 1u);
    EXPECT_EQ(sums.at(1001), 30);
    EXPECT_FALSE(store.targets().heals_view().contains(1003));
    // The skill is skipped in the window sums only: the same heal of 1002 does count in the full
    // view.
    EXPECT_TRUE(store.targets().heals_view().contains(1002));
}

TEST(StoreViews, detail_copy_leaves_out_hit_times)
{
    DataStorage store;
    store.recording().record_damage(test::damage_event({ .attacker = 1001, .target = 7001, .amount = 10, .at = 1'000 }));
    store.recording().record_damage(test::damage_event({ .attacker = 1001, .target = 7001, .amount = 30, .at = 2'000 }));
    auto info = store.targets().target_info(7001);
    auto detail = store.targets().target_detail(7001);
    ASSERT_TRUE(info && detail);
    // Both references point into the optionals above, which therefore have to outlive them. Taking
    // the first skill is enough, since the two hits land in one entry.
    SkillEntry const& full = info->actors.at(1001).skills.begin()->second;
    SkillEntry const& bare = detail->actors.at(1001).skills.begin()->second;
    EXPECT_EQ(full.hit_times.size(), 2u);
    EXPECT_TRUE(bare.hit_times.empty());
    EXPECT_EQ(bare.total, 40);
    EXPECT_EQ(bare.min, 10);
    EXPECT_EQ(bare.max, 30);
    EXPECT_FALSE(store.targets().target_info(1).has_value());
    // Copied by value, so it stays valid even if target_totals() returns a temporary map.
    TargetTotals totals = store.targets().target_totals().at(7001);
    EXPECT_EQ(totals.total, 40);
    ASSERT_EQ(totals.actors.size(), 1u);
    EXPECT_EQ(totals.actors[0].total, 40);
    EXPECT_EQ(totals.actors[0].last_ms, 2'000);
}

TEST(StoreViews, local_combat_power)
{
    DataStorage store;
    ky::ScopedReplayTime now(100'000);
    // The stored name has spaces around it and still matches the record for "Alice". The held
    // power dates from 90'000 and is 10 s old at the fixed time.
    test::StoreSetup(store).local_name(" Alice ").combat_power_record("Alice", 5'000).held_combat_power(7'000, 90'000);
    EXPECT_EQ(store.identity().local_combat_power(), 5'000); // the held power is under 15 s old
    // The record now belongs to another name, and the held power is still too fresh to step in, so
    // there is no answer at all.
    test::StoreSetup(store).combat_power_record("Bob", 5'000);
    EXPECT_FALSE(store.identity().local_combat_power().has_value());
    // Now 15'001 ms old, the held power is used in place of the record that does not match.
    test::StoreSetup(store).held_combat_power(7'000, 84'999);
    EXPECT_EQ(store.identity().local_combat_power(), 7'000);
    // A held power of zero does not count as known, however old it is.
    test::StoreSetup(store).held_combat_power(0, 84'999);
    EXPECT_FALSE(store.identity().local_profile().known);
}

TEST(StoreViews, is_in_combat_data_for_an_owned_summon)
{
    DataStorage store;
    // The summon has dealt and taken nothing here; the link to its owner alone brings it into the
    // combat data.
    test::StoreSetup(store).owner(5001, 1001);
    EXPECT_TRUE(store.entities().is_in_combat_data(5001));
    EXPECT_FALSE(store.entities().is_in_combat_data(5002));
}

TEST(StoreViews, life_rows_sort_as_signed_ids)
{
    DataStorage store;
    test::StoreSetup(store).life(5, 1).life(0xFFFF'FFFEu, 2).life(3, 3, 9).name(3, "Ann").class_of(3, 2).local(3);
    auto rows = store.hp().life_rows();
    ASSERT_EQ(rows.size(), 3u);
    // Read as signed, 0xFFFF'FFFE is -2 and sorts before 3 and 5; an unsigned comparison would put
    // it last.
    EXPECT_EQ(rows[0].entity, 0xFFFF'FFFEu);
    EXPECT_EQ(rows[1].entity, 3u);
    EXPECT_EQ(rows[1].name, "Ann");
    EXPECT_EQ(rows[1].class_index, 2);
    EXPECT_EQ(rows[2].class_index, NO_CLASS);
    auto life = store.hp().local_life();
    ASSERT_TRUE(life);
    EXPECT_EQ(life->life, 3);
    EXPECT_EQ(life->max, 9);
}

TEST(StoreViews, the_train_limit_reads_reached_after_the_limit_and_closing_counts_once)
{
    DataStorage store;
    test::StoreSetup(store).train_mode(true).train_limit(1'000).train_attempt_start(10'000);
    // Read after the setup, so that only changes made by the calls below can move it.
    std::uint64_t generation = store.generation();
    {
        ky::ScopedReplayTime now(11'000);
        // Exactly 1'000 ms have passed since 10'000, which is not yet over the limit, so the
        // closing below has nothing to do.
        EXPECT_FALSE(store.training().train_limit_reached());
        store.training().close_ran_out_attempt();
        EXPECT_EQ(store.generation(), generation);
    }
    ky::ScopedReplayTime now(11'001);
    // Reading changes nothing; the closing counts one change.
    EXPECT_TRUE(store.training().train_limit_reached());
    EXPECT_EQ(store.generation(), generation);
    store.training().close_ran_out_attempt();
    EXPECT_TRUE(store.training().train_limit_reached());
    EXPECT_EQ(store.generation(), generation + 1);
    // The attempt is already closed, so a repeated call must not count another change, while the
    // limit still reads as reached.
    store.training().close_ran_out_attempt();
    EXPECT_TRUE(store.training().train_limit_reached());
    EXPECT_EQ(store.generation(), generation + 1);
}

TEST(StoreViews, party_joined_recently)
{
    DataStorage store;
    test::StoreSetup(store).party_joined(1'000'000);
    {
        // 599'999 ms after joining still counts as recent; at 600'000 it no longer does.
        ky::ScopedReplayTime now(1'599'999);
        EXPECT_TRUE(store.party().party_joined_recently());
    }
    {
        ky::ScopedReplayTime now(1'600'000);
        EXPECT_FALSE(store.party().party_joined_recently());
    }
    // One millisecond after joining would count as recent, so the false below comes from the block
    // alone.
    ky::ScopedReplayTime now(1'000'001);
    test::StoreSetup(store).party_recent_blocked();
    EXPECT_FALSE(store.party().party_joined_recently());
}

TEST(StoreViews, deaths_in_window_keep_both_ends)
{
    DataStorage store;
    // The time of death decides: entity 3 dies right at the end of the window and stays in,
    // although its revival at 2'500 lies outside. Entities 1 and 4 miss the window by one
    // millisecond on either side.
    test::StoreSetup(store).death(1, 999).death(2, 1'000).death(3, 2'000, 2'500).death(4, 2'001);
    auto deaths = store.kda().deaths_in_window(1'000, 2'000);
    ASSERT_EQ(deaths.size(), 2u);
    EXPECT_EQ(deaths[0].entity, 2u);
    EXPECT_EQ(deaths[1].revived_ms, 2'500);
}

}
}
