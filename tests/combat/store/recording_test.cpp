/*
 * Checks what the combat store books when hits, heals, misses and summon links are fed to it. A
 * test builds its own DataStorage, may seed what the store already knows about some ids through
 * StoreSetup, sends events in a chosen order, and then looks at the state inside a read callback
 * or drains the damage number queue. Order and time matter throughout: an earlier event decides
 * whether an id counts as a player, a summon or a known attacker, and the gap between two times
 * decides whether a record goes on or starts again. The generation counter serves as the sign that
 * an event was booked or turned away.
 */
#include "combat/store/core/data_storage.h"
#include "combat/store/damage_numbers/damage_numbers_write.h"
#include "combat/store/entities/entities_write.h"
#include "combat/store/names/names_write.h"
#include "combat/store/recording/recording_write.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <limits>

namespace ky::combat {
namespace {

using test::Hit;
using test::record_hit;

// The ids carry no kind by themselves. The store learns it from StoreSetup or from the skills an
// id uses, so a test that needs a real mob, boss or dummy has to register it first.
constexpr EntityId RECORDED_PLAYER = 1001;
constexpr EntityId OTHER_PLAYER = 1002;
constexpr EntityId RECORDED_MOB = 7001;
constexpr EntityId RECORDED_MOB2 = 7002;
constexpr EntityId RECORDED_BOSS = 7100;

// Looks up the target first and then the attacker, and gives nullptr if either is absent. The
// pointer leads into the state's own map, so use it inside the read callback that supplied the
// state.
ActorEntry const* actor_of(StorageState const& state, EntityId target, EntityId actor)
{
    auto record = state.targets.records.find(target);
    if (record == state.targets.records.end())
        return nullptr;
    auto found = record->second.actors.find(actor);
    return found == record->second.actors.end() ? nullptr : &found->second;
}

TEST(Recording, fresh_store_is_empty)
{
    DataStorage store;
    EXPECT_EQ(store.generation(), 0u);
    // The lowest possible time stands for no hit yet, so a real hit at time 0 or before 1970 still
    // differs from it.
    EXPECT_EQ(store.last_hit_ms(), std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(store.names().nickname_of(1).has_value());
    EXPECT_FALSE(store.entities().entity_of_name("x").has_value());
    EXPECT_FALSE(store.entities().is_player_entity(1));
    store.read([](StorageState const& s) {
        EXPECT_TRUE(s.targets.records.empty());
        EXPECT_EQ(s.training.time_limit_ms, 0);
        EXPECT_EQ(s.training.auto_reset_ms, 0);
        EXPECT_FALSE(s.identity.local_player().has_value());
    });
}

TEST(Recording, books_a_session_per_target_attacker_and_skill)
{
    DataStorage store;
    // The five hits spread over two targets, two attackers and two skills, so a mix-up in any part
    // of the key shows in a total. On the first mob they add up to 100 + 300 + 50 + 1000 = 1450,
    // and the generation moves once per hit.
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .skill = 11'020'000, .amount = 100, .at = 1'000 });
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .skill = 11'020'000, .amount = 300, .at = 2'000, .flags = { 1 } });
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .skill = 11'030'000, .amount = 50, .at = 2'500, .dot = true });
    record_hit(store, { .attacker = OTHER_PLAYER, .target = RECORDED_MOB, .skill = 12'010'000, .amount = 1000, .at = 3'000 });
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB2, .skill = 11'020'000, .amount = 70, .at = 4'000 });
    EXPECT_EQ(store.generation(), 5u);
    store.read([](StorageState const& s) {
        ASSERT_EQ(s.targets.records.size(), 2u);
        TargetRecord const& record = s.targets.records.at(RECORDED_MOB);
        EXPECT_EQ(record.total, 1450);
        EXPECT_EQ(record.first_ms, 1'000);
        EXPECT_EQ(record.last_ms, 3'000);

        struct Row {
            EntityId target;
            EntityId actor;
            std::int64_t total;
            std::uint8_t class_index;
        };
        // The class comes from the skill code: the 11'0xx'000 skills give index 0 and 12'010'000
        // gives index 1. The first player's 450 is 100 + 300 + 50, with the tick included.
        Row const rows[] = {
            { RECORDED_MOB, RECORDED_PLAYER, 450, 0 },
            { RECORDED_MOB, OTHER_PLAYER, 1000, 1 },
            { RECORDED_MOB2, RECORDED_PLAYER, 70, 0 },
        };
        for (Row const& row : rows) {
            ActorEntry const* entry = actor_of(s, row.target, row.actor);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->total, row.total);
            EXPECT_EQ(entry->class_index, row.class_index);
        }
        ActorEntry const* player = actor_of(s, RECORDED_MOB, RECORDED_PLAYER);
        // Skills are keyed by code and an over-time flag, so a direct hit and a tick of the same
        // skill would land in separate entries.
        SkillEntry const& slash = player->skills.at({ 11'020'000, false });
        EXPECT_EQ(slash.count, 2u);
        EXPECT_EQ(slash.total, 400);
        EXPECT_EQ(slash.min, 100);
        EXPECT_EQ(slash.max, 300);
        // One of the two hits carried flag 1, which is what counts as a critical hit.
        EXPECT_EQ(slash.crit, 1u);
        EXPECT_EQ(slash.hit_times, (std::vector<std::int64_t> { 1'000, 2'000 }));
        EXPECT_EQ(player->skills.at({ 11'030'000, true }).total, 50);
        EXPECT_EQ(s.entities.classes.at(RECORDED_PLAYER), 0);
        EXPECT_TRUE(s.entities.player_entities.contains(RECORDED_PLAYER));
        EXPECT_TRUE(s.targets.player_hit_targets.contains(RECORDED_MOB));
    });
}

TEST(Recording, restarts_a_target_after_an_idle_gap)
{
    struct Case {
        char const* name;
        std::int64_t gap;
        std::int64_t total;
        std::size_t idle_lines;
    };
    // The two cases sit on either side of the limit. A gap of exactly 30,000 ms still adds up to
    // 100 + 200 = 300; one millisecond more drops the first hit and leaves 200.
    Case const cases[] = {
        { "30,000 ms continues", 30'000, 300, 0 },
        { "30,001 ms restarts", 30'001, 200, 1 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        test::LogCapture log;
        record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 100, .at = 10'000 });
        record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 200, .at = 10'000 + c.gap });
        store.read([&](StorageState const& s) {
            EXPECT_EQ(s.targets.records.at(RECORDED_MOB).total, c.total);
            // A restart also moves the start of the record to the new hit; without one the start
            // stays at 10'000.
            EXPECT_EQ(s.targets.records.at(RECORDED_MOB).first_ms, c.idle_lines ? 10'000 + c.gap : 10'000);
        });
        EXPECT_EQ(log.count_containing("Idle reset: target 7001 — gap " + std::to_string(c.gap) + "ms"), c.idle_lines);
    }
}

TEST(Recording, survives_times_at_the_ends_of_the_range)
{
    // Record times can come from a packet log; their differences must not overflow.
    DataStorage store;
    test::StoreSetup(store).dummy(RECORDED_MOB2);
    constexpr auto LATEST = std::numeric_limits<std::int64_t>::max();
    constexpr auto EARLIEST = std::numeric_limits<std::int64_t>::min();
    // The step from here to LATEST is twice the largest 64-bit value, so a plain subtraction would
    // overflow. The hit after that goes back the whole way.
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 10, .at = EARLIEST + 1 });
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 10, .at = LATEST });
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 10, .at = EARLIEST });
    // On a dummy this tick is parked, and the direct hit below replays it. The tick is then later
    // than the hit by the full range, which puts the same strain on the age check of the replay; 1
    // + 5 gives the 6 expected below.
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB2, .amount = 1, .at = LATEST, .dot = true });
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB2, .amount = 5, .at = EARLIEST });
    store.read([](StorageState const& s) {
        // A record that started at a time before 1970 never idles out; going back in time
        // continues the segment.
        EXPECT_EQ(s.targets.records.at(RECORDED_MOB).total, 30);
        EXPECT_EQ(s.targets.records.at(RECORDED_MOB2).total, 6);
    });
}

