/*
 * Checks how the store turns a reported death into a kill, an assist or nothing. The first tests
 * call killer_on_your_side() directly, first with the digit rule alone and then with a pairing
 * that lists servers by side. The others go through record_death(), which combines the local
 * player, the party, the profiles and the known servers, and they read the outcome from
 * kda_since() or from the debug log. The last tests follow other players' deaths and abyss points
 * into the same store.
 */
#include "base/clock.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/kda/kda_write.h"
#include "combat/store/kda/kill_sides.h"
#include "combat/store/profiles/profiles_write.h"
#include "combat/store/servers/servers_write.h"
#include "support/log_capture.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace ky::combat {
namespace {

constexpr EntityId KILLS_LOCAL = 1'001;
constexpr EntityId KILLS_VICTIM = 2'001;
constexpr EntityId KILLS_KILLER = 2'002;
constexpr std::uint16_t OWN = 1'003;
constexpr std::int64_t KILLS_DEATH = 1'700'000'000'000;

// A store with a local player on the own server and a known victim player.
void known_world(DataStorage& store)
{
    // The victim's server is left unknown here; a test that needs it adds it.
    test::StoreSetup(store).local(KILLS_LOCAL).local_name("Alda").player(KILLS_VICTIM).name(KILLS_VICTIM, "Gale");
    store.servers().set_own_server(OWN);
}

// Each entry names a server and the side it is on. The first member is the same in every test,
// since only the servers matter here.
Matchup pairing(std::initializer_list<MatchupServer> servers) { return Matchup { { 0x0A, 0x01 }, servers }; }

TEST(Kills, your_side_without_a_pairing)
{
    struct Case {
        char const* name;
        KillSides sides;
        bool expected;
    };
    // The values are: killer in your party, own server, killer's server, victim's server. A server
    // number of 0 means unknown. The digit is the thousands digit, so 1'003 and 1'010 share one
    // and 2'003 does not. A killer of the own server counts unless the victim is also from it; a
    // killer of another server with the own digit counts unless the victim's server has that digit
    // too. An unknown victim does not stand in the way, but an unknown killer does.
    Case const cases[] = {
        { "a party member", { true, 0, 0, std::nullopt }, true },
        { "no own server", { false, 0, OWN, std::nullopt }, false },
        { "own server, victim of a server with the same digit", { false, OWN, OWN, 1'010 }, true },
        { "own server, victim of the own server", { false, OWN, OWN, OWN }, false },
        { "own server, victim unknown", { false, OWN, OWN, std::nullopt }, true },
        { "killer server unknown", { false, OWN, 0, 2'003 }, false },
        { "killer of the own digit, victim of another", { false, OWN, 1'010, 2'003 }, true },
        { "killer of the own digit, victim of its digit", { false, OWN, 1'010, 1'020 }, false },
        { "killer of the own digit, victim unknown", { false, OWN, 1'010, std::nullopt }, true },
        { "killer of another digit", { false, OWN, 2'010, std::nullopt }, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(killer_on_your_side(c.sides, std::nullopt), c.expected);
    }
}

TEST(Kills, your_side_with_a_pairing)
{
    // The own server and 1'010 are on side 1 and 2'003 is on side 2.
    auto const listed = pairing({ { OWN, 1 }, { 1'010, 1 }, { 2'003, 2 } });
    struct Case {
        char const* name;
        KillSides sides;
        std::optional<Matchup> pairing;
        bool expected;
    };
    // A pairing that lists the own server replaces the digit rule: killer 1'020 shares the digit
    // but is not listed, so it does not count. A victim that is not listed or not known is no
    // obstacle. If the own server is missing from the list, the digit rule applies again and the
    // same killer counts. Party membership comes before both.
    Case const cases[] = {
        { "killer on the own side, victim on the other", { false, OWN, 1'010, 2'003 }, listed, true },
        { "victim not listed", { false, OWN, 1'010, 2'050 }, listed, true },
        { "victim unknown", { false, OWN, 1'010, std::nullopt }, listed, true },
        { "victim on the own side", { false, OWN, 1'010, OWN }, listed, false },
        { "killer not listed", { false, OWN, 1'020, 2'003 }, listed, false },
        { "killer on the other side", { false, OWN, 2'003, 1'010 }, listed, false },
        { "a party member", { true, OWN, 2'003, OWN }, listed, true },
        { "own server not listed: the digit rule", { false, OWN, 1'020, 2'003 }, pairing({ { 2'003, 2 } }), true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(killer_on_your_side(c.sides, c.pairing), c.expected);
    }
}

TEST(Kills, the_local_players_kill_is_credited_with_what_is_known_of_the_victim)
{
    DataStorage store;
    known_world(store);
    // The server is remembered under the name with blanks around it and is still found for "Gale",
    // so the victim gets 2'003 although its own record has no server.
    store.servers().remember_server(" Gale ", 2'003, false);
    EXPECT_EQ(store.kda().record_death(KILLS_VICTIM, KILLS_LOCAL, OWN, KILLS_DEATH), KdaKind::Kill);
    auto const log = store.kda().kda_since(0);
    ASSERT_TRUE(log.entries);
    ASSERT_EQ(log.entries->size(), 1u);
    KdaEvent const& kill = log.entries->front();
    EXPECT_EQ(kill.kind, KdaKind::Kill);
    EXPECT_EQ(kill.at, KILLS_DEATH);
    EXPECT_EQ(kill.victim, (KdaVictim { .name = "Gale", .server_id = 2'003 }));
}

TEST(Kills, a_profile_describes_the_victim_and_makes_it_a_player)
{
    DataStorage store;
    test::StoreSetup(store).local(KILLS_LOCAL);
    ActorProfile profile;
    profile.name = "Gale";
    profile.legion = "Dawn";
    profile.level = 45;
    profile.server_id = 2'003;
    profile.abyss_grade = 4;
    profile.class_index = 7;
    // The victim was never added as a player; the merged profile alone is what lets its death
    // count.
    store.profiles().merge_actor_info(KILLS_VICTIM, profile);
    // The killer's server is 0, which does not matter because the local player is the killer.
    EXPECT_EQ(store.kda().record_death(KILLS_VICTIM, KILLS_LOCAL, 0, KILLS_DEATH), KdaKind::Kill);
    auto const log = store.kda().kda_since(0);
    ASSERT_TRUE(log.entries);
    // The class index 7 comes out as the name "chanter"; the other fields are taken over as they
    // are.
    EXPECT_EQ(log.entries->front().victim, (KdaVictim { "Gale", 2'003, "chanter", 45, "Dawn", 4 }));
}

TEST(Kills, an_assist_needs_the_killer_on_your_side)
{
    struct Case {
        char const* name;
        std::uint16_t killer_server;
        std::optional<Matchup> pairing;
        bool in_party;
        std::optional<KdaKind> outcome;
    };
    // Both outcomes of a pairing run against the digit rule: 2'010 has another digit but is listed
    // on the own side, and OWN + 1 has the own digit but is listed on the other.
    Case const cases[] = {
        { "a killer of the own server", OWN, std::nullopt, false, KdaKind::Assist },
        { "a killer of another region", 2'010, std::nullopt, false, std::nullopt },
        { "a killer listed on the own side", 2'010, pairing({ { OWN, 1 }, { 2'010, 1 } }), false, KdaKind::Assist },
        { "a killer listed on the other side", OWN + 1, pairing({ { OWN, 1 }, { OWN + 1, 2 } }), false, std::nullopt },
        { "a party member of any server", 2'010, std::nullopt, true, KdaKind::Assist },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the store and so destroyed after it: the slot outlives the store it is
        // handed to.
        MatchupSlot slot;
        DataStorage store;
        known_world(store);
        if (c.in_party)
            test::StoreSetup(store).party_member("Mira").name(KILLS_KILLER, "Mira");
        if (c.pairing)
            slot.store(*c.pairing);
        test::core_of(store).use_matchup_slot(slot);
        // The hit lies 2'000 ms before the death, well inside the assist window, so the killer's
        // side alone decides the outcome.
        test::core_of(store).with_kda_log([](KdaTracker& kda) { kda.note_hit(KILLS_VICTIM, KILLS_DEATH - 2'000); });
        EXPECT_EQ(store.kda().record_death(KILLS_VICTIM, KILLS_KILLER, c.killer_server, KILLS_DEATH), c.outcome);
    }
}

TEST(Kills, nothing_is_credited_without_a_known_player_victim)
{
    struct Case {
        char const* name;
        std::optional<std::int64_t> local;
        EntityId victim;
    };
    Case const cases[] = {
        { "no local player", std::nullopt, KILLS_VICTIM },
        { "a local id past i32", std::int64_t { 1 } << 40, KILLS_VICTIM },
        { "the local player died", KILLS_LOCAL, KILLS_LOCAL },
        { "a victim not known as a player", KILLS_LOCAL, 7'001 },
    };
    // The killer is KILLS_LOCAL in each case, which would be a kill if the local player and the
    // victim were known.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        known_world(store);
        if (c.local)
            test::StoreSetup(store).local(*c.local);
        else
            test::StoreSetup(store).no_local();
        EXPECT_EQ(store.kda().record_death(c.victim, KILLS_LOCAL, OWN, KILLS_DEATH), std::nullopt);
        // With no entry made the log's number is still 0, so asking since 0 gives no entries.
        EXPECT_FALSE(store.kda().kda_since(0).entries);
    }
}

TEST(Kills, a_hit_victim_not_known_as_a_player_is_logged_and_keeps_the_hit)
{
    DataStorage store;
    known_world(store);
    test::core_of(store).with_kda_log([](KdaTracker& kda) { kda.note_hit(7'001, KILLS_DEATH - 250); });
    test::LogCapture log;
    EXPECT_EQ(store.kda().record_death(7'001, KILLS_KILLER, OWN, KILLS_DEATH), std::nullopt);
    EXPECT_TRUE(log.contains(logging::Level::Debug, "KDA: 7001 died 250 ms after your hit, not known as a player"));
    // The hit is not used up by a death that earned nothing.
    test::core_of(store).with_kda_log([](KdaTracker& kda) { EXPECT_TRUE(kda.hits().contains(7'001)); });
}

TEST(Kills, the_outcome_is_logged)
{
    DataStorage store;
    known_world(store);
    test::LogCapture log;
    (void)store.kda().record_death(KILLS_VICTIM, KILLS_LOCAL, OWN, KILLS_DEATH);
    (void)store.kda().record_death(KILLS_VICTIM + 5, KILLS_KILLER, OWN, KILLS_DEATH);
    // The entity becomes a known player only now. The death before this line was recorded while it
    // was not one.
    test::StoreSetup(store).player(KILLS_VICTIM + 5);
    (void)store.kda().record_death(KILLS_VICTIM + 5, KILLS_KILLER, OWN, KILLS_DEATH);
    EXPECT_TRUE(log.contains(logging::Level::Debug, "KDA: player 2001 died, killer 1001 of 1003 (you): Some(Kill)"));
    // The killer is on your side, but no hit on 2006 was noted, so there is no assist and the
    // outcome reads None.
    EXPECT_TRUE(log.contains(logging::Level::Debug, "KDA: player 2006 died, killer 2002 of 1003 (your side): None"));
}

TEST(Kills, other_deaths_are_tracked_for_players_only)
{
    struct Case {
        char const* name;
        EntityId entity;
        std::size_t deaths;
    };
    Case const cases[] = {
        { "the local player", KILLS_LOCAL, 2 },
        { "a known player", KILLS_VICTIM, 2 },
        { "an unknown entity", 7'001, 0 },
        { "a player with an NPC code", 7'002, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        known_world(store);
        // This entity is both a player and a mob with an NPC code, and the code wins: its deaths
        // are not tracked.
        test::StoreSetup(store).player(7'002).mob(7'002, 2'000'001);
        std::int64_t at = KILLS_DEATH;
        // The values arrive at KILLS_DEATH + 1 to + 5: dead at + 2, the repeated 0 ignored,
        // revived at + 4, dead again at + 5 with no revive.
        for (std::int32_t value : { 5, 0, 0, 7, 0 }) {
            ScopedReplayTime time(static_cast<std::uint64_t>(++at));
            store.kda().track_other_death(c.entity, value);
        }
        auto const deaths = store.kda().deaths_in_window(KILLS_DEATH, KILLS_DEATH + 10);
        ASSERT_EQ(deaths.size(), c.deaths);
        if (c.deaths == 0)
            continue;
        EXPECT_EQ(deaths[0].at, KILLS_DEATH + 2);
        EXPECT_EQ(deaths[0].revived_ms, KILLS_DEATH + 4);
        EXPECT_EQ(deaths[1].at, KILLS_DEATH + 5);
        EXPECT_EQ(deaths[1].revived_ms, std::nullopt);
    }
}

TEST(Kills, abyss_points_reach_the_kill_log)
{
    DataStorage store;
    store.kda().record_kda_counts(100, 5'000, KILLS_DEATH);
    store.kda().record_kda_counts(150, 5'000, KILLS_DEATH + 1);
    // Asking since 1 skips the first report, which was logged as number 1 without an amount, and
    // leaves the gain from 100 to 150.
    auto const log = store.kda().kda_since(1);
    ASSERT_TRUE(log.entries);
    ASSERT_EQ(log.entries->size(), 1u);
    EXPECT_EQ(log.entries->front(), (KdaEvent { .at = KILLS_DEATH + 1, .seq = 2, .kind = KdaKind::Points, .amount = 50, .week = 150, .limit = 5'000 }));
}

}
}
