/*
 * The tests feed rosters, joins and leave messages to the party side of a DataStorage and read
 * back the roster, former members, joiners, generations and clearing effects. Builders write the
 * starting state directly, while our_party goes through a real roster, which also fills the own
 * party id and marks the local player as named. Where time matters, a ScopedReplayTime pins the
 * clock before the call. A log capture or reset listener has to be in place before the call it
 * observes, since both record what happens while they exist. The small readers return sorted
 * copies, so results compare with plain name lists.
 */
#include "base/clock.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/names/names_write.h"
#include "combat/store/party/party_write.h"
#include "support/log_capture.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ky::combat {
namespace {

using logging::Level;
using test::LogCapture;
using test::StoreSetup;

// Pinned clock value in milliseconds. With the clock fixed, stored times such as party_joined_ms
// and party_cleared_ms can be compared for equality instead of within a tolerance.
constexpr std::int64_t PARTY_NOW = 1'700'000'000'000;
constexpr std::uint32_t OUR_PARTY = 41;
constexpr std::uint32_t OTHER_PARTY = 42;
constexpr EntityId PARTY_LOCAL = 1'001;
constexpr EntityId GALE = 1'002;
constexpr EntityId PARTY_MOB = 7'001;

// Builds the name and entry pair that the roster calls take. Tests that need just the entry, as
// party_join does, use its second part.
RosterMember member(std::string name, std::uint8_t slot, std::int64_t combat_power = 0)
{
    // Fields not set here keep the defaults of RosterEntry; a test that depends on the class sets
    // class_index afterwards.
    RosterEntry entry;
    entry.party_slot = slot;
    entry.combat_power = combat_power;
    return { std::move(name), entry };
}

// Works on maps and on sets of names. The sort takes the container's iteration order out of the
// result, so expected lists in this document are written in alphabetical order.
template<typename Map>
std::vector<std::string> sorted_keys(Map const& map)
{
    std::vector<std::string> keys;
    for (auto const& item : map) {
        // A std::string has no member named first, so for a set the requires expression is false
        // and the branch that uses it is discarded at compile time.
        if constexpr (requires { item.first; })
            keys.push_back(item.first);
        else
            keys.push_back(item);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

using Names = std::vector<std::string>;

// The names are copied inside the read callback, so the result stays usable after the read has
// ended and the store has changed.
Names roster_names(DataStorage const& store)
{
    return store.read([](StorageState const& s) { return sorted_keys(s.party.roster); });
}

// Names that have gone out of the roster, whether a complete roster omitted them, a join took
// their slot or the party was cleared.
Names former_names(DataStorage const& store)
{
    return store.read([](StorageState const& s) { return sorted_keys(s.party.former_roster); });
}

// Names that came in by party_join and that no complete roster has listed since. They are in the
// roster as well, so a joiner shows up in both lists.
Names joiner_names(DataStorage const& store)
{
    return store.read([](StorageState const& s) { return sorted_keys(s.party.roster_joiners); });
}

// Tests compare this number before and after a call. A roster moves it by one when the set of
// names changes, however many names are new; a join moves it by one even for a name already known.
std::uint64_t party_generation(DataStorage const& store)
{
    return store.read([](StorageState const& s) { return s.party.party_generation; });
}

// Tells a join from a roster: an accepted join adds one, while the roster that forms the party
// leaves the count at 0.
std::uint64_t combat_resets(DataStorage const& store)
{
    return store.read([](StorageState const& s) { return s.targets.combat_resets; });
}

// A party the local player "Alda" is in: Alda in slot 1, Bren in slot 2.
void our_party(DataStorage& store)
{
    // The local name has to be known before the roster arrives, because the roster is compared
    // with it to decide whether the local player is in the party. Without that match, later joins
    // would be ignored.
    StoreSetup(store).local(PARTY_LOCAL).local_name("Alda");
    // Applying a real roster leaves the party generation at 1, unlike members put in by the
    // builder, which leave it at 0. Tests therefore take their own starting value after this call.
    store.party().apply_party_roster(OUR_PARTY, { member("Alda", 1), member("Bren", 2) }, true);
}

// A roster is foreign when it is complete, our own party id is known and differs, the local name
// is not blank, and no member has that name. An empty list meets the last test trivially. If one
// of the others fails, the roster has to be treated as possibly ours.
TEST(Party, roster_of_another_party_is_foreign_only_when_every_test_holds)
{
    struct Case {
        char const* name;
        std::optional<std::string> local_name;
        std::optional<std::uint32_t> own_party;
        std::uint32_t party;
        std::vector<RosterMember> members;
        bool complete;
        bool foreign;
    };
    // The first two rows are foreign; each later row breaks one condition. In the row with blanks,
    // " Alda\t" and "Alda " both trim to "Alda", so the local player counts as present.
    Case const cases[] = {
        { "another party without the local player", "Alda", OUR_PARTY, OTHER_PARTY, { member("Gale", 1) }, true, true },
        { "no members at all", "Alda", OUR_PARTY, OTHER_PARTY, {}, true, true },
        { "the local player among the members", "Alda", OUR_PARTY, OTHER_PARTY, { member("Gale", 1), member("Alda", 2) }, true, false },
        { "the local name with blanks matches", " Alda\t", OUR_PARTY, OTHER_PARTY, { member("Alda ", 1) }, true, false },
        { "incomplete", "Alda", OUR_PARTY, OTHER_PARTY, { member("Gale", 1) }, false, false },
        { "our own party id", "Alda", OUR_PARTY, OUR_PARTY, { member("Gale", 1) }, true, false },
        { "no own party yet", "Alda", std::nullopt, OTHER_PARTY, { member("Gale", 1) }, true, false },
        { "no local name", std::nullopt, OUR_PARTY, OTHER_PARTY, { member("Gale", 1) }, true, false },
        { "a local name of blanks", "  ", OUR_PARTY, OTHER_PARTY, { member("Gale", 1) }, true, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        test::StoreSetup(store).local_name(c.local_name).own_party(c.own_party);
        EXPECT_EQ(store.party().roster_is_foreign(c.party, c.members, c.complete), c.foreign);
    }
}

// A positive dungeon id is stored as the roster's dungeon in each row, while the current dungeon
// follows the map. With map 300'200 and dungeon 300'100 the roster dungeon becomes 300'100 but the
// current one becomes 0; with map 650'000 the map's own id is taken. Ids of 0 or below leave both
// values alone.
TEST(Party, roster_dungeon_moves_the_current_dungeon_only_by_the_map)
{
    struct Case {
        char const* name;
        std::optional<std::int32_t> map;
        std::int32_t dungeon;
        std::int32_t roster_dungeon;
        std::int32_t current_dungeon;
    };
    // The current dungeon starts at 12.
    Case const cases[] = {
        { "no map: the current dungeon stays", std::nullopt, 300'100, 300'100, 12 },
        { "the map is the announced dungeon", 300'100, 300'100, 300'100, 300'100 },
        { "another map", 300'200, 300'100, 300'100, 0 },
        { "a dungeon map of the instance range", 650'000, 300'100, 300'100, 650'000 },
        { "dungeon 0 changes nothing", 300'100, 0, 5, 12 },
        { "a negative dungeon changes nothing", 300'100, -300'100, 5, 12 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        // The starting values 12 and 5 differ from the dungeon ids passed in, so a value left
        // alone can be told from one that was written.
        test::StoreSetup(store).map(c.map).dungeon(12).roster_dungeon(5);
        store.party().set_roster_dungeon(c.dungeon);
        store.read([&](StorageState const& s) {
            EXPECT_EQ(s.zones.roster_dungeon_id, c.roster_dungeon);
            EXPECT_EQ(s.zones.current_dungeon_id, c.current_dungeon);
        });
    }
}

// A complete roster that names the local player sets the own party id and the join time, and lifts
// the block on a recent party, all in one call.
TEST(Party, first_roster_naming_the_local_player_forms_the_party)
{
    ky::ScopedReplayTime now(PARTY_NOW);
    DataStorage store;
    // The blanks check that the local name is trimmed before it is compared with the roster. The
    // block is set first so that finding it false later proves the roster lifted it.
    StoreSetup(store).local_name("  Alda ").party_recent_blocked();
    store.party().apply_party_roster(OUR_PARTY, { member("Alda", 1, 1'500), member("Bren", 2, 2'500) }, true);
    EXPECT_EQ(roster_names(store), (Names { "Alda", "Bren" }));
    store.read([](StorageState const& s) {
        EXPECT_TRUE(s.party.local_in_roster);
        EXPECT_EQ(s.party.own_party_id, OUR_PARTY);
        EXPECT_EQ(s.party.party_joined_ms, PARTY_NOW);
        EXPECT_FALSE(s.party.party_recent_blocked);
        EXPECT_EQ(s.party.roster.at("Bren").combat_power, 2'500);
        EXPECT_TRUE(s.party.roster_joiners.empty());
    });
    // Two names are new, but they arrive in one roster, so each generation moves by one and not by
    // two.
    EXPECT_EQ(party_generation(store), 1u);
    EXPECT_EQ(test::names_generation(store), 1u);
    EXPECT_TRUE(store.party().party_joined_recently());
    // A roster is no join: the meter's reset count stays.
    EXPECT_EQ(combat_resets(store), 0u);
}

// An empty list is no statement about the party, complete or not. If it were applied as a complete
// roster, everybody would be moved to the former members.
TEST(Party, roster_without_members_changes_nothing)
{
    DataStorage store;
    our_party(store);
    // Both generations are already above 0 after our_party, so the test keeps their values and
    // compares with those.
    std::uint64_t names = test::names_generation(store);
    std::uint64_t party = party_generation(store);
    store.party().apply_party_roster(OTHER_PARTY, {}, true);
    store.party().apply_party_roster(OTHER_PARTY, {}, false);
    EXPECT_EQ(roster_names(store), (Names { "Alda", "Bren" }));
    EXPECT_EQ(test::names_generation(store), names);
    EXPECT_EQ(party_generation(store), party);
}

// An incomplete roster is merged: it adds names and refreshes entries but removes nobody, which is
// why the former members stay empty. Two new names still give a step of 1, and a list of known
// names gives 0 even when their figures change.
TEST(Party, incomplete_roster_adds_and_moves_the_generation_once_for_new_names)
{
    struct Case {
        char const* name;
        std::vector<RosterMember> members;
        Names roster;
        std::uint64_t generation_step;
    };
    Case const cases[] = {
        { "two new names", { member("Cato", 3), member("Dara", 4) }, { "Alda", "Bren", "Cato", "Dara" }, 1 },
        { "known names only", { member("Bren", 2, 9'000), member("Alda", 1) }, { "Alda", "Bren" }, 0 },
        { "a known and a new name", { member("Bren", 2), member("Cato", 3) }, { "Alda", "Bren", "Cato" }, 1 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        our_party(store);
        std::uint64_t before = party_generation(store);
        store.party().apply_party_roster(OUR_PARTY, c.members, false);
        EXPECT_EQ(roster_names(store), c.roster);
        EXPECT_EQ(party_generation(store), before + c.generation_step);
        EXPECT_TRUE(former_names(store).empty());
    }
    // Entries of known names are refreshed.
    DataStorage store;
    our_party(store);
    // Bren came in with a combat power of 0, so reading 9'000 shows that the entry was replaced
    // although the name was known.
    store.party().apply_party_roster(OUR_PARTY, { member("Bren", 2, 9'000) }, false);
    store.read([](StorageState const& s) { EXPECT_EQ(s.party.roster.at("Bren").combat_power, 9'000); });
}

// A joiner missing from a complete roster is kept while the other names equal the listed ones and
// no listed member has its slot. With Alda and Bren listed in slots 1 and 2, Cato stays in slot 3;
// with Bren listed in slot 3, Cato moves to the former members. Once a roster lists Cato, he is an
// ordinary member and the name set is unchanged, so the generation stays.
TEST(Party, complete_roster_keeps_joiners_only_while_it_matches_and_their_slot_is_free)
{
    struct Case {
        char const* name;
        std::vector<RosterMember> members;
        Names roster;
        Names joiners;
        Names former;
        std::uint64_t generation_step;
    };
    // Alda (1) and Bren (2) from a roster, Cato (3) from a join.
    Case const cases[] = {
        { "the same roster keeps the joiner", { member("Alda", 1), member("Bren", 2) }, { "Alda", "Bren", "Cato" }, { "Cato" }, {}, 0 },
        { "a member now holds the joiner's slot", { member("Alda", 1), member("Bren", 3) }, { "Alda", "Bren" }, {}, { "Cato" }, 1 },
        { "a roster that confirms the joiner", { member("Alda", 1), member("Bren", 2), member("Cato", 3) }, { "Alda", "Bren", "Cato" }, {}, {},
            0 },
        { "another roster drops the joiner", { member("Alda", 1), member("Dara", 2) }, { "Alda", "Dara" }, {}, { "Bren", "Cato" }, 1 },
        { "a roster with one more member drops the joiner", { member("Alda", 1), member("Bren", 2), member("Dara", 4) },
            { "Alda", "Bren", "Dara" }, {}, { "Cato" }, 1 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        our_party(store);
        // Cato has to come through party_join; as a roster member he would not be recorded as a
        // joiner, and the assertion below guards that start.
        store.party().party_join("Cato", member("Cato", 3).second);
        ASSERT_EQ(joiner_names(store), (Names { "Cato" }));
        // Taken after the join, because the join itself moves the generation.
        std::uint64_t before = party_generation(store);
        store.party().apply_party_roster(OUR_PARTY, c.members, true);
        EXPECT_EQ(roster_names(store), c.roster);
        EXPECT_EQ(joiner_names(store), c.joiners);
        EXPECT_EQ(former_names(store), c.former);
        EXPECT_EQ(party_generation(store), before + c.generation_step);
    }
}

// A slot holds one member, so a join moves the previous holder to the former members. This holds
// for the local player too: Bren joining in slot 1 pushes Alda out and leaves Bren as the sole
// member. A name already in the roster is refreshed and does not become a joiner.
TEST(Party, party_join_takes_the_slot_from_whoever_held_it)
{
    struct Case {
        char const* name;
        RosterMember joiner;
        Names roster;
        Names joiners;
        Names former;
    };
    // Alda (1) and Bren (2) from a roster.
    Case const cases[] = {
        { "a new member in a free slot", member("Cato", 3), { "Alda", "Bren", "Cato" }, { "Cato" }, {} },
        { "a new member in a held slot", member("Cato", 2), { "Alda", "Cato" }, { "Cato" }, { "Bren" } },
        { "a known name is refreshed, not a joiner", member("Bren", 2, 7'000), { "Alda", "Bren" }, {}, {} },
        { "a known name in another's slot", member("Bren", 1), { "Bren" }, {}, { "Alda" } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ky::ScopedReplayTime now(PARTY_NOW);
        DataStorage store;
        our_party(store);
        // Set after our_party, because the roster that forms the party lifts this block. The check
        // on party_joined_recently below then covers a join that starts with the block in place.
        StoreSetup(store).party_recent_blocked();
        std::uint64_t names = test::names_generation(store);
        std::uint64_t party = party_generation(store);
        // Capturing begins after the setup, so the exact comparison of Info messages sees the
        // join's line alone.
        LogCapture log;
        store.party().party_join(c.joiner.first, c.joiner.second);
        EXPECT_EQ(roster_names(store), c.roster);
        EXPECT_EQ(joiner_names(store), c.joiners);
        EXPECT_EQ(former_names(store), c.former);
        // The generations and the reset count move once in each row, also where the join refreshes
        // a known name and the roster keeps the same names.
        EXPECT_EQ(test::names_generation(store), names + 1);
        EXPECT_EQ(party_generation(store), party + 1);
        EXPECT_EQ(combat_resets(store), 1u);
        EXPECT_TRUE(store.party().party_joined_recently());
        EXPECT_EQ(log.messages(Level::Info), (Names { "Party join: " + c.joiner.first + " in slot " + std::to_string(c.joiner.second.party_slot) }));
        store.read([&](StorageState const& s) { EXPECT_EQ(s.party.roster.at(c.joiner.first), c.joiner.second); });
    }
}

// A join needs both a roster with members and the mark that a roster named the local player.
// Either one alone is not enough, and the ignored join leaves state, generations and log
// untouched.
TEST(Party, party_join_is_ignored_until_a_roster_named_the_local_player)
{
    struct Case {
        char const* name;
        bool roster;
        bool local_in_roster;
    };
    Case const cases[] = {
        { "no roster", false, false },
        { "no roster, local player seen", false, true },
        { "a roster that never named the local player", true, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        if (c.roster)
            StoreSetup(store).party_member("Bren", member("Bren", 2).second);
        // Bren and the mark are written by the builder, without applying a roster, so the
        // generations start at 0. Cato asks for Bren's slot 2, so a join let through by mistake
        // would show as Bren missing.
        test::StoreSetup(store).local_in_roster(c.local_in_roster);
        LogCapture log;
        store.party().party_join("Cato", member("Cato", 2).second);
        EXPECT_EQ(roster_names(store), c.roster ? Names { "Bren" } : Names {});
        EXPECT_TRUE(joiner_names(store).empty());
        EXPECT_EQ(party_generation(store), 0u);
        EXPECT_EQ(test::names_generation(store), 0u);
        EXPECT_EQ(combat_resets(store), 0u);
        EXPECT_TRUE(log.lines().empty());
    }
}

// Records every call of the reset listener with what the store held then.
struct ListenerProbe {
    int calls { 0 };
    Names roster_seen;
    bool target_seen { false };
};

// The listener keeps references to the store and the probe, so both have to live until the last
// call that can run it. It reads and writes the store, which would deadlock if a caller still held
// the lock.
void listen(DataStorage& store, ListenerProbe& probe)
{
    store.set_reset_listener([&store, &probe] {
        probe.calls += 1;
        // Both locks are free while the listener runs: taking them here must not wait.
        probe.roster_seen = roster_names(store);
        // Shows whether the fight was still in the store when the listener ran; after the call the
        // same records are gone.
        probe.target_seen = store.read([](StorageState const& s) { return s.targets.records.contains(PARTY_MOB); });
        test::write_state(store, [](StorageState&) {});
    });
}

// A complete roster ends the party in two ways: it shrinks the party to one member, or it omits
// the local player whom an earlier roster had named. Without that earlier naming, his absence
// proves nothing and the roster is applied normally. The clearing runs the listener first, so that
// it can still use the old rows.
TEST(Party, roster_that_ends_the_party_clears_it_outside_the_lock)
{
    struct Case {
        char const* name;
        bool earlier_roster_named_local;
        std::vector<RosterMember> members;
        bool complete;
        bool ends;
    };
    // Alda, Bren and Cato in the roster.
    Case const cases[] = {
        { "one member left", true, { member("Bren", 2) }, true, true },
        { "the local player left out", true, { member("Bren", 2), member("Cato", 3) }, true, true },
        { "the local player left out, never named", false, { member("Bren", 2), member("Cato", 3) }, true, false },
        { "an incomplete roster of one", true, { member("Bren", 2) }, false, false },
        { "the local player still in", true, { member("Alda", 1), member("Cato", 3) }, true, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ky::ScopedReplayTime now(PARTY_NOW);
        DataStorage store;
        StoreSetup(store).local(PARTY_LOCAL).local_name("Alda").target(PARTY_MOB).party_member("Alda").party_member("Bren").party_member("Cato");
        // Members added by the builder do not tell whether a roster named the local player, so the
        // mark is set separately for each row.
        test::StoreSetup(store).local_in_roster(c.earlier_roster_named_local);
        ListenerProbe probe;
        listen(store, probe);
        LogCapture log;
        // Gives the roster dungeon a value other than 0, so that the 0 expected after the clearing
        // shows it was reset.
        store.party().set_roster_dungeon(300'100);
        store.party().apply_party_roster(OUR_PARTY, c.members, c.complete);
        // Rows that do not end the party check just the listener and the Info log; how such
        // rosters change the names is covered by the tests on complete and incomplete rosters.
        if (!c.ends) {
            EXPECT_EQ(probe.calls, 0);
            EXPECT_TRUE(log.messages(Level::Info).empty());
            continue;
        }
        EXPECT_EQ(log.messages(Level::Info), (Names { "Party ended (3 -> " + std::to_string(c.members.size()) + " members) — clearing party rows" }));
        // The listener saw the party and the fight as they were, then both were cleared.
        EXPECT_EQ(probe.calls, 1);
        EXPECT_EQ(probe.roster_seen, (Names { "Alda", "Bren", "Cato" }));
        EXPECT_TRUE(probe.target_seen);
        EXPECT_TRUE(roster_names(store).empty());
        // The clearing moves the whole old roster to the former members, including those the final
        // roster still listed. That roster's own members are not applied, so the current roster is
        // empty.
        EXPECT_EQ(former_names(store), (Names { "Alda", "Bren", "Cato" }));
        // The time stored here is what party_left measures its 10 seconds from, so a leave message
        // that follows this ending is not handled twice.
        store.read([](StorageState const& s) {
            EXPECT_TRUE(s.targets.records.empty());
            EXPECT_EQ(s.zones.roster_dungeon_id, 0);
            EXPECT_EQ(s.party.party_cleared_ms, PARTY_NOW);
            EXPECT_FALSE(s.party.local_in_roster);
        });
    }
}

// One member before and one after is no shrinking, and no earlier roster named Alda, so neither
// way of ending applies. The complete roster replaces Bren with Cato.
TEST(Party, roster_that_does_not_end_a_small_party_is_applied)
{
    DataStorage store;
    StoreSetup(store).local_name("Alda").party_member("Bren");
    ListenerProbe probe;
    listen(store, probe);
    store.party().apply_party_roster(OUR_PARTY, { member("Cato", 3) }, true);
    EXPECT_EQ(probe.calls, 0);
    EXPECT_EQ(roster_names(store), (Names { "Cato" }));
    EXPECT_EQ(former_names(store), (Names { "Bren" }));
}

// With no roster, the actors on the targets decide. Another player, a summon owned by another
// player, or an actor with a nickname is enough to clear; the local player, its own summon and an
// unnamed NPC are not.
TEST(Party, party_left_clears_when_a_party_or_another_player_is_known)
{
    struct Case {
        char const* name;
        bool roster;
        // Actors on the one target: a player, a summon of that player, the
        // local player, the local player's summon, a named or plain NPC.
        std::vector<EntityId> actors;
        bool clears;
    };
    constexpr EntityId GALE_SUMMON = 9'001;
    constexpr EntityId LOCAL_SUMMON = 9'002;
    constexpr EntityId NAMED_NPC = 7'002;
    constexpr EntityId PLAIN_NPC = 7'003;
    Case const cases[] = {
        { "a roster", true, {}, true },
        { "another player on the meter", false, { PARTY_LOCAL, GALE }, true },
        { "another player's summon", false, { GALE_SUMMON }, true },
        { "an actor with a nickname", false, { NAMED_NPC }, true },
        { "only the local player, its summon and an NPC", false, { PARTY_LOCAL, LOCAL_SUMMON, PLAIN_NPC }, false },
        { "nobody", false, {}, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ky::ScopedReplayTime now(PARTY_NOW);
        DataStorage store;
        StoreSetup setup(store);
        // Each row knows the same players, owners and names. In the last row Gale is known but on
        // no target, and nothing is cleared, so knowing a player is not enough.
        setup.local(PARTY_LOCAL).player(PARTY_LOCAL).player(GALE).owner(GALE_SUMMON, GALE).owner(LOCAL_SUMMON, PARTY_LOCAL).name(NAMED_NPC, "Keeper");
        if (c.roster)
            setup.party_member("Bren");
        for (EntityId actor : c.actors)
            setup.actor_entry(PARTY_MOB, ActorEntry { .actor = actor });
        ListenerProbe probe;
        listen(store, probe);
        LogCapture log;
        store.party().party_left();
        if (c.clears) {
            // Just the first Info message is compared here, so what else a clearing logs does not
            // affect this test.
            EXPECT_EQ(log.messages(Level::Info).front(), "Party left — clearing party rows");
            EXPECT_EQ(probe.calls, 1);
            EXPECT_TRUE(roster_names(store).empty());
        } else {
            EXPECT_EQ(log.messages(Level::Info), (Names { "Party left, but no party and nobody else on the meter: nothing to clear" }));
            EXPECT_EQ(probe.calls, 0);
        }
    }
}

// The limit is exclusive: 9'999 ms after a clearing the message is dropped, at 10'000 ms it is
// handled. A clearing time ahead of the clock gives a negative distance, which is below the limit
// and so also ignored.
TEST(Party, party_left_within_10_s_of_a_clearing_is_ignored)
{
    struct Case {
        char const* name;
        std::int64_t since_clearing;
        bool ignored;
    };
    Case const cases[] = {
        { "9,999 ms", 9'999, true },
        { "10,000 ms", 10'000, false },
        { "a clearing in the future", -1, true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ky::ScopedReplayTime now(PARTY_NOW);
        DataStorage store;
        StoreSetup(store).party_member("Bren");
        // For the row with -1 this stores PARTY_NOW + 1, one millisecond ahead of the pinned
        // clock.
        test::StoreSetup(store).party_cleared(PARTY_NOW - c.since_clearing);
        LogCapture log;
        store.party().party_left();
        // A leave that is handled logs something whether or not it clears, so an empty log means
        // it was ignored.
        EXPECT_EQ(log.lines().empty(), c.ignored);
    }
}

// Here the clearing time comes from a real party_left and not from the builder, so the test covers
// both writing and reading it.
TEST(Party, second_party_left_after_a_clearing_is_ignored)
{
    DataStorage store;
    ListenerProbe probe;
    listen(store, probe);
    StoreSetup(store).party_member("Bren");
    {
        // Each pinned clock lives in its own block, so the second call runs at a time of its own,
        // 9'999 ms after the first.
        ky::ScopedReplayTime now(PARTY_NOW);
        store.party().party_left();
    }
    // Without a new member there would be nothing to clear, and the second call would leave the
    // listener count at 1 for the wrong reason.
    StoreSetup(store).party_member("Cato");
    {
        ky::ScopedReplayTime now(PARTY_NOW + 9'999);
        store.party().party_left();
    }
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(roster_names(store), (Names { "Cato" }));
    // A party never cleared before is not held back, even at a clock near 0.
    DataStorage fresh;
    StoreSetup(fresh).party_member("Bren");
    // At 5'000 ms an unset clearing time of 0 would look like a clearing 5 seconds ago. The
    // clearing expected below shows that the unset state is told apart.
    ky::ScopedReplayTime early(5'000);
    LogCapture log;
    fresh.party().party_left();
    EXPECT_EQ(log.messages(Level::Info), (Names { "Party left — clearing party rows" }));
}

// Gale is on the target with class 5 but without a nickname. The roster has one member of class 5,
// so applying it ties the name to that actor without a separate call.
TEST(Party, applied_roster_runs_the_roster_name_inference)
{
    DataStorage store;
    StoreSetup(store).local_name("Alda").player(GALE).class_of(GALE, 5).target(PARTY_MOB).actor_entry(PARTY_MOB, ActorEntry { .actor = GALE });
    RosterMember gale = member("Gale", 2);
    gale.second.class_index = 5;
    RosterMember alda = member("Alda", 1);
    // Alda's class differs from 5, which leaves Gale as the one roster name that fits the actor.
    alda.second.class_index = 0;
    store.party().apply_party_roster(OUR_PARTY, { alda, gale }, true);
    EXPECT_EQ(store.names().nickname_of(GALE), std::optional<std::string>("Gale"));
}

// A name in both lists takes its profile from the present roster, so Alda has level 45 and not 40.
// Bren is a former member alone and still gets a profile.
TEST(Party, party_profiles_merge_former_members_under_the_present_ones)
{
    DataStorage store;
    RosterEntry present;
    present.combat_power = 3'000;
    // The top bit is set, so the value does not fit a signed 64-bit integer as a positive number.
    // The profile holds the same bits as -281'474'976'710'655.
    present.account_id = 0xFFFF'0000'0000'0001;
    present.level = 45;
    present.gear_score = 880;
    present.server = 1'003;
    RosterEntry former = present;
    former.level = 40;
    StoreSetup(store).party_member("Alda", present);
    test::StoreSetup(store).former_member("Alda", former).former_member("Bren", former);
    HashMap<std::string, PartyProfile> profiles = store.party().party_profiles();
    ASSERT_EQ(sorted_keys(profiles), (Names { "Alda", "Bren" }));
    EXPECT_EQ(profiles.at("Alda"), (PartyProfile { 3'000, static_cast<std::int64_t>(0xFFFF'0000'0000'0001), 45, 880, 1'003 }));
    EXPECT_EQ(profiles.at("Bren").level, 40);
}

}
}
