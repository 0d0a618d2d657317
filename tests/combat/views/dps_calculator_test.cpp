/*
 * Checks how DpsCalculator turns the hits in a store into a snapshot: which target a mode chooses,
 * what is cached, what is remembered and what a reset drops. The tests fill a MeterWorld with
 * names, mobs and timed hits, take a calculator from it and read snapshot(). That call does more
 * than return a table: it also publishes the chosen target through shown_target() and remembers
 * the classes of named players. Order therefore matters, since the cached snapshot is served until
 * a change the calculator tracks, such as a new hit, makes it rebuild.
 */
#include "combat/store/names/names_write.h"
#include "combat/store/targets/targets_read.h"
#include "combat/views/dps_calculator.h"
#include "support/meter_fixture.h"
#include "support/store_builders.h"
#include "supporters/supporter_roster.h"
#include "json/json.h"

#include <gtest/gtest.h>

namespace ky::combat {
namespace {

using test::Hit;

constexpr std::uint32_t DPS_SLASH = 11'020'000; // gladiator
constexpr std::uint32_t HEAL_SKILL = 17'010'000; // cleric

TEST(DpsCalculator, mode_texts)
{
    EXPECT_EQ(target_mode_from_text("trainTargets"), TargetMode::TrainTargets);
    EXPECT_EQ(target_mode_from_text("allTargets"), TargetMode::AllTargets);
    // Matching is case-sensitive, so a capital first letter makes the text unknown. Unknown and
    // empty text both fall back to LastHitByMe.
    EXPECT_EQ(target_mode_from_text("TrainTargets"), TargetMode::LastHitByMe);
    EXPECT_EQ(target_mode_from_text(""), TargetMode::LastHitByMe);
    EXPECT_EQ(target_mode_name(TargetMode::MostRecent), "mostRecent");
}

TEST(DpsCalculator, window_setting)
{
    test::MeterWorld world;
    DpsCalculator calculator = world.calculator();
    struct Case {
        std::string_view text;
        std::int64_t window;
    };
    // Numbers are clamped to 10,000 to 900,000 ms, after surrounding spaces and a plus sign are
    // accepted. "-5" is a number and is raised to 10,000, while "-" and "60a" are not numbers and
    // leave 60,000. Twenty digits do not fit 64 bits and count as not a number, so they give
    // 60,000 and not the upper bound.
    for (Case c : { Case { "5000", 10'000 }, Case { "1000000", 900'000 }, Case { " +60000 ", 60'000 }, Case { "-", 60'000 },
             Case { "60a", 60'000 }, Case { "99999999999999999999", 60'000 }, Case { "-5", 10'000 } }) {
        calculator.apply_window_setting(c.text);
        EXPECT_EQ(calculator.all_targets_window_ms(), c.window) << c.text;
    }
}

TEST(DpsCalculator, forgetting_the_fight_keeps_remembered_classes_the_mode_and_the_store)
{
    test::MeterWorld world;
    world.name(1001, "Alice");
    world.set_local(1001);
    world.hit({ .attacker = 1001, .target = 700, .skill = DPS_SLASH, .at = 1'000 });
    DpsCalculator calculator = world.calculator();
    calculator.set_target_mode("mostRecent");
    // The snapshot has to come first: it is what publishes target 700 and stores Alice's class,
    // which is worked out from the skill she hit with.
    DpsSnapshot shown = calculator.snapshot();
    EXPECT_EQ(shown.target_id, 700);
    EXPECT_EQ(calculator.shown_target()->get(), 700u);
    // The lookup trims spaces and ignores case, so this finds the class stored for "Alice".
    EXPECT_EQ(calculator.remembered_class("  ALICE "), "검성");

    // Drops what belongs to the fight, namely the published target, the current target and the
    // cache. A target id of 0 means none. The store's totals, the remembered classes and the
    // chosen mode outlive it.
    calculator.forget_fight();
    EXPECT_EQ(calculator.shown_target()->get(), 0u);
    EXPECT_EQ(calculator.current_target_id(), 0u);
    EXPECT_FALSE(calculator.has_cached_snapshot());
    EXPECT_TRUE(world.store->targets().target_totals().contains(700));
    EXPECT_EQ(calculator.remembered_class("alice"), "검성");
    EXPECT_EQ(calculator.target_mode(), TargetMode::MostRecent);
}

TEST(DpsCalculator, remembered_class_keys)
{
    test::MeterWorld world;
    world.name(1001, "Alice");
    world.name(1002, "12345");
    world.hit({ .attacker = 1001, .target = 700, .skill = DPS_SLASH, .at = 1'000 });
    world.hit({ .attacker = 1002, .target = 700, .skill = HEAL_SKILL, .at = 1'000 });
    DpsCalculator calculator = world.calculator();
    calculator.set_target_mode("mostDamage");
    calculator.snapshot();
    EXPECT_EQ(calculator.remembered_class(" Alice\t"), "검성");
    // A name made of digits gets no remembered class, although its owner hit with a class skill. A
    // player without a name is also shown as digits, because the id stands in for the name.
    EXPECT_FALSE(calculator.remembered_class("12345").has_value());
    EXPECT_FALSE(calculator.remembered_class("").has_value());
}

TEST(DpsCalculator, a_temporary_calculator_has_no_cache)
{
    test::MeterWorld world;
    world.hit({ .attacker = 1001, .target = 700, .skill = DPS_SLASH, .at = 1'000 });
    DpsCalculator live = world.calculator();
    live.snapshot();
    // The cache belongs to one calculator object. The world hands out a new one here, so the
    // snapshot taken by `live` does not show up in it.
    EXPECT_FALSE(world.calculator().has_cached_snapshot());
}

// Sets up the people and mob table that the target choice depends on: Alice (1001) is the local
// player, Bob (1002) is named but in no party, and the table holds one real boss and one boss
// marked as a dummy. Hits and mobs are left to each test, because their order and times decide the
// outcome.
class MeterChoice : public testing::Test {
protected:
    void SetUp() override
    {
        world.load_tables("{}", R"({"3000001": {"name": "Ogre", "isBoss": true}, "3000002": {"name": "Dummy boss", "isBoss": true, "isDummy": true}})");
        world.set_local(1001);
        world.name(1001, "Alice");
        world.name(1002, "Bob");
    }

    test::MeterWorld world;
};

TEST_F(MeterChoice, the_cache_serves_until_the_store_changes)
{
    world.hit({ .attacker = 1001, .target = 700, .skill = DPS_SLASH, .amount = 100, .at = 1'000 });
    DpsCalculator calculator = world.calculator();
    calculator.set_target_mode("mostDamage");
    DpsSnapshot first = calculator.snapshot();
    // A change the calculator does not see through its keys: the cache still serves.
    test::StoreSetup(*world.store).name(1001, "Renamed");
    EXPECT_EQ(calculator.snapshot(), first);
    // A new hit makes the cached snapshot stale. The rebuild adds 100 + 100 = 200 and also picks
    // up the name that the cache had been hiding.
    world.hit({ .attacker = 1001, .target = 700, .skill = DPS_SLASH, .amount = 100, .at = 2'000 });
    DpsSnapshot second = calculator.snapshot();
    EXPECT_EQ(second.map.at(1001).nickname, "Renamed");
    EXPECT_EQ(second.target_total_damage, 200);
}

TEST_F(MeterChoice, a_name_given_between_hits_shows_at_the_next_snapshot)
{
    world.hit({ .attacker = 1003, .target = 700, .skill = DPS_SLASH, .amount = 100, .at = 1'000 });
    DpsCalculator calculator = world.calculator();
    calculator.set_target_mode("mostDamage");
    EXPECT_EQ(calculator.snapshot().map.at(1003).nickname, "1003"); // the id stands in for a missing name
    // Unlike the name set through StoreSetup in the cache test, a registration is noticed by the
    // calculator. The next snapshot is rebuilt without a new hit, so the damage stays 100.
    world.store->names().register_player(1003, "Cato");
    DpsSnapshot named = calculator.snapshot();
    EXPECT_EQ(named.map.at(1003).nickname, "Cato");
    EXPECT_EQ(named.target_total_damage, 100);
}

TEST_F(MeterChoice, a_target_nobody_damaged_keeps_the_last_table)
{
    world.hit({ .attacker = 1001, .target = 700, .skill = DPS_SLASH, .amount = 100, .at = 1'000 });
    world.mob(800, 3'000'001);
    DpsCalculator calculator = world.calculator();
    calculator.set_target_mode("mostRecent");
    DpsSnapshot first = calculator.snapshot();
    ASSERT_EQ(first.map.size(), 1u);
    // The boss becomes the latest target without any damage on it.
    auto add_empty_boss = [&] {
        // The time 5,000 is later than the hit at 1,000 on 700, so mostRecent now picks 800. The
        // extra hit below lies at 10 and cannot become the most recent one itself.
        test::StoreSetup(*world.store).target_span(800, 5'000, 5'000);
        world.hit({ .attacker = 1001, .target = 600, .skill = DPS_SLASH, .amount = 1, .at = 10 }); // moves the generation
    };
    add_empty_boss();
    DpsSnapshot kept = calculator.snapshot();
    // The id, name and total follow the new target, while the rows stay those of the previous
    // snapshot.
    EXPECT_EQ(kept.target_id, 800);
    EXPECT_EQ(kept.target_name, "Ogre");
    EXPECT_EQ(kept.target_total_damage, 0);
    EXPECT_EQ(kept.map, first.map);

    // After the store cleared itself there is no cached table to keep.
    test::core_of(*world.store).count_store_reset();
    add_empty_boss();
    DpsSnapshot emptied = calculator.snapshot();
    EXPECT_EQ(emptied.target_id, 800);
    EXPECT_TRUE(emptied.map.empty());
}

TEST_F(MeterChoice, boss_targets_need_an_accepted_boss)
{
    world.mob(700, 3'000'001);
    world.hit({ .attacker = 1002, .target = 700, .skill = DPS_SLASH, .amount = 100, .at = 1'000 });
    world.hit({ .attacker = 1002, .target = 701, .skill = DPS_SLASH, .amount = 100, .at = 2'000 });
    // No mode is set, so the calculator works in its starting mode, which looks for bosses. Target
    // 701 was hit last but is no known mob, so it is not chosen either.
    DpsCalculator calculator = world.calculator();
    // Bob is not in the party and the local player never hit the boss.
    DpsSnapshot none = calculator.snapshot();
    EXPECT_EQ(none.target_id, 0);
    EXPECT_TRUE(none.map.empty());
    EXPECT_TRUE(none.detail_target_ids.empty());

    test::StoreSetup(*world.store).party_member("Bob", RosterEntry {});
    world.hit({ .attacker = 1002, .target = 700, .skill = DPS_SLASH, .amount = 100, .at = 3'000 });
    DpsSnapshot boss = calculator.snapshot();
    EXPECT_EQ(boss.target_id, 700);
    EXPECT_TRUE(boss.target_is_boss);
}

TEST_F(MeterChoice, a_boss_the_table_marks_as_dummy_is_no_boss)
{
    world.mob(700, 3'000'002);
    world.hit({ .attacker = 1001, .target = 700, .skill = DPS_SLASH, .amount = 100, .at = 1'000 });
    DpsCalculator calculator = world.calculator();
    // This mode picks 700 whatever kind of mob it is, so the flag can be checked on a target that
    // is really shown.
    calculator.set_target_mode("mostRecent");
    EXPECT_FALSE(calculator.snapshot().target_is_boss);
}

TEST_F(MeterChoice, last_hit_by_me)
{
    world.own(5001, 1001);
    DpsCalculator calculator = world.calculator();
    calculator.set_target_mode("lastHitByMe");
    world.hit({ .attacker = 1002, .target = 600, .skill = DPS_SLASH, .amount = 100, .at = 1'000 });
    DpsSnapshot nothing = calculator.snapshot();
    EXPECT_EQ(nothing.target_id, 0);
    EXPECT_EQ(nothing.target_name, "");
    EXPECT_TRUE(nothing.detail_target_ids.empty());

    world.hit({ .attacker = 1001, .target = 700, .skill = DPS_SLASH, .amount = 100, .at = 2'000 });
    world.hit({ .attacker = 5001, .target = 800, .skill = 100, .amount = 100, .at = 3'000 });
    world.hit({ .attacker = 1002, .target = 900, .skill = DPS_SLASH, .amount = 100, .at = 4'000 });
    // The hit of summon 5001 counts as its owner's, so 800 at 3,000 beats 700 at 2,000. Bob's
    // later hit on 900 is ignored.
    EXPECT_EQ(calculator.snapshot().target_id, 800);

    // Losing the local player is noticed without a new hit; otherwise the cached 800 would be
    // served again.
    test::StoreSetup(*world.store).no_local();
    EXPECT_EQ(calculator.snapshot().target_id, 900); // as mostRecent
}

TEST_F(MeterChoice, all_targets_window_bound)
{
    world.hit({ .attacker = 1001, .target = 600, .skill = DPS_SLASH, .amount = 100, .at = 0 });
    world.hit({ .attacker = 1001, .target = 700, .skill = DPS_SLASH, .amount = 100, .at = 1 });
    world.hit({ .attacker = 1001, .target = 800, .skill = DPS_SLASH, .amount = 100, .at = 120'001 });
    DpsCalculator calculator = world.calculator();
    calculator.set_target_mode("allTargets");
    DpsSnapshot s = calculator.snapshot();
    // The window reaches back 120,000 ms from the last hit at 120,001 and includes its edge: 700
    // at 1 is just inside, 600 at 0 is one millisecond too old.
    EXPECT_EQ(s.detail_target_ids, (std::vector<std::int32_t> { 700, 800 }));
    // With several targets there is no single one to describe, so the id is 0 and health and
    // stagger are -1.
    EXPECT_EQ(s.target_id, 0);
    EXPECT_EQ(s.target_current_hp, -1);
    EXPECT_EQ(s.target_stagger_pct, -1.0);
}

TEST_F(MeterChoice, train_targets_span_is_the_longest_single_target)
{
    world.mob(600, 2'090'773);
    world.hit({ .attacker = 1001, .target = 600, .skill = DPS_SLASH, .amount = 100, .at = 0 });
    world.hit({ .attacker = 1001, .target = 600, .skill = DPS_SLASH, .amount = 100, .at = 30'000 });
    test::StoreSetup(*world.store).hp_restored(700);
    world.hit({ .attacker = 1001, .target = 700, .skill = DPS_SLASH, .amount = 100, .at = 40'000 });
    world.hit({ .attacker = 1001, .target = 700, .skill = DPS_SLASH, .amount = 100, .at = 50'000 });
    world.hit({ .attacker = 1001, .target = 800, .skill = DPS_SLASH, .amount = 100, .at = 50'000 });
    DpsCalculator calculator = world.calculator();
    calculator.set_target_mode("trainTargets");
    DpsSnapshot s = calculator.snapshot();
    // 600 counts through its mob code and 700 through its restored health. 800 has neither and
    // stays out.
    EXPECT_EQ(s.detail_target_ids, (std::vector<std::int32_t> { 600, 700 }));
    // 600 was fought for 30,000 ms and 700 for 10,000. The longer one is taken, not their sum of
    // 40,000 nor the 50,000 from first to last hit.
    EXPECT_EQ(s.battle_time, 30'000);
}

TEST_F(MeterChoice, a_store_reset_unpublishes_the_target)
{
    world.hit({ .attacker = 1001, .target = 700, .skill = DPS_SLASH, .amount = 100, .at = 1'000 });
    DpsCalculator calculator = world.calculator();
    calculator.set_target_mode("mostRecent");
    calculator.snapshot();
    EXPECT_EQ(calculator.shown_target()->get(), 700u);
    test::core_of(*world.store).count_store_reset();
    // The next snapshot unpublishes first; with the data unchanged it then chooses again.
    test::StoreSetup(*world.store).no_targets();
    DpsSnapshot s = calculator.snapshot();
    EXPECT_EQ(s.target_id, 0);
    // The published id must fall back to 0 together with the snapshot, or readers of
    // shown_target() would go on seeing 700.
    EXPECT_EQ(calculator.shown_target()->get(), 0u);
    EXPECT_TRUE(s.map.empty());
}

TEST_F(MeterChoice, the_empty_snapshot_text)
{
    std::string text = ky::json::to_text(DpsSnapshot::empty());
    EXPECT_NE(text.find(R"("targetMode":"bossTargets")"), std::string::npos);
    // The search text spans two neighbouring keys, so it also fixes their order and the decimal
    // point in -1.0.
    EXPECT_NE(text.find(R"("targetCurrentHp":-1,"targetStaggerPct":-1.0)"), std::string::npos);
}

}
}