TEST(Recording, keeps_the_main_hit_apart_from_its_parts)
{
    DataStorage store;
    // The part damage is the sum over the parts and not a figure per part: the total is 100 +
    // 9'000, not 100 + 3 * 9'000. The smallest and largest hit look at the main hit alone, so they
    // stay at 100.
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 100, .parts = 3, .part_damage = 9'000 });
    store.read([](StorageState const& s) {
        SkillEntry const& entry = actor_of(s, RECORDED_MOB, RECORDED_PLAYER)->skills.at({ 11'020'000, false });
        EXPECT_EQ(entry.min, 100);
        EXPECT_EQ(entry.max, 100);
        EXPECT_EQ(entry.total, 9'100);
        EXPECT_EQ(entry.multi_count, 1u);
        EXPECT_EQ(entry.multi_parts, 3);
        EXPECT_EQ(entry.multi_damage, 9'000);
    });
}

TEST(Recording, refuses_hits_whose_parts_leave_the_i32_range)
{
    DataStorage store;
    // Each figure fits by itself, but 99'999'999 + 2'100'000'000 = 2'199'999'999 is above the
    // 32-bit limit of 2'147'483'647. The hit is refused whole, so neither a record nor a new
    // generation appears.
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 99'999'999, .parts = 25, .part_damage = 2'100'000'000 });
    EXPECT_EQ(store.generation(), 0u);
    store.read([](StorageState const& s) { EXPECT_TRUE(s.targets.records.empty()); });
}

TEST(Recording, links_summons_by_skill_band_once)
{
    DataStorage store;
    test::LogCapture log;
    // In this band the attacker is the summon and the target its owner. The event makes the link
    // and books no damage; repeating it changes nothing, which is why the log line and the
    // generation both stay at one.
    record_hit(store, { .attacker = 500, .target = 400, .skill = 16'995'000 });
    record_hit(store, { .attacker = 500, .target = 400, .skill = 16'995'000 });
    EXPECT_EQ(log.count_containing("Summon 500 linked to owner 400 by skill 16995000"), 1u);
    EXPECT_EQ(store.generation(), 1u);
    store.read([](StorageState const& s) {
        EXPECT_EQ(s.entities.owners.at(500), 400u);
        EXPECT_TRUE(s.entities.linked_summons.contains(500));
        EXPECT_TRUE(s.targets.records.empty());
    });

    // The other band names the target as the summon.
    DataStorage reverse;
    record_hit(reverse, { .attacker = 400, .target = 501, .skill = 16'775'000 });
    reverse.read([](StorageState const& s) { EXPECT_EQ(s.entities.owners.at(501), 400u); });
}

TEST(Recording, credits_summon_damage_to_the_root_owner_through_roots)
{
    DataStorage store;
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 10 });
    // The link has to be in place before the summon hits. Its hit uses a skill from a player's
    // class, yet the summon must not be taken for a player.
    store.entities().confirm_summon(500, RECORDED_PLAYER);
    record_hit(store, { .attacker = 500, .target = RECORDED_MOB, .skill = 11'050'000, .amount = 40 });
    // The summon keeps its own row; views fold it into its owner through root_owner.
    store.read([](StorageState const& s) {
        EXPECT_EQ(s.entities.root(500), RECORDED_PLAYER);
        EXPECT_TRUE(s.targets.player_hit_targets.contains(RECORDED_MOB));
        EXPECT_FALSE(s.entities.player_entities.contains(500));
    });
    // When the id is announced again, its figures move to the owner.
    store.entities().unlink_summon(500);
    store.read([](StorageState const& s) {
        EXPECT_EQ(actor_of(s, RECORDED_MOB, 500), nullptr);
        // The owner's own 10 and the summon's 40 are now one row of 50, and the summon's row is
        // gone, so the damage is neither lost nor counted twice.
        EXPECT_EQ(actor_of(s, RECORDED_MOB, RECORDED_PLAYER)->total, 50);
        // Unlinking takes away the owner, but the id is still remembered as a summon.
        EXPECT_TRUE(s.entities.summon_entities.contains(500));
    });
}

