/*
 * Checks how the meter's table is put together from hits: which ids share a row, which rows are
 * dropped or added, and which amounts and shares they show. A test fills the store of a MeterWorld
 * through hits and StoreSetup, then asks a DpsCalculator for a snapshot and compares rows by
 * entity id. The calculator lives through the whole test and remembers things between snapshots,
 * such as a world boss's first seen HP, so the order of hits, store changes and snapshots matters.
 * Several tests take a snapshot mainly to set that memory. The rank tests use their own calculator
 * over counting pools.
 */
#include "base/clock.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/party/party_write.h"
#include "combat/store/recording/recording_write.h"
#include "combat/store/training/training_write.h"
#include "combat/views/dps_calculator.h"
#include "combat/views/meter_replies.h"
#include "ranks/rank_pools.h"
#include "support/meter_fixture.h"
#include "support/supporter_rosters.h"
#include "supporters/supporter_roster.h"

#include <gtest/gtest.h>

#include <atomic>

namespace ky::combat {
namespace {

using test::Hit;

constexpr std::uint32_t ROWS_SLASH = 11'020'000; // 검성
constexpr std::uint32_t CLERIC_SKILL = 17'010'000; // 치유성
constexpr EntityId ROWS_LOCAL = 1001;
constexpr EntityId ROWS_BOSS = 7100;

// The target has no mob code until a test gives it one, so being a world boss, a ranked boss or a
// training dummy is a choice of each test.
class MeterRows : public testing::Test {
protected:
    void SetUp() override
    {
        world.load_tables(R"({"11020000": "Slash", "11020001": "Slash", "11030000": "Cut"})",
            R"({"2100003": {"name": "World boss", "isBoss": true}, "3000001": {"name": "Ogre", "isBoss": true}})");
        world.set_local(ROWS_LOCAL);
        world.name(ROWS_LOCAL, "Alice");
    }

    // The mode as the mode command sets it: the store follows into or out of
    // the training mode.
    void set_mode(std::string_view mode)
    {
        // Comes before the store update, which reads the parsed mode back from the calculator.
        calculator.set_target_mode(mode);
        world.store->training().set_train_mode(calculator.target_mode() == TargetMode::TrainTargets);
    }

    // Not a mere reading: the calculator may store state while it builds the snapshot, so an extra
    // call can change what later ones show.
    DpsSnapshot shown(std::string_view mode = "mostDamage")
    {
        set_mode(mode);
        return calculator.snapshot();
    }

    test::MeterWorld world;
    // Declared after world because members are initialised in order of declaration and this one is
    // built from it. SetUp runs later, so names and hits reach the calculator through the shared
    // store.
    DpsCalculator calculator = world.calculator();
};

TEST_F(MeterRows, a_summon_adds_to_its_owner_without_changing_the_class)
{
    world.own(5001, ROWS_LOCAL);
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 100, .at = 0 });
    // The summon uses a cleric skill, so a class taken from all hits of the row could turn out
    // wrong; the owner's own class has to stay.
    world.hit({ .attacker = 5001, .target = ROWS_BOSS, .skill = CLERIC_SKILL, .amount = 50, .at = 500 });
    DpsSnapshot s = shown();
    ASSERT_EQ(s.map.size(), 1u);
    EXPECT_EQ(s.map.at(ROWS_LOCAL).amount, 150);
    EXPECT_EQ(s.map.at(ROWS_LOCAL).job, "검성");
}

