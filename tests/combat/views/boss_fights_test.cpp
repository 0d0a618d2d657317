// The boss and training-dummy fights handed over as saved-fight records:
// which fights qualify and when, what each record holds and who its actor
// rows name, over stores set up by hand and a replay clock.

#include "base/clock.h"
#include "combat/store/character/character_write.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/recording/recording_write.h"
#include "combat/store/servers/servers_write.h"
#include "combat/views/dps_calculator.h"
#include "ranks/rank_pools.h"
#include "support/meter_fixture.h"
#include "support/store_builders.h"
#include "support/supporter_rosters.h"
#include "supporters/account_ref.h"
#include "supporters/supporter_roster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

namespace ky::combat {
namespace {

using test::Hit;

constexpr EntityId FIGHTS_LOCAL = 1001;
constexpr EntityId BOB = 2001;
constexpr EntityId FIGHTS_BOSS = 7100;
constexpr EntityId ADD = 7101;
constexpr std::uint32_t OGRE = 3'000'001; // a boss of dungeon 600
constexpr std::uint32_t FIELD_BOSS = 3'000'003; // a boss of no dungeon
constexpr std::uint32_t RAT = 3'000'002; // neither boss nor dummy
constexpr std::uint32_t SCARECROW = 2'300'229; // a dummy whatever the table says
constexpr std::uint32_t WORLD_BOSS = 2'100'003;
constexpr std::uint32_t FIGHTS_SLASH = 11'020'000; // gladiator
constexpr std::uint32_t STAB = 13'010'000; // assassin
constexpr std::uint32_t SHOT = 14'010'000; // ranger
constexpr std::uint32_t MEND = 17'010'000; // cleric
constexpr std::uint32_t CHANT = 18'010'000; // chanter
constexpr std::uint32_t NO_CLASS_SKILL = 5;

// A store with the NPC table of these tests, the local player Alice and an
// Ogre at FIGHTS_BOSS, and a calculator over it.
struct Arena {
    // Members are initialised before this body runs, so the calculator already exists when the
    // tables and the Ogre are loaded. It has to see them through the world it was made from.
    Arena()
    {
        world.load_tables(R"({})", R"({"3000001": {"name": "Ogre", "isBoss": true, "dungeonId": 600},)"
                                   R"( "3000002": {"name": "Rat"}, "3000003": {"name": "Field boss", "isBoss": true},)"
                                   R"( "2100003": {"name": "World boss", "isBoss": true}})");
        world.set_local(FIGHTS_LOCAL);
        world.name(FIGHTS_LOCAL, "Alice");
        world.mob(FIGHTS_BOSS, OGRE);
    }

    // The local player's hits on the target at `first` and `last`.
    void fight(EntityId target, std::int64_t first, std::int64_t last, std::uint32_t amount = 100)
    {
        world.hit({ .attacker = FIGHTS_LOCAL, .target = target, .skill = FIGHTS_SLASH, .amount = amount, .at = first });
        world.hit({ .attacker = FIGHTS_LOCAL, .target = target, .skill = FIGHTS_SLASH, .amount = amount, .at = last });
    }

    // The calculator judges quiet time by the clock, so the time is set for this one call. A fight
    // whose last hit was at 20,000 has been quiet for 10,000 ms at 30,000.
    std::vector<FightRecord> records(bool force, std::int64_t now)
    {
        ScopedReplayTime clock(static_cast<std::uint64_t>(now));
        return calculator.snapshot_boss_fights(force);
    }

    test::StoreSetup setup() { return test::StoreSetup(*world.store); }