TEST(Recording, drops_ticks_of_dismissed_summons_until_they_hit_again)
{
    DataStorage store;
    // Seeds the summon as already dismissed, so that its first tick arrives too late to count.
    test::StoreSetup(store).ended_summon(500);
    record_hit(store, { .attacker = 500, .target = RECORDED_MOB, .amount = 10, .dot = true });
    store.read([](StorageState const& s) { EXPECT_TRUE(s.targets.records.empty()); });
    // A direct hit shows that the summon is active again and takes it off the ended list. The tick
    // after it then counts, giving 20 + 30 = 50, while the first 10 stay dropped.
    record_hit(store, { .attacker = 500, .target = RECORDED_MOB, .amount = 20 });
    record_hit(store, { .attacker = 500, .target = RECORDED_MOB, .amount = 30, .dot = true });
    store.read([](StorageState const& s) {
        EXPECT_EQ(s.targets.records.at(RECORDED_MOB).total, 50);
        EXPECT_FALSE(s.entities.ended_summons.contains(500));
    });
}

TEST(Recording, first_boss_hit_clears_the_trash_segment_once)
{
    DataStorage store;
    test::LogCapture log;
    // The kill mark is seeded so that the test can see the reset clear kills as well as records.
    test::StoreSetup(store).boss(RECORDED_BOSS).killed(RECORDED_MOB);
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 10 });
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_BOSS, .amount = 20 });
    // This hit comes after the reset, so its record has to survive the second boss hit. That hit
    // adds to the boss's 20 and makes 60; a second reset would have left 40 and removed this
    // record.
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB2, .amount = 30 });
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_BOSS, .amount = 40 });
    EXPECT_EQ(log.count_containing("Boss encounter auto-reset: boss entity 7100 hit, clearing trash segment"), 1u);
    store.read([](StorageState const& s) {
        EXPECT_FALSE(s.targets.records.contains(RECORDED_MOB));
        EXPECT_EQ(s.targets.records.at(RECORDED_BOSS).total, 60);
        EXPECT_TRUE(s.targets.records.contains(RECORDED_MOB2));
        EXPECT_TRUE(s.targets.killed.empty());
        EXPECT_TRUE(s.targets.boss_encounter);
    });
}