TEST_F(MeterRows, two_ids_with_one_name_make_one_row_and_both_count_for_deaths)
{
    world.name(2001, "Bob");
    world.name(2002, "Bob");
    world.hit({ .attacker = 2001, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 300, .at = 0 });
    world.hit({ .attacker = 2002, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 100, .at = 2'000 });
    // The fight runs from 0 to 2,000 ms. The deaths at 500 and 1,500 count, one for each id, and
    // the one at 2,001 falls just outside.
    test::StoreSetup(*world.store)
        .death(2001, 500)
        .death(2002, 1'500, 1'800)
        .death(2002, 2'001); // after the fight
    DpsSnapshot s = shown();
    ASSERT_EQ(s.map.size(), 1u);
    // The shared row sits under 2001, the id with more damage, 300 against 100.
    MeterRow const& bob = s.map.at(2001);
    EXPECT_EQ(bob.amount, 400);
    EXPECT_EQ(bob.deaths, 2);
}

TEST_F(MeterRows, an_unknown_actor_counts_in_the_total_without_a_row)
{
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 300, .at = 0 });
    // Skill 100 gives no class and 4242 has no name, so nothing ties this damage to a player. It
    // still lowers Alice's share: 300 of 400 is 75 %.
    world.hit({ .attacker = 4242, .target = ROWS_BOSS, .skill = 100, .amount = 100, .at = 0 });
    DpsSnapshot s = shown();
    ASSERT_EQ(s.map.size(), 1u);
    EXPECT_EQ(s.map.at(ROWS_LOCAL).damage_contribution, 75);
    EXPECT_EQ(s.target_total_damage, 400);
}

TEST_F(MeterRows, rule_a_merges_into_the_one_named_row_of_the_class)
{
    world.name(2001, "Carol");
    test::StoreSetup(*world.store).player(2001);
    world.hit({ .attacker = 2001, .target = ROWS_BOSS, .skill = CLERIC_SKILL, .amount = 100, .at = 0 });
    // An unnamed entity with a cleric class that never became a player entity.
    test::StoreSetup(*world.store).actor_entry(ROWS_BOSS, ActorEntry { .actor = 3001, .total = 40, .class_index = 5 });
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 10, .at = 1'000 });
    DpsSnapshot one = shown();
    EXPECT_FALSE(one.map.contains(3001));
    // Carol's own 100 plus the 40 of the unnamed cleric.
    EXPECT_EQ(one.map.at(2001).amount, 140);

    // With two named clerics, rule A finds no single owner.
    world.name(2002, "Dave");
    // Dave's cleric skill makes him a second candidate, so the 40 go back to a row of their own
    // and Carol drops to 100.
    world.hit({ .attacker = 2002, .target = ROWS_BOSS, .skill = CLERIC_SKILL, .amount = 100, .at = 1'000 });
    DpsSnapshot two = shown();
    EXPECT_TRUE(two.map.contains(3001));
    EXPECT_EQ(two.map.at(2001).amount, 100);
}

TEST_F(MeterRows, rule_b_needs_three_times_the_skills_for_a_player_entity)
{
    // x: a player entity without a name, one skill, sharing a tag with Carol.
    test::StoreSetup(*world.store).player(3001).tag(3001, { 77 }).tag(2001, { 77, 5 });
    world.name(2001, "Carol");
    // 3001 has used one skill, so a merge needs an owner with at least three different ones.
    world.hit({ .attacker = 3001, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 10, .at = 0 });
    world.hit({ .attacker = 2001, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 100, .at = 0 });
    world.hit({ .attacker = 2001, .target = ROWS_BOSS, .skill = 11'030'000, .amount = 100, .at = 1'000 });
    DpsSnapshot refused = shown();
    EXPECT_TRUE(refused.map.contains(3001)); // 2 skills against 1
    // A third skill code for Carol. It has no entry in the skill table, so the count goes by code
    // and not by known name.
    world.hit({ .attacker = 2001, .target = ROWS_BOSS, .skill = 11'040'000, .amount = 100, .at = 1'000 });
    DpsSnapshot accepted = shown();
    EXPECT_FALSE(accepted.map.contains(3001)); // 3 skills against 1
    // Carol's three hits of 100 plus the 10 of 3001.
    EXPECT_EQ(accepted.map.at(2001).amount, 310);
}

TEST_F(MeterRows, inside_a_dungeon_a_class_folds_into_its_one_party_member)
{
    world.name(3001, "Zed");
    // Class 0 is the class of ROWS_SLASH and class 5 that of CLERIC_SKILL, so Alice is the one
    // roster member of the class that Zed also plays.
    test::StoreSetup(*world.store).party_member("Alice", RosterEntry { .class_index = 0 }).party_member("Bob", RosterEntry { .class_index = 5 });
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 100, .at = 0 });
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = 11'030'000, .amount = 100, .at = 0 });
    world.hit({ .attacker = 3001, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 50, .at = 1'000 });
    // The roster is already there, but without a dungeon Zed keeps his own row.
    DpsSnapshot open_world = shown();
    EXPECT_TRUE(open_world.map.contains(3001));

    test::StoreSetup(*world.store).dungeon(5);
    // The table is built again on a hit, so one has to follow the change of dungeon before the
    // next snapshot.
    world.hit({ .attacker = 3001, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 50, .at = 1'000 });
    DpsSnapshot dungeon = shown();
    EXPECT_FALSE(dungeon.map.contains(3001));
    // Alice's two hits of 100 plus Zed's two of 50, which makes her the whole table.
    EXPECT_EQ(dungeon.map.at(ROWS_LOCAL).amount, 300);
    EXPECT_EQ(dungeon.map.at(ROWS_LOCAL).damage_contribution, 100);
}

TEST_F(MeterRows, the_denominator_is_at_least_a_second)
{
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 5'000, .at = 0 });
    // A hit of zero adds no damage but stretches the span to 800 ms. That is raised to one second,
    // so the DPS is 5,000 and not 6,250.
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 0, .at = 800 });
    EXPECT_EQ(shown().map.at(ROWS_LOCAL).dps, 5'000);
    // Now the real span of 10 s is above the minimum: 5,000 / 10 is 500.
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 0, .at = 10'000 });
    EXPECT_EQ(shown().map.at(ROWS_LOCAL).dps, 500);
}

TEST_F(MeterRows, train_heals_are_only_the_local_players_with_a_limit)
{
    world.mob(ROWS_BOSS, 2'090'773);
    world.name(2001, "Bob");
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 100, .at = 0 });
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 100, .at = 2'000 });
    // Both heals land on the local player; they differ in who cast them, and that is what the
    // limit filters by.
    world.store->recording().record_heal(ROWS_LOCAL, ROWS_LOCAL, CLERIC_SKILL, 30, false, 1'000);
    world.store->recording().record_heal(2001, ROWS_LOCAL, CLERIC_SKILL, 40, false, 1'000);
    DpsSnapshot open = shown("trainTargets");
    // Bob dealt no damage, so without a limit his healing alone is enough for a row.
    EXPECT_EQ(open.map.at(2001).heal_amount, 40);
    test::StoreSetup(*world.store).train_limit(60'000);
    // The limit is set after a snapshot, and no hit follows it; instead the mode goes out of
    // training and back before the second reading.
    set_mode("mostDamage");
    DpsSnapshot limited = shown("trainTargets");
    EXPECT_FALSE(limited.map.contains(2001));
    EXPECT_EQ(limited.map.at(ROWS_LOCAL).heal_amount, 30);
}

TEST_F(MeterRows, a_world_boss_outside_dungeons_gets_an_others_row)
{
    world.mob(ROWS_BOSS, 2'100'003);
    world.name(2001, "Bob"); // in the party
    // The maximum of 5,000,000 is a decoy for the sums below: counted from it, the boss would have
    // lost 4,100,000 at this point.
    test::StoreSetup(*world.store).party_member("Bob", RosterEntry {}).hp(ROWS_BOSS, 900'000).max_hp(ROWS_BOSS, 5'000'000);
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 600'000, .at = 0 });
    world.hit({ .attacker = 2001, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 400'000, .at = 1'000 });
    // This snapshot fixes the starting point: 900,000 HP with 1,000,000 dealt by the party. It
    // must come before the HP changes, as later losses are measured from here.
    DpsSnapshot first = shown();
    EXPECT_FALSE(first.map.contains(DpsCalculator::OTHERS_ROW_ID));
    EXPECT_EQ(first.target_total_damage, 1'000'000);

    // Later: HP 400,000 and 1,300,000 by the party: lost 1,500,000, others 200,000.
    test::StoreSetup(*world.store).hp(ROWS_BOSS, 400'000);
    world.hit({ .attacker = 2001, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 300'000, .at = 3'000 });
    DpsSnapshot later = shown();
    ASSERT_TRUE(later.map.contains(DpsCalculator::OTHERS_ROW_ID));
    MeterRow const& others = later.map.at(DpsCalculator::OTHERS_ROW_ID);
    EXPECT_EQ(others.amount, 200'000);
    EXPECT_TRUE(others.is_others);
    EXPECT_EQ(others.nickname, "Others");
    // The 1,000,000 known at the starting point plus the 500,000 HP lost since then, 900,000 down
    // to 400,000.
    EXPECT_EQ(later.target_total_damage, 1'500'000);
    // Bob's 400,000 and 300,000 are measured against the total that includes the others, about
    // 46.7 %.
    EXPECT_EQ(later.map.at(2001).damage_contribution, 700'000.0 / 1'500'000 * 100);

    // Inside a dungeon: no "Others" row, and the table keeps everyone.
    test::StoreSetup(*world.store).dungeon(5);
    // A hit of 1 is enough to have the table built again after entering the dungeon.
    world.hit({ .attacker = 2001, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 1, .at = 3'000 });
    DpsSnapshot dungeon = shown();
    EXPECT_FALSE(dungeon.map.contains(DpsCalculator::OTHERS_ROW_ID));
}

TEST_F(MeterRows, the_others_row_in_the_reply_text)
{
    world.mob(ROWS_BOSS, 2'100'003);
    world.name(2001, "Bob");
    test::StoreSetup(*world.store).party_member("Bob", RosterEntry {}).hp(ROWS_BOSS, 900'000);
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 600'000, .at = 0 });
    world.hit({ .attacker = 2001, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 400'000, .at = 1'000 });
    // The reply asked for next is thrown away; it is needed to record the boss's HP of 900,000
    // before it falls.
    calculator.set_target_mode("mostDamage");
    (void)dps_snapshot_reply(calculator);
    test::StoreSetup(*world.store).hp(ROWS_BOSS, 400'000);
    world.hit({ .attacker = 2001, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 300'000, .at = 3'000 });

    std::string text = dps_snapshot_reply(calculator);
    // 200,000 over 3 s is 66,666.67 per second, and 200,000 of 1,500,000 is 13.33 %. The text also
    // fixes the number format: amounts, DPS and healing print with a decimal point, scores and
    // counts without.
    EXPECT_NE(text.find(R"("89999999":{"job":"","dps":66666.66666666667,"amount":200000.0,"damageContribution":13.333333333333334,)"
                        R"("nickname":"Others","combatPower":0,"gearScore":0,"isSupporter":false,"usesKyrdane":false,"isOthers":true,)"
                        R"("hps":0.0,"healAmount":0.0,"damageReceived":0,"stagger":0})"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("amount":700000.0,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("targetTotalDamage":1500000,)"), std::string::npos) << text;
}

TEST_F(MeterRows, unknown_hp_suppresses_others_but_still_drops_strangers)
{
    world.mob(ROWS_BOSS, 2'100'003);
    // Eve has a name but is in no party, which is what makes her a stranger here.
    world.name(2002, "Eve");
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 100, .at = 0 });
    world.hit({ .attacker = 2002, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 100, .at = 0 });
    DpsSnapshot s = shown();
    EXPECT_FALSE(s.map.contains(2002));
    EXPECT_FALSE(s.map.contains(DpsCalculator::OTHERS_ROW_ID));
    // Eve's 100 leaves the total along with her row.
    EXPECT_EQ(s.target_total_damage, 100);
}

TEST_F(MeterRows, a_killed_target_reports_its_maximum)
{
    test::StoreSetup(*world.store).max_hp(ROWS_BOSS, 1'000'000).hp(ROWS_BOSS, 12);
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 100, .at = 0 });
    // The hits add up to 200 and the last known HP is 12; the kill overrides both, giving the full
    // maximum as damage and zero HP.
    test::StoreSetup(*world.store).killed(ROWS_BOSS);
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 100, .at = 10 });
    DpsSnapshot s = shown();
    EXPECT_EQ(s.target_total_damage, 1'000'000);
    EXPECT_EQ(s.target_current_hp, 0);
}

TEST_F(MeterRows, the_sixty_fifth_world_boss_evicts_the_oldest)
{
    world.name(2001, "Bob");
    for (EntityId i = 0; i < 65; ++i) {
        EntityId boss = 10'000 + i;
        world.mob(boss, 2'100'003);
        test::StoreSetup(*world.store).hp(boss, 1'000);
        // Each boss is hit one millisecond later than the one before, so mostRecent picks the new
        // one every time.
        world.hit({ .attacker = ROWS_LOCAL, .target = boss, .skill = ROWS_SLASH, .amount = 10, .at = 1'000 + i });
        // Called for its side effect: showing a world boss records its starting point. Without a
        // snapshot per boss there would be nothing to evict.
        shown("mostRecent");
    }
    auto const& baselines = calculator.world_boss_baselines();
    EXPECT_EQ(baselines.size(), 64u);
    // Ids run from 10,000 to 10,064. The limit is 64, so the last one pushes out the first.
    EXPECT_FALSE(baselines.contains(10'000));
    EXPECT_TRUE(baselines.contains(10'064));
}

// Acts as the source and as both pool versions in one object, so a single counter sees each
// question about a rank.
class RowsFakePools : public ranks::PoolSource, public ranks::PoolsV1, public ranks::PoolsV2 {
public:
    std::shared_ptr<ranks::PoolsV1 const> pools_v1_for_server(std::uint16_t) const override
    {
        // The pointer does not own the object: its deleter does nothing, because the test's own
        // shared_ptr already deletes it. A default deleter would free it twice. The object must
        // therefore outlive the pointers handed out here.
        return { this, [](auto*) {} };
    }
    std::shared_ptr<ranks::PoolsV2 const> pools_v2_for_server(std::uint16_t) const override
    {
        return { this, [](auto*) {} };
    }
    std::int64_t built_ms() const override { return 123; }
    std::uint32_t point_count() const override { return 10; }
    std::int32_t min_ranked() const override { return 5; }
    std::optional<ranks::PoolEntryRef> find_pool(std::int32_t mob, std::int32_t, std::uint8_t class_code) const override
    {
        // The dungeon is not checked, so the tests need not set one.
        if (mob != 3'000'001 || class_code != 11)
            return std::nullopt;
        return ranks::PoolEntryRef { 0, 40 };
    }
    std::optional<std::int32_t> percentile(ranks::PoolEntryRef, double, std::int32_t, std::uint32_t) const override
    {
        // Percentiles and curves raise the same counter, so a row that gets both figures adds two.
        ++m_asked;
        return 87;
    }
    std::optional<ranks::Parse> parse_percentile(
        std::int32_t, std::int32_t, std::uint8_t, std::int64_t, double, double, double, std::int32_t rows) const override
    {
        ++m_asked;
        ranks::Parse parse;
        parse.n = static_cast<std::uint32_t>(rows);
        return parse;
    }
    // How many percentiles the pools were asked for.
    int asked() const { return m_asked.load(); }

private:
    // Mutable because the counted methods are const in the interfaces.
    mutable std::atomic<int> m_asked { 0 };
};

TEST_F(MeterRows, rank_figures_need_a_killed_known_target)
{
    auto pools = std::make_shared<RowsFakePools>();
    // Shares the fixture's store and tables and adds the pools, so the hits made through world
    // reach it too.
    DpsCalculator ranked(world.store, world.skill_names, world.npc_table, world.ping_tracker, pools);
    world.mob(ROWS_BOSS, 3'000'001);
    world.name(2001, "Bob");
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 980, .at = 0 });
    world.hit({ .attacker = 2001, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 20, .at = 1'000 });
    ranked.set_target_mode("bossTargets");
    DpsSnapshot alive = ranked.snapshot();
    EXPECT_FALSE(alive.map.at(ROWS_LOCAL).parse.has_value());

    test::StoreSetup(*world.store).killed(ROWS_BOSS);
    // No hit follows the kill, so the kill alone has to bring the figures into the next snapshot.
    DpsSnapshot killed = ranked.snapshot();
    ASSERT_TRUE(killed.map.at(ROWS_LOCAL).parse.has_value());
    EXPECT_EQ(killed.map.at(ROWS_LOCAL).parse->pct, 87);
    // The 40 comes from the pool entry, while n of Bob's second figure is the number of rows, 2.
    EXPECT_EQ(killed.map.at(ROWS_LOCAL).parse->n, 40u);
    EXPECT_EQ(killed.map.at(ROWS_LOCAL).parse->built_ms, 123);
    // Bob's 2 % share is below the 5 % threshold of a group of two: counted, not ranked.
    ASSERT_TRUE(killed.map.at(2001).parse.has_value());
    EXPECT_FALSE(killed.map.at(2001).parse->pct.has_value());
    EXPECT_EQ(killed.map.at(2001).parse_cp->n, 2u);
}

// A killed boss's rows stand still while other hits rebuild the snapshot: an
// unchanged row keeps its figures without asking the pools again, a changed row
// is ranked again, and a changed total ranks every row again.
TEST_F(MeterRows, rank_figures_are_worked_out_again_only_for_changed_rows)
{
    auto pools = std::make_shared<RowsFakePools>();
    DpsCalculator ranked(world.store, world.skill_names, world.npc_table, world.ping_tracker, pools);
    world.mob(ROWS_BOSS, 3'000'001);
    world.name(2001, "Bob");
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 980, .at = 0 });
    world.hit({ .attacker = 2001, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 20, .at = 1'000 });
    test::StoreSetup(*world.store).killed(ROWS_BOSS);
    ranked.set_target_mode("bossTargets");
    DpsSnapshot snapshot = ranked.snapshot();
    // The local row's percentile and curve, Bob's curve (his share is too small for a percentile).
    EXPECT_EQ(pools->asked(), 3);
    // Kept as a copy, since rank_figures works on snapshot in place.
    DpsSnapshot const first = snapshot;

    ranked.rank_figures(snapshot);
    EXPECT_EQ(pools->asked(), 3);
    EXPECT_EQ(snapshot.map.at(ROWS_LOCAL).parse, first.map.at(ROWS_LOCAL).parse);
    EXPECT_EQ(snapshot.map.at(2001).parse_cp, first.map.at(2001).parse_cp);

    // The local row is asked for its percentile and its curve again, 3 + 2 = 5; Bob's row is
    // unchanged and costs nothing.
    snapshot.map.at(ROWS_LOCAL).dps += 1;
    ranked.rank_figures(snapshot);
    EXPECT_EQ(pools->asked(), 5);

    // Bob's amount is part of the total that the shares are measured against, so Alice's row is
    // ranked again as well: 5 + 3 = 8. Bob's share stays near 2 %, so he still asks for the curve
    // alone.
    snapshot.map.at(2001).amount += 1;
    ranked.rank_figures(snapshot);
    EXPECT_EQ(pools->asked(), 8);
    EXPECT_EQ(snapshot.map.at(ROWS_LOCAL).parse->pct, 87);
}

TEST_F(MeterRows, party_rows_for_members_without_a_row)
{
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 100, .at = 0 });
    // Frank never hits anything. His name ties his party entry to entity 2001, so his row uses
    // that id instead of one made from the slot.
    world.name(2001, "Frank");
    test::StoreSetup(*world.store)
        .party_joined(1'000)
        .party_member(" Alice ", RosterEntry { .party_slot = 1, .class_index = 0 })
        .party_member("Gina", RosterEntry { .combat_power = 5'000, .gear_score = 300, .party_slot = 3, .class_index = 5 })
        .party_member("Hank", RosterEntry { .party_slot = 3, .class_index = 99 })
        .party_member("Ivy", RosterEntry { .party_slot = 200 })
        .party_member("Frank", RosterEntry { .party_slot = 2 })
        .name(ROWS_LOCAL, "Alice")
        .name(2001, "Frank");
    // Sets the clock to one second after the party was joined at 1,000.
    ky::ScopedReplayTime now(2'000);
    DpsSnapshot s = shown();
    // The spaces around " Alice " do not lead to a second row for her, and the two members in slot
    // 3 share one id, so one of them gives way.
    EXPECT_EQ(s.map.size(), 4u); // Alice, Frank (by entity 2001), one of Gina/Hank in slot 3, Ivy
    EXPECT_EQ(s.map.at(2001).nickname, "Frank");
    // A member without an entity gets the id 90,000,000 plus the slot, here 3.
    ASSERT_TRUE(s.map.contains(90'000'003));
    // Slot 200 is not used as it is: the row appears at 64 above the base, not at 200.
    EXPECT_EQ(s.map.at(90'000'064).nickname, "Ivy");
    EXPECT_EQ(s.map.at(90'000'064).job, "Unknown");
}

TEST_F(MeterRows, supporter_marks_only_with_a_roster)
{
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 100, .at = 0 });
    test::StoreSetup(*world.store).meter_user("Alice");
    DpsSnapshot none = shown();
    // Alice is already known as a meter user, yet without a roster both marks stay off.
    EXPECT_FALSE(none.map.at(ROWS_LOCAL).is_supporter);
    EXPECT_FALSE(none.map.at(ROWS_LOCAL).uses_kyrdane);
    test::StoreSetup(*world.store)
        .supporters(test::shared_supporter_roster(supporters::RosterKind::Name, { { .name = " ALICE " } }));
    // No new hit is needed for the marks to appear. The roster's " ALICE " matches in spite of its
    // spaces and capitals.
    DpsSnapshot marked = shown();
    EXPECT_TRUE(marked.map.at(ROWS_LOCAL).is_supporter);
    EXPECT_TRUE(marked.map.at(ROWS_LOCAL).uses_kyrdane);
}

TEST_F(MeterRows, party_rows_follow_rosters_and_joins)
{
    ky::ScopedReplayTime now(1'700'000'000'000);
    test::StoreSetup(*world.store).local_name("Alice");
    world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 100, .at = 1'700'000'000'000 });
    world.store->party().apply_party_roster(41,
        { { "Alice", RosterEntry { .party_slot = 1, .class_index = 0 } },
            { "Gina", RosterEntry { .combat_power = 5'000, .gear_score = 300, .party_slot = 2, .class_index = 5 } } },
        true);
    DpsSnapshot roster = shown();
    // Alice has a row from her hit, Gina one from the roster alone.
    EXPECT_EQ(roster.map.size(), 2u);
    EXPECT_EQ(roster.party_generation, 1u);
    ASSERT_TRUE(roster.map.contains(90'000'002));
    EXPECT_EQ(roster.map.at(90'000'002).nickname, "Gina");
    EXPECT_EQ(roster.map.at(90'000'002).job, "치유성");
    EXPECT_EQ(roster.map.at(90'000'002).combat_power, 5'000);
    EXPECT_EQ(roster.map.at(90'000'002).gear_score, 300);
    // Hank joins in Gina's slot: the meter shows him at once, and Gina is gone.
    world.store->party().party_join("Hank", RosterEntry { .combat_power = 7'000, .party_slot = 2, .class_index = 0 });
    // Taken without a new hit, so party rows follow the store even when the damage table has not
    // changed. The generation goes up by one with the join.
    DpsSnapshot joined = shown();
    EXPECT_EQ(joined.map.size(), 2u);
    EXPECT_EQ(joined.party_generation, 2u);
    // Hank takes over slot 2 and with it Gina's row id, so the name, class and combat power under
    // the same key must all be replaced.
    ASSERT_TRUE(joined.map.contains(90'000'002));
    EXPECT_EQ(joined.map.at(90'000'002).nickname, "Hank");
    EXPECT_EQ(joined.map.at(90'000'002).job, "검성");
    EXPECT_EQ(joined.map.at(90'000'002).combat_power, 7'000);
}

// A solo player has no roster entry; its own records give the gear score, and
// a roster entry, once there, is what the party sees. The table is built again
// on the next hit.
TEST_F(MeterRows, the_local_rows_gear_score_falls_back_to_its_own_records)
{
    ky::ScopedReplayTime now(1'700'000'000'000);
    test::StoreSetup(*world.store).local_name("Alice");
    std::int64_t at = 1'700'000'000'000;
    // Adds a millisecond per call, so each hit is a new one and the next snapshot shows the
    // changed score.
    auto hit = [&] { world.hit({ .attacker = ROWS_LOCAL, .target = ROWS_BOSS, .skill = ROWS_SLASH, .amount = 100, .at = at++ }); };
    hit();
    EXPECT_EQ(shown().map.at(ROWS_LOCAL).gear_score, 0);
    world.store->identity().set_gear_score_record("Alice", 2'850);
    hit();
    EXPECT_EQ(shown().map.at(ROWS_LOCAL).gear_score, 2'850);
    // The score set directly goes before the 2,850 recorded under the name.
    world.store->identity().set_gear_score(3'100);
    hit();
    EXPECT_EQ(shown().map.at(ROWS_LOCAL).gear_score, 3'100);
    world.store->party().apply_party_roster(41,
        { { "Alice", RosterEntry { .gear_score = 3'000, .party_slot = 1, .class_index = 0 } },
            { "Gina", RosterEntry { .party_slot = 2, .class_index = 5 } } },
        true);
    hit();
    DpsSnapshot party = shown();
    // The roster's 3,000 wins although 3,100 is higher: the source decides, not the larger number.
    EXPECT_EQ(party.map.at(ROWS_LOCAL).gear_score, 3'000);
    // Gina's entry has no score, and the local player's records do not fill in for her.
    EXPECT_EQ(party.map.at(90'000'002).gear_score, 0);
}
}
}