    // Has to stay above the calculator: members are initialised in the order they are declared,
    // and the calculator is made from the world.
    test::MeterWorld world;
    DpsCalculator calculator = world.calculator();
};

class BossFights : public testing::Test, protected Arena { };

// Gives null when the actor has no row, which one check relies on. The pointer leads into the
// record's own list, so the record must outlive it and its rows must stay where they are.
DetailsActorSummary const* row_of(FightRecord const& record, EntityId actor)
{
    auto found = std::find_if(record.actors.begin(), record.actors.end(), [&](auto const& row) { return row.actor_id == static_cast<std::int32_t>(actor); });
    return found == record.actors.end() ? nullptr : &*found;
}

// A fight under 5,000 ms is never recorded. A longer one is recorded when forced, when quiet for
// 10,000 ms, or when it has lasted 15,000 ms. It is remembered, and so not handed out again, only
// if the quiet had reached 10,000 ms at that call; force makes no difference to that.
TEST(BossFightTimes, length_quiet_time_and_force_decide_recording_and_remembering)
{
    struct Case {
        char const* name;
        std::int64_t span;
        std::int64_t quiet;
        bool force;
        bool recorded;
        bool remembered; // a forced call right after finds nothing
    };
    // The rows at 14,999 ms with 9,999 ms of quiet show what force adds: the fight is recorded,
    // but since it may still go on, it is offered again. At 15,000 ms the length is enough with
    // two seconds of quiet, again without being remembered.
    Case const cases[] = {
        { "4,999 ms is never recorded", 4'999, 60'000, true, false, false },
        { "5,000 ms after 10 s of quiet", 5'000, 10'000, false, true, true },
        { "14,999 ms with 9,999 ms of quiet, unforced", 14'999, 9'999, false, false, false },
        { "14,999 ms with 9,999 ms of quiet, forced", 14'999, 9'999, true, true, false },
        { "14,999 ms with 10,000 ms of quiet, unforced", 14'999, 10'000, false, true, true },
        { "14,999 ms with 10,000 ms of quiet, forced", 14'999, 10'000, true, true, true },
        { "15,000 ms with 2 s of quiet, unforced", 15'000, 2'000, false, true, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        test::MeterWorld world;
        world.load_tables(R"({})", R"({"3000001": {"name": "Ogre", "isBoss": true, "dungeonId": 600}})");
        world.set_local(FIGHTS_LOCAL);
        world.mob(FIGHTS_BOSS, OGRE);
        // A start away from zero shows that the id carries the time of the first hit: target 7100
        // and 100,000 give auto_7100_100000.
        world.hit({ .attacker = FIGHTS_LOCAL, .target = FIGHTS_BOSS, .amount = 100, .at = 100'000 });
        world.hit({ .attacker = FIGHTS_LOCAL, .target = FIGHTS_BOSS, .amount = 100, .at = 100'000 + c.span });
        DpsCalculator calculator = world.calculator();
        ScopedReplayTime clock(static_cast<std::uint64_t>(100'000 + c.span + c.quiet));

        std::vector<FightRecord> first = calculator.snapshot_boss_fights(c.force);
        ASSERT_EQ(first.size(), c.recorded ? 1u : 0u);
        if (c.recorded) {
            EXPECT_EQ(first[0].id, "auto_7100_100000");
            EXPECT_EQ(first[0].duration_ms, c.span);
        }
        // Too short a fight yields nothing on the second call as well, which would look like a
        // remembered one, so that row is left out.
        if (c.span >= 5'000)
            EXPECT_EQ(calculator.snapshot_boss_fights(true).empty(), c.remembered);
    }
}

TEST_F(BossFights, a_long_fight_is_recorded_on_every_call_until_it_is_over_and_again_after_a_new_hit)
{
    fight(FIGHTS_BOSS, 0, 20'000);
    // Two and five seconds of quiet are below the limit, so the fight counts as running. Its 20 s
    // get it recorded both times, under the same id.
    for (std::int64_t now : { 22'000, 25'000 }) {
        SCOPED_TRACE(now);
        std::vector<FightRecord> running = records(false, now);
        ASSERT_EQ(running.size(), 1u);
        EXPECT_EQ(running[0].id, "auto_7100_0");
        EXPECT_EQ(running[0].duration_ms, 20'000);
    }
    EXPECT_EQ(records(false, 30'000).size(), 1u); // 10 s of quiet: recorded and remembered
    EXPECT_TRUE(records(false, 31'000).empty());
    // Force does not bring back a remembered fight either.
    EXPECT_TRUE(records(true, 31'000).empty());

    // A later last hit ends the remembering. The first hit is still the one at 0, so the id stays,
    // while the length grows to 32,000 and the total to three hits of 100. One second of quiet is
    // enough because the fight is past 15,000 ms.
    world.hit({ .attacker = FIGHTS_LOCAL, .target = FIGHTS_BOSS, .amount = 100, .at = 32'000 });
    std::vector<FightRecord> longer = records(false, 33'000);
    ASSERT_EQ(longer.size(), 1u);
    EXPECT_EQ(longer[0].id, "auto_7100_0");
    EXPECT_EQ(longer[0].duration_ms, 32'000);
    EXPECT_EQ(longer[0].total_damage, 300);

    // The calculator forgetting its fight forgets what it recorded.
    EXPECT_TRUE(records(false, 60'000).size() == 1u);
    EXPECT_TRUE(records(false, 60'000).empty());
    calculator.forget_fight();
    EXPECT_EQ(records(false, 60'000).size(), 1u);
}

// A target needs a mob code that makes it a boss or a dummy, and a total above zero. A boss that
// belongs to no dungeon must also have been fought by our side; a stranger's fight with it is not
// recorded.
TEST_F(BossFights, only_boss_and_dummy_targets_that_are_ours_with_damage_qualify)
{
    struct Case {
        char const* name;
        std::function<void(Arena&)> arrange;
        bool recorded;
        bool train;
    };
    // Each fight lasts 20 s and is forced at 40,000, so length and quiet never stand in the way
    // and only the target decides.
    Case const cases[] = {
        { "a boss of the table", [](Arena& t) { t.fight(ADD, 0, 20'000); t.world.mob(ADD, OGRE); }, true, false },
        { "no mob code", [](Arena& t) { t.fight(ADD, 0, 20'000); }, false, false },
        { "a mob code neither boss nor dummy", [](Arena& t) { t.fight(ADD, 0, 20'000); t.world.mob(ADD, RAT); }, false, false },
        { "a dummy code: a training fight", [](Arena& t) { t.fight(ADD, 0, 20'000); t.world.mob(ADD, SCARECROW); }, true, true },
        { "a boss the store found to be a dummy: a training fight",
            [](Arena& t) { t.fight(ADD, 0, 20'000); t.world.mob(ADD, OGRE); t.setup().hp_restored(ADD); }, true, true },
        { "zero total damage",
            [](Arena& t) { t.world.mob(ADD, OGRE); t.setup().target_span(ADD, 0, 20'000).target_total(ADD, 0); }, false, false },
        { "negative total damage",
            [](Arena& t) { t.world.mob(ADD, OGRE); t.setup().target_span(ADD, 0, 20'000).target_total(ADD, -5); }, false, false },
        { "an open-world boss only a stranger fought",
            [](Arena& t) {
                t.world.mob(ADD, FIELD_BOSS);
                t.world.name(2002, "Eve");
                t.world.hit({ .attacker = 2002, .target = ADD, .amount = 100, .at = 0 });
                t.world.hit({ .attacker = 2002, .target = ADD, .amount = 100, .at = 20'000 });
            },
            false, false },
        { "an open-world boss the local player fought", [](Arena& t) { t.fight(ADD, 0, 20'000); t.world.mob(ADD, FIELD_BOSS); }, true,
            false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The Ogre that Arena places at FIGHTS_BOSS is never hit here, so it adds no record and
        // the count is that of ADD alone.
        Arena t;
        c.arrange(t);
        std::vector<FightRecord> found = t.records(true, 40'000);
        ASSERT_EQ(found.size(), c.recorded ? 1u : 0u);
        if (c.recorded) {
            EXPECT_EQ(found[0].target_id, static_cast<std::int32_t>(ADD));
            EXPECT_EQ(found[0].is_train, c.train);
        }
    }
}

TEST_F(BossFights, the_record_of_a_killed_dungeon_boss)
{
    setup().killed(FIGHTS_BOSS).spawn_max_hp(FIGHTS_BOSS, 50'000).dungeon(12);
    world.store->servers().set_own_server(1003);
    // Eight seconds fall short of 15,000 ms, but at 30,000 the quiet has lasted 21,000 ms, so the
    // record comes without force and the fight is remembered.
    fight(FIGHTS_BOSS, 1'000, 9'000, 250);
    std::vector<FightRecord> found = records(false, 30'000);
    ASSERT_EQ(found.size(), 1u);
    FightRecord const& record = found[0];
    EXPECT_EQ(record.id, "auto_7100_1000");
    EXPECT_EQ(record.boss_name, "Ogre");
    EXPECT_EQ(record.target_id, 7100);
    EXPECT_EQ(record.start_time_ms, 1'000);
    EXPECT_EQ(record.duration_ms, 8'000);
    EXPECT_EQ(record.total_damage, 500);
    EXPECT_EQ(record.mob_code, static_cast<std::int32_t>(OGRE));
    EXPECT_EQ(record.dungeon_id, 600); // the table's, over the store's 12
    EXPECT_EQ(record.server_id, 1003);
    EXPECT_EQ(record.local_actor_id, static_cast<std::int32_t>(FIGHTS_LOCAL));
    EXPECT_EQ(record.killed, true);
    EXPECT_EQ(record.max_hp_from_spawn, true);
    EXPECT_EQ(record.app_version, "1.0.0");
    EXPECT_FALSE(record.is_train);
    EXPECT_EQ(record.jobs, std::vector<std::string> { "검성" });
    EXPECT_EQ(record.job_ids, std::vector<std::int32_t> { 11 });
    EXPECT_EQ(record.details.total_target_damage, 500);
    ASSERT_EQ(record.details.skills.size(), 1u);
    EXPECT_EQ(record.details.skills[0].dmg, 500);
    EXPECT_EQ(record.buffs, std::vector<BuffTrack> {});
    EXPECT_EQ(record.stagger, std::vector<StaggerWindow> {});
    EXPECT_FALSE(record.world_boss_observed_damage);
    EXPECT_FALSE(record.player_stats);
    EXPECT_FALSE(record.player_genus);

    // A boss of no dungeon takes the store's; nothing killed, no maximum from a spawn.
    world.mob(ADD, FIELD_BOSS);
    fight(ADD, 1'000, 9'000);
    // The Ogre's fight was remembered by the first call, so this one returns the field boss alone.
    std::vector<FightRecord> field = records(false, 30'000);
    ASSERT_EQ(field.size(), 1u);
    EXPECT_EQ(field[0].dungeon_id, 12);
    EXPECT_EQ(field[0].killed, false);
    EXPECT_EQ(field[0].max_hp_from_spawn, false);
}

// The genus is saved when a local name is known and the name at the time it came was the same or
// still unknown. With no local name there is nothing to match the owner against, so it is left
// out.
TEST_F(BossFights, the_saved_fight_carries_the_genus_of_the_local_player_only)
{
    character_sheets::Genus const genus { 2, { { 3, 40, 1'000, {} } }, {} };
    struct Case {
        char const* name;
        std::optional<std::string> owner; // the local name when the genus came
        std::optional<std::string> local_name;
        bool saved;
    };
    Case const cases[] = {
        { "the local player's genus", "Alice", "Alice", true },
        { "recorded before the name was known", std::nullopt, "Alice", true },
        { "another character's genus", "Brin", "Alice", false },
        { "no local name", "Alice", std::nullopt, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Arena t;
        // The local name is set twice: first as it was when the genus came, which ties the genus
        // to that owner, then as it is when the fight is recorded.
        t.setup().local_name(c.owner);
        t.world.store->character().record_genus(genus);
        t.setup().local_name(c.local_name);
        t.fight(FIGHTS_BOSS, 1'000, 9'000);
        std::vector<FightRecord> found = t.records(true, 30'000);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].player_genus, c.saved ? std::optional(genus) : std::nullopt);
    }
}

TEST_F(BossFights, actor_rows_mask_every_name_but_the_local_entitys_and_sum_what_each_received)
{
    world.name(BOB, "Bob");
    world.name(2003, "Carl");
    world.name(2004, "Dora");
    world.name(3001, "Heal");
    world.name(3002, "Cleo");
    // The roster lists the name in lower case, so Bob counts as a supporter only if case is
    // ignored.
    auto roster = test::shared_supporter_roster(supporters::RosterKind::Name, { { .name = "bob" } });
    setup()
        .party_member("Bob", RosterEntry { .combat_power = 5'000, .account_id = 77, .gear_score = 300, .level = 45, .server = 2012 })
        .supporters(roster);
    fight(FIGHTS_BOSS, 0, 20'000);
    world.hit({ .attacker = BOB, .target = FIGHTS_BOSS, .skill = CHANT, .amount = 400, .at = 5'000 });
    // A skill that shows no class still counts as damage, so Carl gets a row, with an empty job
    // and id 0.
    world.hit({ .attacker = 2003, .target = FIGHTS_BOSS, .skill = NO_CLASS_SKILL, .amount = 50, .at = 6'000 });
    // Equal weights for two classes: the lower class number, assassin 13, wins.
    world.hit({ .attacker = 2004, .target = FIGHTS_BOSS, .skill = STAB, .amount = 70, .at = 7'000 });
    world.hit({ .attacker = 2004, .target = FIGHTS_BOSS, .skill = SHOT, .amount = 70, .at = 7'500 });
    // Healers who deal no damage get a row only when a heal shows their class. MEND gives Cleo
    // class 17, while the skill used by 3001 shows none.
    world.store->recording().record_heal(3001, FIGHTS_LOCAL, NO_CLASS_SKILL, 300, false, 8'000);
    world.store->recording().record_heal(3002, FIGHTS_LOCAL, MEND, 200, false, 8'500);
    // Bob's figures on two other targets count too.
    ActorEntry received;
    received.actor = BOB;
    received.heal_given = 40;
    received.regen_total = 5;
    received.received_total = 900;
    received.received_count = 3;
    received.received.parry = 2;
    received.received.iron_wall = 1;
    // The second entry is built in place by a lambda called at once. Bob's row adds up both: 900 +
    // 100 received, 3 + 1 hits, 2 + 1 parries. Neither target is the boss of this record, so the
    // sums reach beyond the fight's own target.
    setup().actor_entry(ADD, received).actor_entry(ADD + 1, [] {
        ActorEntry more;
        more.actor = BOB;
        more.received_total = 100;
        more.received_count = 1;
        more.received.parry = 1;
        return more;
    }());

    std::vector<FightRecord> found = records(false, 40'000);
    ASSERT_EQ(found.size(), 1u);
    FightRecord const& record = found[0];

    DetailsActorSummary const* alice = row_of(record, FIGHTS_LOCAL);
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->nickname, "Alice");
    EXPECT_EQ(alice->job, "검성");
    EXPECT_EQ(alice->job_id, 11);

    DetailsActorSummary const* bob = row_of(record, BOB);
    ASSERT_NE(bob, nullptr);
    // The mask keeps the first letter and adds four asterisks whatever the length of the name:
    // Bob, Carl and, in a later test, Alice all end in the same four.
    EXPECT_EQ(bob->nickname, "B****");
    EXPECT_EQ(bob->combat_power, 5'000);
    EXPECT_EQ(bob->dbid, 77u);
    EXPECT_EQ(bob->level, 45);
    EXPECT_EQ(bob->gear_score, 300);
    EXPECT_EQ(bob->server_id, 2012);
    EXPECT_TRUE(bob->is_supporter);
    EXPECT_EQ(bob->party_heal, 40);
    EXPECT_EQ(bob->regen, 5);
    EXPECT_EQ(bob->damage_received, 1'000);
    EXPECT_EQ(bob->hits_received, 4);
    EXPECT_EQ(bob->received, (ReceivedHits { .parry = 3, .iron_wall = 1 }));
    EXPECT_FALSE(bob->parse || bob->parse_cp || bob->parse_now || bob->parse_cp_now);

    DetailsActorSummary const* carl = row_of(record, 2003);
    ASSERT_NE(carl, nullptr);
    EXPECT_EQ(carl->nickname, "C****");
    EXPECT_EQ(carl->job, "");
    EXPECT_EQ(carl->job_id, 0);
    EXPECT_EQ(carl->received, ReceivedHits {});

    DetailsActorSummary const* dora = row_of(record, 2004);
    ASSERT_NE(dora, nullptr);
    EXPECT_EQ(dora->job, "살성");
    EXPECT_EQ(dora->job_id, 13);

    EXPECT_EQ(row_of(record, 3001), nullptr) << "a healer whose heals show no class";
    DetailsActorSummary const* cleo = row_of(record, 3002);
    ASSERT_NE(cleo, nullptr);
    EXPECT_EQ(cleo->job, "치유성");
    EXPECT_EQ(cleo->job_id, 17);

    // Both sides are sorted because the order of the jobs is not part of what is checked. Carl's
    // missing class adds no entry, and Dora brings only assassin, without the ranger it tied with.
    std::vector<std::string> jobs = record.jobs;
    std::sort(jobs.begin(), jobs.end());
    std::vector<std::string> expected_jobs { "검성", "살성", "치유성", "호법성" };
    std::sort(expected_jobs.begin(), expected_jobs.end());
    EXPECT_EQ(jobs, expected_jobs);
    std::vector<std::int32_t> ids = record.job_ids;
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::int32_t> { 11, 13, 17, 18 }));
}

TEST_F(BossFights, the_snapshot_keeps_each_fights_account_references_among_the_recent_ones)
{
    // The list of recent references is shared by the whole process, so it is emptied first, to
    // drop what other tests left, and again at the end.
    share::RecentReferences::the().clear();
    world.name(BOB, "Bob");
    setup().party_member("Bob", RosterEntry { .combat_power = 5'000, .account_id = 77, .gear_score = 300, .level = 45, .server = 2012 });
    fight(FIGHTS_BOSS, 0, 20'000);
    world.hit({ .attacker = BOB, .target = FIGHTS_BOSS, .skill = CHANT, .amount = 400, .at = 5'000 });
    auto const fights = records(true, 60'000);
    ASSERT_EQ(fights.size(), 1u);
    // Bob's reference comes from his whole name, though his row's is masked;
    // Alice's server is not known, so she has none. Worked out apart from this code.
    EXPECT_EQ(share::RecentReferences::the().recent(),
        (std::vector<share::FightReferences> { { fights[0].id, { { static_cast<std::int32_t>(BOB), "fd69e39167020ca217a76704e0d9f646" } } } }));
    share::RecentReferences::the().clear();
}

TEST_F(BossFights, a_local_player_known_by_name_only_is_masked_but_gets_the_own_combat_power)
{
    // No local entity is known, just a name with spaces around it. Trimmed, it equals the nickname
    // Alice, which is enough to find her own combat power. The mask goes by the entity id instead,
    // so her name is hidden like a stranger's.
    setup().no_local().local_name(" Alice ").combat_power_record("Alice", 9'000);
    fight(FIGHTS_BOSS, 0, 20'000);
    std::vector<FightRecord> found = records(false, 40'000);
    ASSERT_EQ(found.size(), 1u);
    DetailsActorSummary const* alice = row_of(found[0], FIGHTS_LOCAL);
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->nickname, "A****");
    EXPECT_EQ(alice->combat_power, 9'000);
    EXPECT_FALSE(found[0].local_actor_id);
}

TEST_F(BossFights, a_solo_local_player_gets_the_own_gear_score)
{
    setup().no_local().local_name(" Alice ");
    // Nobody is in the party roster, so the gear score has to come from this record, found by the
    // trimmed local name.
    world.store->identity().set_gear_score_record("Alice", 2'850);
    fight(FIGHTS_BOSS, 0, 20'000);
    std::vector<FightRecord> found = records(false, 40'000);
    ASSERT_EQ(found.size(), 1u);
    DetailsActorSummary const* alice = row_of(found[0], FIGHTS_LOCAL);
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->gear_score, 2'850);
}

TEST_F(BossFights, the_observed_world_boss_damage_belongs_to_the_same_fight_only)
{
    struct Case {
        char const* name;
        bool hp_drops; // the HP falls further than the damage seen
        bool later_hit; // a hit after the last meter snapshot
        std::optional<std::int64_t> observed;
    };
    // The observed figure is the damage at the first snapshot plus the HP lost since. That
    // snapshot holds 600,000 + 400,000 = 1,000,000 at 900,000 HP. The HP then drops by 500,000
    // with only 300,000 dealt in the meantime, so the figure is 1,500,000. Without the drop, no
    // more is lost than was dealt and no figure is set.
    Case const cases[] = {
        { "more lost than dealt", true, false, 1'500'000 },
        { "no more lost than dealt", false, false, std::nullopt },
        { "the memory is of an earlier moment of the fight", true, true, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Arena t;
        t.world.mob(ADD, WORLD_BOSS);
        t.world.name(BOB, "Bob");
        t.setup().party_member("Bob", RosterEntry {}).hp(ADD, 900'000);
        t.world.hit({ .attacker = FIGHTS_LOCAL, .target = ADD, .amount = 600'000, .at = 0 });
        t.world.hit({ .attacker = BOB, .target = ADD, .amount = 400'000, .at = 1'000 });
        t.calculator.set_target_mode("mostDamage");
        (void)t.calculator.snapshot();
        // Has to come between the two snapshots, because the loss is the difference between the HP
        // they see.
        if (c.hp_drops)
            t.setup().hp(ADD, 400'000);
        t.world.hit({ .attacker = BOB, .target = ADD, .amount = 300'000, .at = 6'000 });
        (void)t.calculator.snapshot();
        // This hit moves the fight's end to 6,500 while the meter remembers its state at 6,000.
        // The remembered figure no longer matches the fight being recorded and is left out.
        if (c.later_hit)
            t.world.hit({ .attacker = BOB, .target = ADD, .amount = 1, .at = 6'500 });

        std::vector<FightRecord> found = t.records(true, 30'000);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].world_boss_observed_damage, c.observed);
    }
}

// One object is the source and both sets of pools. Several answers are made from the arguments, so
// a test can tell from the record what the calculator passed in.
class FakePools : public ranks::PoolSource, public ranks::PoolsV1, public ranks::PoolsV2 {
public:
    std::shared_ptr<ranks::PoolsV1 const> pools_v1_for_server(std::uint16_t) const override
    {
        // The deleter does nothing, since the object is owned elsewhere. The pointer is therefore
        // valid only as long as the FakePools itself, which the test keeps in a shared pointer of
        // its own.
        return { this, [](auto*) {} };
    }
    std::shared_ptr<ranks::PoolsV2 const> pools_v2_for_server(std::uint16_t) const override
    {
        return { this, [](auto*) {} };
    }
    std::int64_t built_ms() const override { return 123; }
    std::uint32_t point_count() const override { return 10; }
    std::int32_t min_ranked() const override { return 5; }
    std::optional<ranks::PoolEntryRef> find_pool(std::int32_t mob, std::int32_t dungeon, std::uint8_t class_code) const override
    {
        // Just the Ogre in dungeon 600 and class 11 has a pool. A wrong mob, dungeon or class from
        // the calculator would leave the parse empty.
        if (mob != static_cast<std::int32_t>(OGRE) || dungeon != 600 || class_code != 11)
            return std::nullopt;
        return ranks::PoolEntryRef { 0, 40 };
    }
    std::optional<std::int32_t> percentile(ranks::PoolEntryRef, double dps, std::int32_t, std::uint32_t) const override
    {
        // Returns the DPS as the percentile, with the fraction cut off, so the check on pct is
        // really a check on the damage rate.
        return static_cast<std::int32_t>(dps);
    }
    std::optional<ranks::Parse> parse_percentile(
        std::int32_t, std::int32_t, std::uint8_t, std::int64_t, double, double, double, std::int32_t rows) const override
    {
        ranks::Parse parse;
        // Handing the row count back as n lets the record show which count was passed: 1 for the
        // lone player here.
        parse.n = static_cast<std::uint32_t>(rows);
        return parse;
    }
};

TEST_F(BossFights, parses_are_taken_at_recording_time_for_a_killed_boss_only)
{
    auto pools = std::make_shared<FakePools>();
    // Built by hand over the fixture's world to bring in the fake pools. It keeps its own memory
    // of recorded fights, apart from the fixture's calculator.
    DpsCalculator ranked(world.store, world.skill_names, world.npc_table, world.ping_tracker, pools);
    fight(FIGHTS_BOSS, 0, 20'000, 1'000); // 2,000 over 20 s: 100 DPS
    std::vector<FightRecord> alive = [&] {
        ScopedReplayTime clock(40'000);
        return ranked.snapshot_boss_fights(true);
    }();
    ASSERT_EQ(alive.size(), 1u);
    // The pools would have an answer for this fight, so the missing parse is owed to the boss
    // being alive.
    EXPECT_FALSE(alive[0].actors.at(0).parse || alive[0].actors.at(0).parse_cp);

    // The kill mark alone would not bring the fight back: the first call came after 20 s of quiet,
    // so the fight is remembered until another hit lands.
    setup().killed(FIGHTS_BOSS);
    world.hit({ .attacker = FIGHTS_LOCAL, .target = FIGHTS_BOSS, .amount = 1'000, .at = 30'000 }); // a new last hit makes it a candidate again
    std::vector<FightRecord> killed = [&] {
        ScopedReplayTime clock(50'000);
        return ranked.snapshot_boss_fights(true);
    }();
    ASSERT_EQ(killed.size(), 1u);
    DetailsActorSummary const& alice = killed[0].actors.at(0);
    ASSERT_TRUE(alice.parse);
    EXPECT_EQ(alice.parse->pct, 100); // 3,000 over 30 s
    EXPECT_EQ(alice.parse->n, 40u);
    EXPECT_EQ(alice.parse->built_ms, 123);
    ASSERT_TRUE(alice.parse_cp);
    EXPECT_EQ(alice.parse_cp->n, 1u);
    EXPECT_FALSE(alice.parse_now || alice.parse_cp_now);
}

}
}