TEST(Recording, events_between_players_are_heals)
{
    DataStorage store;
    // Both players first hit a mob, which makes them known as players and gives the healer a row
    // for heal_given to go on.
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 10, .at = 1'000 });
    record_hit(store, { .attacker = OTHER_PLAYER, .target = RECORDED_MOB, .amount = 10, .at = 1'000 });
    auto before = store.generation();
    // Sent as damage, but both ends are players, so it is booked as a heal. The generation stays
    // as it was, unlike for a call to record_heal, which moves it.
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = OTHER_PLAYER, .skill = 11'040'000, .amount = 500, .at = 2'000 });
    EXPECT_EQ(store.generation(), before);
    store.read([](StorageState const& s) {
        EXPECT_FALSE(s.targets.records.contains(OTHER_PLAYER));
        // The heal is written twice: as a sum on the healer's row in the mob's record, and by
        // skill with its time and amount under the healer's id.
        EXPECT_EQ(actor_of(s, RECORDED_MOB, RECORDED_PLAYER)->heal_given, 500);
        HealSkillEntry const& heal = s.targets.heals.at(RECORDED_PLAYER).skills.at({ 11'040'000, false });
        EXPECT_EQ(heal.total, 500);
        EXPECT_EQ(heal.count, 1u);
        EXPECT_EQ(heal.hits, (std::vector<HealHit> { { 2'000, 500 } }));
    });
}

TEST(Recording, purges_rows_once_an_entity_turns_out_to_be_a_player)
{
    DataStorage store;
    // 1002 is hit before anyone knows it is a player.
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = OTHER_PLAYER, .amount = 10 });
    store.read([](StorageState const& s) { EXPECT_TRUE(s.targets.records.contains(OTHER_PLAYER)); });
    // Using a class skill shows that 1002 is a player. The record that holds 1002 as a target is
    // then removed, since players are not kept as damage targets.
    record_hit(store, { .attacker = OTHER_PLAYER, .target = RECORDED_MOB, .skill = 12'010'000, .amount = 10 });
    store.read([](StorageState const& s) { EXPECT_FALSE(s.targets.records.contains(OTHER_PLAYER)); });
}

TEST(Recording, books_npc_damage_as_received_by_the_player)
{
    struct Case {
        char const* name;
        bool hit_the_monster;
        bool hit_elsewhere;
        EntityId booked_on; // 0: nowhere
    };
    // The cases go down the order of choice. The player's row in the record of the monster that
    // hit comes first, then the player's most recent target, and without any row the damage is
    // left out.
    Case const cases[] = {
        { "on the player's entry in the monster's record", true, true, RECORDED_MOB },
        { "on the player's most recent target", false, true, RECORDED_MOB2 },
        { "nowhere without an entry", false, false, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        test::StoreSetup(store).mob(RECORDED_MOB, 2'000'001).player(RECORDED_PLAYER);
        if (c.hit_the_monster)
            record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 10, .at = 1'000 });
        if (c.hit_elsewhere)
            record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB2, .amount = 10, .at = 900 });
        // The setup sends zero, one or two hits depending on the case, so the check compares with
        // the generation reached so far and not with a fixed number.
        auto before = store.generation();
        // The damage is added to the player's received figures. No record may appear with the
        // player as target, whichever case runs.
        record_hit(store, { .attacker = RECORDED_MOB, .target = RECORDED_PLAYER, .skill = 2'000'100, .amount = 77, .at = 2'000, .flags = { 2, 9 } });
        EXPECT_EQ(store.generation(), before + (c.booked_on ? 1 : 0));
        store.read([&](StorageState const& s) {
            EXPECT_FALSE(s.targets.records.contains(RECORDED_PLAYER));
            if (!c.booked_on)
                return;
            ActorEntry const* entry = actor_of(s, c.booked_on, RECORDED_PLAYER);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->received_total, 77);
            EXPECT_EQ(entry->received_count, 1u);
            // Flags 2 and 9 arrive on one hit and raise two separate counters, while
            // received_count goes up by one.
            EXPECT_EQ(entry->received, (ReceivedHitCounts { .shield_block = 1, .perfect_block = 1 }));
        });
    }
}

// The counter goes from 0 to 63 and returns to 0 on the 64th applied hit, so the checks stand just
// before and just after the wrap. The hit times stay close together to keep the idle reset out of
// the way.
TEST(Recording, runs_roster_inference_on_every_64th_applied_hit)
{
    DataStorage store;
    for (int i = 0; i < 63; ++i)
        record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 1, .at = 1'000 + i });
    // Ending early (a summon link) does not count.
    record_hit(store, { .attacker = 500, .target = 400, .skill = 16'995'000 });
    store.read([](StorageState const& s) { EXPECT_EQ(s.targets.roster_infer_counter, 63u); });
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 1, .at = 2'000 });
    store.read([](StorageState const& s) { EXPECT_EQ(s.targets.roster_infer_counter, 0u); });
}

TEST(Recording, gives_a_pending_name_on_the_first_hit)
{
    DataStorage store;
    // The name is set before the store has seen the id in a fight. The first hit moves it out of
    // the pending list, after which it can be found both by id and by name.
    store.names().set_pending_name(RECORDED_PLAYER, "Alda");
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB });
    EXPECT_EQ(store.names().nickname_of(RECORDED_PLAYER), "Alda");
    EXPECT_EQ(store.entities().entity_of_name("Alda"), RECORDED_PLAYER);
    store.read([](StorageState const& s) { EXPECT_FALSE(s.entities.pending_names.contains(RECORDED_PLAYER)); });
}

TEST(Recording, parks_dummy_ticks_until_the_next_direct_hit)
{
    DataStorage store;
    test::StoreSetup(store).dummy(RECORDED_MOB);
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .skill = 11'030'000, .amount = 5, .at = 1'000, .dot = true });
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .skill = 11'030'000, .amount = 6, .at = 1'500, .dot = true });
    store.read([](StorageState const& s) { EXPECT_FALSE(s.targets.records.contains(RECORDED_MOB)); });
    // Ticks alone do not open a record on a dummy. This direct hit does, and the parked ticks are
    // replayed into it: 5 + 6 + 100 = 111.
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 100, .at = 2'000 });
    store.read([](StorageState const& s) {
        EXPECT_EQ(s.targets.records.at(RECORDED_MOB).total, 111);
        // The ticks are replayed one by one under their own over-time key, so the count is 2 and
        // not a single merged entry.
        EXPECT_EQ(actor_of(s, RECORDED_MOB, RECORDED_PLAYER)->skills.at({ 11'030'000, true }).count, 2u);
        EXPECT_TRUE(s.targets.dummy_dot_buffer.empty());
    });
}

TEST(Recording, bounds_parked_dummy_ticks)
{
    DataStorage store;
    test::StoreSetup(store).dummy(RECORDED_MOB);
    for (int i = 0; i < 300; ++i)
        record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .skill = 11'030'000, .amount = 1, .at = 1'000 + i, .dot = true });
    // Of the 300 ticks, 256 are held; without a limit, ticks on a dummy that nobody hits directly
    // would pile up.
    store.read([](StorageState const& s) { EXPECT_EQ(s.targets.dummy_dot_buffer.at({ RECORDED_MOB, RECORDED_PLAYER }).size(), 256u); });
    // Ticks older than an idle gap before the direct hit are not replayed.
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 100, .at = 1'000 + 300 + 30'000 });
    // The newest tick was at 1'299 and the direct hit comes at 31'300, a gap of 30'001 ms. That is
    // one past the idle limit, so even the newest tick is left out and 100 remains.
    store.read([](StorageState const& s) { EXPECT_EQ(s.targets.records.at(RECORDED_MOB).total, 100); });
}

