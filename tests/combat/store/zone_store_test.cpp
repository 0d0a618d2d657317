/*
 * Drives a DataStorage through zone changes, party clearings, map loads, run states and name
 * resets, then reads its state back to check what went and what stayed. Time comes from a replay
 * clock that the helpers set around a single call, so a rule counted in milliseconds can be tried
 * right at its limit. A shared helper fills the store with a fight first, so that an empty
 * container afterwards proves it was cleared. The reset listener and the log lines are checked
 * along with the state.
 */
#include "base/clock.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/kda/kda_write.h"
#include "combat/store/names/names_write.h"
#include "combat/store/party/party_write.h"
#include "combat/store/recording/recording_write.h"
#include "combat/store/stagger/stagger_write.h"
#include "combat/store/targets/targets_read.h"
#include "combat/store/zones/zones_write.h"
#include "support/log_capture.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ky::combat {
namespace {

constexpr EntityId ZONE_ALDA = 1'001; // the local player
constexpr EntityId ZONE_BREN = 1'002; // a party member, named by a player record
constexpr EntityId ZONE_BOSS = 7'001;
constexpr EntityId ZONE_DUMMY = 7'002;
constexpr std::uint32_t ZONE_BOSS_CODE = 2'400'001;
constexpr std::uint32_t ZONE_SLASH = 11'020'000;

// The clock and the event carry the same moment, so the store sees a hit that has just landed. The
// time must not be negative, because the cast to an unsigned value would turn it into a huge one.
void zone_hit_at(DataStorage& store, std::int64_t at, EntityId attacker, EntityId target)
{
    ScopedReplayTime now(static_cast<std::uint64_t>(at));
    store.recording().record_damage(test::damage_event({ .attacker = attacker, .target = target, .skill = ZONE_SLASH, .amount = 100, .at = at }));
}

void zone_reset_at(DataStorage& store, std::int64_t at)
{
    ScopedReplayTime now(static_cast<std::uint64_t>(at));
    store.zones().zone_reset();
}

// Unlike a zone change, this clears even a store without a target. The clock matters for the stamp
// left in party_cleared_ms.
void clear_party_at(DataStorage& store, std::int64_t at)
{
    ScopedReplayTime now(static_cast<std::uint64_t>(at));
    store.party().clear_party();
}

// A fight in progress on the boss, with everything that names its players and
// NPCs, HP values, a kill mark, a heal, a training target and a party.
void fight(DataStorage& store)
{
    // Each entry gives a later check something to lose or to keep. The dummy is never hit, so it
    // stays out of the target totals and its HP mark can be followed by itself.
    test::StoreSetup(store)
        .local(ZONE_ALDA)
        .local_name("Alda")
        .name(ZONE_ALDA, "Alda")
        .player(ZONE_ALDA)
        .class_of(ZONE_ALDA, 3)
        .registered_player(ZONE_BREN)
        .name(ZONE_BREN, "Bren")
        .player(ZONE_BREN)
        .class_of(ZONE_BREN, 5)
        .tag(ZONE_BREN, { 4 })
        .mob(ZONE_BOSS, ZONE_BOSS_CODE)
        .boss(ZONE_BOSS)
        .dummy(ZONE_DUMMY)
        .max_hp(ZONE_BOSS, 1'000)
        .hp(ZONE_BOSS, 1)
        .hp_restored(ZONE_DUMMY)
        .killed(ZONE_BOSS)
        .party_member("Bren", RosterEntry { .party_slot = 2 });
    // The last of these hits, at 1,200, is the one a zone change counts from: at 10,000 the quiet
    // has lasted 8,800 ms, well past the 1,500 needed.
    zone_hit_at(store, 1'000, ZONE_ALDA, ZONE_BOSS);
    zone_hit_at(store, 1'200, ZONE_BREN, ZONE_BOSS);
    {
        ScopedReplayTime now(1'100);
        // The full gauge opens the run, and the hit after it waits for the next reading. No lower
        // reading follows here, so the hit is still pending when a clearing comes.
        store.stagger().stagger_gauge(ZONE_BOSS, 100, 100, 2);
        store.stagger().record_stagger_hit(ZONE_BOSS, ZONE_ALDA, ZONE_SLASH, false);
    }
    store.recording().record_heal(ZONE_BREN, ZONE_ALDA, ZONE_SLASH, 50, false, 1'300);
    test::StoreSetup(store).hp_at_one(ZONE_BOSS);
}

// The ways to clear share one body of checks, and the table holds just what differs. The last row
// is a step of the user's own reset: it stays silent and counts as no reset.
TEST(ZoneStore, each_clearing_empties_the_fight_and_keeps_its_own_set)
{
    struct Case {
        char const* name;
        std::function<void(DataStorage&)> clear;
        bool forgets_entities; // classes, players and tags
        bool keeps_hp_restored;
        bool ends_party;
        int listener_calls;
        bool counts_store_reset;
        // Expected rise of combat_resets in the target state, a counter apart from store_resets.
        std::uint64_t resets_added;
    };
    Case const cases[] = {
        { "a zone change", [](DataStorage& store) { zone_reset_at(store, 10'000); }, false, false, false, 1, true, 1 },
        { "a party clearing", [](DataStorage& store) { clear_party_at(store, 10'000); }, false, false, true, 1, true, 1 },
        { "the user's fight-data step", [](DataStorage& store) { store.zones().clear_fight_data(); }, true, true, false, 0, false, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        fight(store);
        int calls = 0;
        store.set_reset_listener([&] { ++calls; });
        std::uint64_t const generation = store.generation();
        std::uint64_t const resets = store.targets().meter_keys().combat_resets;

        c.clear(store);

        EXPECT_EQ(calls, c.listener_calls);
        EXPECT_EQ(store.store_resets(), c.counts_store_reset ? 1u : 0u);
        // The generation has to rise in every row, also for the silent step, or a reader that
        // compares generations would go on showing the old fight.
        EXPECT_GT(store.generation(), generation);
        store.read([&](StorageState const& s) {
            EXPECT_TRUE(s.targets.records.empty());
            EXPECT_TRUE(s.targets.heals.empty());
            EXPECT_TRUE(s.targets.player_hit_targets.empty());
            EXPECT_TRUE(s.targets.killed.empty());
            EXPECT_FALSE(s.targets.boss_encounter);
            EXPECT_EQ(s.targets.combat_resets, resets + c.resets_added);
            EXPECT_TRUE(s.hp.hp_max.empty());
            EXPECT_TRUE(s.hp.hp_now.empty());
            EXPECT_TRUE(s.hp.hp_at_one.empty());
            EXPECT_EQ(s.hp.hp_restored.contains(ZONE_DUMMY), c.keeps_hp_restored);
            EXPECT_EQ(s.entities.classes.contains(ZONE_BREN), !c.forgets_entities);
            EXPECT_EQ(s.entities.player_entities.contains(ZONE_BREN), !c.forgets_entities);
            EXPECT_EQ(s.entities.entity_tags.contains(ZONE_BREN), !c.forgets_entities);
            // What identifies players and NPCs stays with every clearing.
            EXPECT_EQ(s.entities.nicknames.at(ZONE_BREN), "Bren");
            EXPECT_TRUE(s.entities.registered_players.contains(ZONE_BREN));
            EXPECT_EQ(s.entities.mob_codes.at(ZONE_BOSS), ZONE_BOSS_CODE);
            EXPECT_TRUE(s.entities.bosses.contains(ZONE_BOSS));
            EXPECT_TRUE(s.entities.dummies.contains(ZONE_DUMMY));
            EXPECT_EQ(s.identity.local_entity, ZONE_ALDA);
            EXPECT_EQ(s.identity.local_name, "Alda");
            EXPECT_EQ(s.party.roster.contains("Bren"), !c.ends_party);
        });
        // The stagger run stays; the pending hit that would have named Alda went.
        {
            // The gauge falls from 100 to 80 after the clearing. With the pending hit still there,
            // the drop would be put down to Alda; actor 0 shows that nobody is credited.
            ScopedReplayTime now(12'000);
            store.stagger().stagger_gauge(ZONE_BOSS, 100, 80, 2);
        }
        std::vector<StaggerWindow> const windows = store.stagger().stagger_windows(0, 20'000);
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows.back().hits.back().actor, 0);
        // The next hit of a known player shows its name at once.
        zone_hit_at(store, 30'000, ZONE_BREN, ZONE_BOSS);
        EXPECT_EQ(store.names().nickname_of(ZONE_BREN), "Bren");
    }
}

// A zone change clears only if a target is recorded, the last hit is at least 1,500 ms old and the
// last reset at least 4,000 ms old. Each limit is tried one millisecond short and exactly met.
TEST(ZoneStore, a_zone_change_resets_only_when_hits_stopped_and_the_last_reset_is_old)
{
    struct Case {
        char const* name;
        std::optional<std::int64_t> previous_reset;
        std::optional<std::int64_t> last_hit;
        std::int64_t now;
        bool resets;
    };
    // In the rows with an earlier reset the last hit is 2,999 and 3,000 ms old, so the age of that
    // reset alone decides. The hit from the future gives a difference of -2,000, which has to
    // count as too recent and not wrap into a large value.
    Case const cases[] = {
        { "1,499 ms after the last hit", std::nullopt, 10'000, 11'499, false },
        { "1,500 ms after the last hit", std::nullopt, 10'000, 11'500, true },
        { "3,999 ms after the previous reset", 20'000, 21'000, 23'999, false },
        { "4,000 ms after the previous reset", 20'000, 21'000, 24'000, true },
        { "no target recorded", std::nullopt, std::nullopt, 10'000, false },
        { "a hit stamped later than now", std::nullopt, 12'000, 10'000, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        if (c.previous_reset) {
            // A hit two seconds earlier gives that reset a target and enough quiet to go through;
            // without it the reset would be refused and the row would prove nothing.
            zone_hit_at(store, *c.previous_reset - 2'000, ZONE_ALDA, ZONE_BOSS);
            zone_reset_at(store, *c.previous_reset);
            ASSERT_EQ(store.store_resets(), 1u);
        }
        if (c.last_hit)
            zone_hit_at(store, *c.last_hit, ZONE_ALDA, ZONE_BOSS);
        int calls = 0;
        // Listener and log capture start only now, which keeps the earlier reset out of both.
        store.set_reset_listener([&] { ++calls; });
        test::LogCapture log;

        zone_reset_at(store, c.now);

        EXPECT_EQ(calls, c.resets ? 1 : 0);
        EXPECT_EQ(store.store_resets(), (c.previous_reset ? 1u : 0u) + (c.resets ? 1u : 0u));
        EXPECT_EQ(store.targets().target_totals().empty(), c.resets || !c.last_hit);
        std::vector<std::string> const expected_lines = c.resets
            ? std::vector<std::string> { "Zone change detected — combat data reset (identity preserved)" }
            : std::vector<std::string> {};
        EXPECT_EQ(log.messages(logging::Level::Info), expected_lines);
    }
}

TEST(ZoneStore, the_start_values_let_the_first_zone_change_through)
{
    // No hit and no zone reset yet: both times are i64::MIN, and the
    // differences saturate instead of overflowing, even at time 0.
    DataStorage store;
    // Puts a target in the store without a hit, so the zone change gets past the check for targets
    // while the time of the last hit keeps its start value.
    test::StoreSetup(store).target(ZONE_BOSS);
    // 0 minus the smallest i64 does not fit an i64. Held at the largest value instead, the
    // difference is above both limits and the reset goes ahead.
    zone_reset_at(store, 0);
    EXPECT_EQ(store.store_resets(), 1u);
    EXPECT_TRUE(store.targets().target_totals().empty());
}

// The listener gets the last look at the fight: it runs on the caller's thread, before the
// clearing and with no lock held, so it may read and write the store that called it.
TEST(ZoneStore, the_listener_sees_the_fight_and_the_store_is_empty_after_it)
{
    struct Case {
        char const* name;
        std::function<void(DataStorage&)> clear;
    };
    Case const cases[] = {
        { "a zone change", [](DataStorage& store) { zone_reset_at(store, 10'000); } },
        { "a party clearing", [](DataStorage& store) { clear_party_at(store, 10'000); } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        fight(store);
        std::size_t targets_seen = 0;
        std::size_t roster_seen = 0;
        std::thread::id thread_seen;
        store.set_reset_listener([&] {
            thread_seen = std::this_thread::get_id();
            // The read lock, the write lock and a side-store mutex are all
            // free: none of them is held around the call.
            targets_seen = store.targets().target_totals().size();
            roster_seen = store.read([](StorageState const& s) { return s.party.roster.size(); });
            // This write also tells the order apart: were the clearing done first, the kill mark
            // set here would outlive it and the last check below would fail.
            test::StoreSetup(store).killed(ZONE_BOSS);
            (void)test::core_of(store).with_kda_log([](KdaTracker& kda) { return kda.seq(); });
        });

        c.clear(store);

        EXPECT_EQ(thread_seen, std::this_thread::get_id());
        EXPECT_EQ(targets_seen, 1u);
        EXPECT_EQ(roster_seen, 1u);
        EXPECT_TRUE(store.targets().target_totals().empty());
        EXPECT_FALSE(store.kda().is_killed(ZONE_BOSS)) << "the clearing comes after the listener";
    }
}

TEST(ZoneStore, the_users_reset_never_calls_the_listener)
{
    DataStorage store;
    fight(store);
    int calls = 0;
    store.set_reset_listener([&] { ++calls; });
    store.names().reset_combat();
    store.zones().clear_fight_data();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(store.targets().target_totals().empty());
}

TEST(ZoneStore, a_listener_that_throws_is_logged_and_the_clearing_goes_on)
{
    DataStorage store;
    fight(store);
    // The exception has to be caught within zone_reset. If it got out, the clearing that follows
    // the listener would be skipped and the old fight would stay.
    store.set_reset_listener([] { throw std::runtime_error("disk full"); });
    test::LogCapture log;
    zone_reset_at(store, 10'000);
    EXPECT_TRUE(store.targets().target_totals().empty());
    EXPECT_EQ(log.messages(logging::Level::Error), (std::vector<std::string> { "reset listener failed: disk full" }));
}

TEST(ZoneStore, clearings_without_a_listener_still_clear)
{
    DataStorage store;
    fight(store);
    store.set_reset_listener({});
    zone_reset_at(store, 10'000);
    EXPECT_TRUE(store.targets().target_totals().empty());
}

// The members of the ended party are merged into the former ones by name, and the newer entry
// wins. Bren is in both, with slots 2 and 5, and ends with 2; Cara, who was only a former member,
// keeps 3.
TEST(ZoneStore, a_party_clearing_moves_the_roster_to_the_former_members)
{
    DataStorage store;
    // Map 700,000 lies one past the last dungeon map, 699,999, so it counts as a dungeon only
    // because the roster names it.
    test::StoreSetup(store).map(700'000).party_member("Bren", RosterEntry { .party_slot = 2 });
    test::StoreSetup(store)
        .former_member("Bren", RosterEntry { .party_slot = 5 })
        .former_member("Cara", RosterEntry { .party_slot = 3 })
        .roster_joiner("Bren")
        .own_party(77)
        .local_in_roster(true)
        .party_generation(4)
        .roster_dungeon(700'000)
        .dungeon(700'000);

    clear_party_at(store, 50'000);

    store.read([](StorageState const& s) {
        EXPECT_TRUE(s.party.roster.empty());
        ASSERT_EQ(s.party.former_roster.size(), 2u);
        EXPECT_EQ(s.party.former_roster.at("Bren").party_slot, 2);
        EXPECT_EQ(s.party.former_roster.at("Cara").party_slot, 3);
        EXPECT_TRUE(s.party.roster_joiners.empty());
        EXPECT_EQ(s.party.party_generation, 5u);
        EXPECT_EQ(s.party.party_cleared_ms, 50'000);
        EXPECT_EQ(s.party.own_party_id, std::nullopt);
        EXPECT_FALSE(s.party.local_in_roster);
        EXPECT_EQ(s.zones.roster_dungeon_id, 0);
        // The map was the roster's dungeon; without the party it names none.
        EXPECT_EQ(s.zones.current_dungeon_id, 0);
        EXPECT_EQ(s.zones.current_map_id, 700'000);
    });
    EXPECT_EQ(store.store_resets(), 1u);
}

TEST(ZoneStore, map_loads_follow_the_dungeon_and_log_each_change)
{
    DataStorage store;
    test::LogCapture log;
    // The repeat of 650,000 and the step from 123 to 124 leave the dungeon as it was, so four
    // loads give two log lines.
    for (std::int32_t map : { 650'000, 650'000, 123, 124 }) {
        store.zones().set_map(map);
        store.read([&](StorageState const& s) { EXPECT_EQ(s.zones.current_map_id, map); });
    }
    EXPECT_EQ(log.messages(logging::Level::Debug), (std::vector<std::string> { "Map 650000: dungeon 0 -> 650000", "Map 123: dungeon 650000 -> 0" }));
    PageGenerations const generations = store.zones().page_generations();
    // Every load raises the zone count, also a load of the same map. The instance count keeps pace
    // because none of these maps is listed as an overworld one; a move between two of those would
    // leave it still.
    EXPECT_EQ(generations.zone, 4u);
    EXPECT_EQ(generations.instance, 4u);
}

TEST(ZoneStore, the_roster_dungeon_counts_only_while_the_party_lasts)
{
    DataStorage store;
    test::StoreSetup(store).roster_dungeon(700'000);
    store.zones().set_map(700'000);
    store.read([](StorageState const& s) { EXPECT_EQ(s.zones.current_dungeon_id, 700'000); });
    // The same map is loaded before and after this call and gives two answers: 700,000 while the
    // roster names it, 0 once that is forgotten.
    clear_party_at(store, 5'000);
    store.zones().set_map(700'000);
    store.read([](StorageState const& s) { EXPECT_EQ(s.zones.current_dungeon_id, 0); });
}

TEST(ZoneStore, a_map_load_clears_the_party_scope_counts_and_tells_the_kill_log)
{
    DataStorage store;
    test::StoreSetup(store).party_scope_count(ZONE_ALDA, 3);
    {
        ScopedReplayTime now(5'000);
        store.zones().set_map(20); // an Abyss map
    }
    store.read([](StorageState const& s) { EXPECT_TRUE(s.identity.party_scope_counts.empty()); });
    test::core_of(store).with_kda_log([](KdaTracker const& kda) {
        ASSERT_EQ(kda.entries().size(), 1u);
        EXPECT_EQ(kda.entries().back().kind, KdaKind::Zone);
        EXPECT_EQ(kda.entries().back().at, 5'000);
        EXPECT_EQ(kda.entries().back().abyss, true);
    });
}

TEST(ZoneStore, dungeon_run_states_log_once_per_change)
{
    DataStorage store;
    test::LogCapture log;
    DungeonState const run { 1'000, 900'000, 650'000, 2 };
    store.zones().set_dungeon_state(run);
    store.zones().set_dungeon_state(run);
    // Only the state number differs, which is enough for a new line. The dungeon was already taken
    // from the first run state, so the line about that does not come again.
    store.zones().set_dungeon_state(DungeonState { 1'000, 900'000, 650'000, 3 });
    // From here on a map is known, and it decides. The run state for 660,000 is still logged and
    // stored, but the current dungeon stays 0.
    store.zones().set_map(123);
    store.zones().set_dungeon_state(DungeonState { 2'000, 900'000, 660'000, 2 });
    EXPECT_EQ(log.messages(logging::Level::Info),
        (std::vector<std::string> {
            "Dungeon state: 650000 state 2 at 1000 (deadline 900000)",
            "Dungeon 650000 from its run state (no map load seen)",
            "Dungeon state: 650000 state 3 at 1000 (deadline 900000)",
            "Dungeon state: 660000 state 2 at 2000 (deadline 900000)",
        }));
    store.read([](StorageState const& s) {
        EXPECT_EQ(s.zones.current_dungeon_id, 0);
        EXPECT_EQ(s.zones.dungeon_run->dungeon_id, 660'000u);
    });
}

// After a combat reset a name stays if its entity is a registered player, or if it is the local
// entity and its name equals the local name once both are trimmed. Either half of the second rule
// alone is not enough.
TEST(ZoneStore, a_combat_reset_keeps_the_names_that_identify_players)
{
    // Cut down to 32 bits this becomes 1,001, the id of Alda. The whole value has to be compared,
    // or an unrelated id would protect her name.
    constexpr std::int64_t PAST_I32 = 4'294'968'297; // 2^32 + 1001
    struct Case {
        char const* name;
        std::optional<std::int64_t> local;
        std::optional<std::string> local_name;
        EntityId entity;
        std::string nickname;
        bool registered;
        bool kept;
    };
    Case const cases[] = {
        { "a registered player", std::nullopt, std::nullopt, ZONE_BREN, "Bren", true, true },
        { "a passer-by", ZONE_ALDA, "Alda", ZONE_BREN, "Bren", false, false },
        { "the local player named as the local name, trimmed", ZONE_ALDA, " Alda", ZONE_ALDA, "Alda ", false, true },
        { "the local player under another name", ZONE_ALDA, "Alda", ZONE_ALDA, "Alba", false, false },
        { "the local player with no local name", ZONE_ALDA, std::nullopt, ZONE_ALDA, "Alda", false, false },
        { "a local id past the i32 range", PAST_I32, "Alda", ZONE_ALDA, "Alda", false, false },
        { "another entity with the local name", ZONE_ALDA, "Alda", ZONE_BREN, "Alda", false, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        test::StoreSetup setup(store);
        setup.name(c.entity, c.nickname);
        if (c.local)
            setup.local(*c.local);
        if (c.local_name)
            setup.local_name(*c.local_name);
        if (c.registered)
            setup.registered_player(c.entity);
        store.names().reset_combat();
        EXPECT_EQ(store.names().nickname_of(c.entity).has_value(), c.kept);
    }
}

TEST(ZoneStore, a_combat_reset_brings_back_names_given_by_hand)
{
    DataStorage store;
    test::StoreSetup(store).name(ZONE_ALDA, "Passer").name(ZONE_BREN, "Bren");
    // A name given by hand is kept apart from the one in use, so the later "Renamed" covers it
    // only until the reset.
    store.names().name_entity_by_hand(ZONE_ALDA, "Alda");
    test::StoreSetup(store).name(ZONE_ALDA, "Renamed").pending_name(ZONE_DUMMY, "Waiting");
    // Read after the setup, so the rise by one belongs to the reset alone: one step for the whole
    // reset, although it drops some names and restores another.
    std::uint64_t const names = store.read([](StorageState const& s) { return s.identity.names_generation; });
    store.names().reset_combat();
    EXPECT_EQ(store.names().nickname_of(ZONE_ALDA), "Alda");
    EXPECT_EQ(store.names().nickname_of(ZONE_BREN), std::nullopt);
    store.read([&](StorageState const& s) {
        EXPECT_TRUE(s.entities.pending_names.empty());
        EXPECT_EQ(s.identity.names_generation, names + 1);
    });
}

}
}