TEST(Recording, parked_ticks_folded_into_an_owner_stay_bounded)
{
    constexpr EntityId SUMMON = 8'001;
    DataStorage store;
    test::StoreSetup(store).dummy(RECORDED_MOB).owner(SUMMON, RECORDED_PLAYER);
    // Fills both buffers exactly to the limit, with the summon's ticks later in time and of amount
    // 2 so that they can be told apart from the owner's.
    for (int i = 0; i < 256; ++i) {
        record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .skill = 11'030'000, .amount = 1, .at = 1'000 + i, .dot = true });
        record_hit(store, { .attacker = SUMMON, .target = RECORDED_MOB, .skill = 11'030'000, .amount = 2, .at = 2'000 + i, .dot = true });
    }
    // Unlinking folds the summon's buffer into its owner's. That would make 512 ticks, so the
    // limit has to be applied again after the merge and not just when a tick is parked.
    store.entities().unlink_summon(SUMMON);
    store.read([&](StorageState const& s) {
        auto const& parked = s.targets.dummy_dot_buffer.at({ RECORDED_MOB, RECORDED_PLAYER });
        ASSERT_EQ(parked.size(), TargetsState::PARKED_TICK_LIMIT);
        EXPECT_EQ(parked.back().amount, 2u); // the newest stay
        EXPECT_FALSE(s.targets.dummy_dot_buffer.contains({ RECORDED_MOB, SUMMON }));
    });
}

TEST(Recording, records_heals_by_skill_and_over_time_flag)
{
    DataStorage store;
    // The same skill is sent once as a direct heal and once over time. The two must not be added
    // together, so 300 and 200 are looked up under separate keys.
    store.recording().record_heal(RECORDED_PLAYER, OTHER_PLAYER, 17'010'000, 300, false, 1'000);
    store.recording().record_heal(RECORDED_PLAYER, OTHER_PLAYER, 17'010'000, 200, true, 2'000);
    store.recording().record_heal(RECORDED_PLAYER, 0, 17'010'000, 0, false, 3'000); // nothing to heal
    store.recording().record_heal(42, 0, 17'010'000, 100, false, 3'000); // unannounced small id
    // The two refused heals leave no trace: the generation counts the two booked ones, and no
    // healer other than the recorded player appears.
    EXPECT_EQ(store.generation(), 2u);
    store.read([](StorageState const& s) {
        ASSERT_EQ(s.targets.heals.size(), 1u);
        auto const& skills = s.targets.heals.at(RECORDED_PLAYER).skills;
        EXPECT_EQ(skills.at({ 17'010'000, false }).total, 300);
        EXPECT_EQ(skills.at({ 17'010'000, true }).total, 200);
    });
}

TEST(Recording, local_player_must_fit_in_i32)
{
    DataStorage store;
    store.damage_numbers().set_damage_numbers_on(true);
    // The shift binds tighter than the or, so the id is 4'294'968'297, whose low 32 bits are 1001.
    // Cutting it down to 32 bits would wrongly match the attacker, and a number would be queued.
    test::StoreSetup(store).local(std::int64_t { 1 } << 32 | RECORDED_PLAYER);
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 10 });
    EXPECT_TRUE(store.damage_numbers().take_damage_numbers().empty());
    // With an id that fits, the same hit gives exactly one number, which shows that the empty
    // result above came from the id and not from the setting.
    test::StoreSetup(store).local(RECORDED_PLAYER);
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 10 });
    EXPECT_EQ(store.damage_numbers().take_damage_numbers().size(), 1u);
}

TEST(Recording, queues_damage_numbers_for_the_local_player)
{
    DataStorage store;
    test::StoreSetup(store).local(RECORDED_PLAYER).mob(RECORDED_MOB, 2'000'001);
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 10 });
    EXPECT_TRUE(store.damage_numbers().take_damage_numbers().empty()); // the setting is off
    store.damage_numbers().set_damage_numbers_on(true);
    // Main hit and parts go out as one number: damage 10 + 6 = 16 and hits 1 + 2 = 3. Flag 1 marks
    // it as critical and flag 4 as perfect.
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 10, .at = 5, .parts = 2, .part_damage = 6, .flags = { 1, 4 } });
    record_hit(store, { .attacker = RECORDED_MOB, .target = RECORDED_PLAYER, .skill = 2'000'100, .amount = 33, .at = 6, .flags = { 0 } });
    store.recording().record_heal(RECORDED_PLAYER, 0, 2'100'000, 50, false, 7);
    store.recording().record_player_hit(RECORDED_MOB, RECORDED_PLAYER, 2'000'200, 12, 8);
    // Taking the numbers empties the queue, and they come out in the order the events were sent.
    // The hit made while the setting was off is not among them.
    auto numbers = store.damage_numbers().take_damage_numbers();
    ASSERT_EQ(numbers.size(), 4u);
    EXPECT_EQ(numbers[0], (DamageHit { .at = 5, .damage = 16, .skill = 11'020'000, .hits = 3, .target = RECORDED_MOB, .crit = true, .perfect = true }));
    // Damage to the local player is queued too, marked as incoming and with the player as target.
    // Flag 0 becomes the back mark.
    EXPECT_EQ(numbers[1], (DamageHit { .at = 6, .damage = 33, .skill = 2'000'100, .hits = 1, .target = RECORDED_PLAYER, .back = true, .incoming = true }));
    // The heal keeps target 0 as it was given. The skill code 2'100'000 lies in the band that
    // marks an item.
    EXPECT_EQ(numbers[2], (DamageHit { .at = 7, .damage = 50, .skill = 2'100'000, .hits = 1, .target = 0, .heal = true, .item = true }));
    // record_player_hit takes no flags, and its number is marked as both over time and incoming.
    EXPECT_EQ(numbers[3], (DamageHit { .at = 8, .damage = 12, .skill = 2'000'200, .hits = 1, .target = RECORDED_PLAYER, .dot = true, .incoming = true }));
}

TEST(Recording, damage_numbers_stay_bounded)
{
    DataStorage store;
    store.damage_numbers().set_damage_numbers_on(true);
    // Fills the queue to 512 entries without losing one. The push after the loop finds it full and
    // makes room by dropping the oldest 256, so 256 + 1 = 257 are left, running from 256 to 512.
    for (int i = 0; i < 512; ++i)
        (void)store.damage_numbers().push_damage_number(DamageHit { .at = i });
    (void)store.damage_numbers().push_damage_number(DamageHit { .at = 512 });
    auto numbers = store.damage_numbers().take_damage_numbers();
    ASSERT_EQ(numbers.size(), 257u);
    EXPECT_EQ(numbers.front().at, 256);
    EXPECT_EQ(numbers.back().at, 512);
}

TEST(Recording, counts_misses_only_for_known_attackers)
{
    DataStorage store;
    // The attacker has no row on this target yet, so the event is turned down and false comes
    // back; a miss alone does not open a record.
    EXPECT_FALSE(store.recording().record_target_event(RECORDED_MOB, RECORDED_PLAYER, 11'020'000, 0));
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB });
    // Once the attacker has a row the event is accepted, even for a skill that has not landed a
    // hit. Kind 1 raises the resist counter on a new skill entry, and the hit count stays at 0.
    EXPECT_TRUE(store.recording().record_target_event(RECORDED_MOB, RECORDED_PLAYER, 11'070'000, 1));
    store.read([](StorageState const& s) {
        SkillEntry const& entry = actor_of(s, RECORDED_MOB, RECORDED_PLAYER)->skills.at({ 11'070'000, false });
        EXPECT_EQ(entry.resist, 1u);
        EXPECT_EQ(entry.count, 0u);
    });
}

TEST(Recording, feeds_recaps_and_kill_credits)
{
    DataStorage store;
    // The local player has to be set before the hits, since both trackers are checked for events
    // that involve that player.
    test::StoreSetup(store).local(RECORDED_PLAYER).player(OTHER_PLAYER);
    record_hit(store, { .attacker = RECORDED_PLAYER, .target = RECORDED_MOB, .amount = 10, .at = 1'000 });
    record_hit(store, { .attacker = OTHER_PLAYER, .target = RECORDED_PLAYER, .skill = 12'010'000, .amount = 80, .at = 2'000 });
    // The tracker keeps the time of the hit under the target's id.
    test::core_of(store).with_kda_log([](KdaTracker& kda) { EXPECT_EQ(kda.hits().at(RECORDED_MOB), 1'000); });
    test::core_of(store).with_death_recaps([](DeathRecapStore& recaps) {
        // The recap files the sample under the attacker's id, not the victim's, and holds time,
        // amount and skill in that order.
        EXPECT_EQ(recaps.samples().at(OTHER_PLAYER).front(), (RecapSample { 2'000, 80, 12'010'000 }));
    });
}

}
}
