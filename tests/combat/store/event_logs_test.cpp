/*
 * Checks the bounded event logs of the store and the events that are written to them. Each log
 * counts its pushes, and a reader passes the last number it saw to get only what came later. The
 * loot tests first set up the player, party, mobs and damage and then record, because an event
 * takes its names, credit and map context from the state at that moment. The remaining tests cover
 * loot rolls, market pages, recent lists and the login mark, which follow their own rules on what
 * is kept or replaced.
 */
#include "base/clock.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/events/events_write.h"
#include "combat/store/kda/kda_write.h"
#include "support/log_capture.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace ky::combat {
namespace {

using test::StoreSetup;

// A fixed base time in milliseconds. Tests that check a time pass it in or set it with
// ScopedReplayTime, so their results do not depend on the real clock.
constexpr std::int64_t LOG_T0 = 1'700'000'000'000;
constexpr EntityId YOU = 1001;
constexpr EntityId ALLY = 1002;
constexpr EntityId STRANGER = 1003;
constexpr EntityId MOB = 7001;
constexpr std::uint32_t MOB_CODE = 2'000'123;

// Turns a missing answer into an empty list, so the two look alike here. A caller that needs the
// difference has to check for a value as well.
std::vector<int> values(std::optional<std::vector<int>> const& entries)
{
    return entries.value_or(std::vector<int> {});
}

TEST(EventLog, keeps_the_newest_within_its_bound_and_counts_every_push)
{
    EventLog<int> log(500);
    for (int i = 1; i <= 501; ++i)
        log.push(i);
    EXPECT_EQ(log.entries().size(), 500u);
    // The number counts pushes, not held entries. It goes on to 501 while the log stays at 500,
    // and the entry 1 is the one that was dropped.
    EXPECT_EQ(log.seq(), 501u);
    auto all = log.since(0);
    EXPECT_EQ(all.seq, 501u);
    ASSERT_TRUE(all.entries);
    EXPECT_EQ(all.entries->size(), 500u);
    EXPECT_EQ(all.entries->front(), 2);
    EXPECT_EQ(all.entries->back(), 501);
}

TEST(EventLog, answers_what_came_after_the_number_seen)
{
    // After ten pushes into eight places the log holds 3 to 10 and its number is 10. A reader at 7
    // gets three entries; a reader at 1 has missed the entry 2 for good and gets all that is left.
    EventLog<int> log(8);
    for (int i = 1; i <= 10; ++i)
        log.push(i);
    struct Case {
        char const* name;
        std::uint64_t after;
        std::optional<std::vector<int>> expected;
    };
    // A number above the log's own can only come from an earlier run, so it is answered with
    // everything. The largest value also guards the arithmetic: adding one to it would wrap around
    // to 0.
    Case const cases[] = {
        { "the current number: nothing", 10, std::nullopt },
        { "three behind: the three newest", 7, std::vector { 8, 9, 10 } },
        { "one behind", 9, std::vector { 10 } },
        { "older than anything held: everything held", 1, std::vector { 3, 4, 5, 6, 7, 8, 9, 10 } },
        { "a larger number from before a restart: everything held", 11, std::vector { 3, 4, 5, 6, 7, 8, 9, 10 } },
        { "the largest number", std::numeric_limits<std::uint64_t>::max(), std::vector { 3, 4, 5, 6, 7, 8, 9, 10 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = log.since(c.after);
        EXPECT_EQ(answer.seq, 10u);
        EXPECT_EQ(answer.entries.has_value(), c.expected.has_value());
        EXPECT_EQ(values(answer.entries), values(c.expected));
    }
    EventLog<int> empty(8);
    // An empty log has the number 0, so a reader at 0 is up to date and gets no answer.
    EXPECT_FALSE(empty.since(0).entries);
    // A reader at 5 does get an answer, though an empty one. That way it learns that the log has
    // started over and can take the new number.
    EXPECT_EQ(empty.since(5).entries, std::vector<int> {});
}

// The loot log's entries since the start.
std::vector<LootEvent> loot(DataStorage const& store) { return store.events().loot_events_since(0).entries.value_or(std::vector<LootEvent> {}); }

TEST(LootLogItems, gains_follow_the_last_total_of_each_item)
{
    // One store for all cases, so their order matters: each row builds on the totals that the rows
    // before it left behind.
    DataStorage store;
    struct Case {
        char const* name;
        ItemTotal entry;
        ItemChange change;
        // No value means that the gain is unknown, for want of an earlier total. That differs from
        // 0, which says that nothing was gained.
        std::optional<std::uint64_t> gained;
    };
    // For the first item the totals run 10, 7, 12: unknown, then 0 because a loss is no negative
    // gain, then 12 - 7 = 5. For the second, the removal leaves a total of 0, so the later 3
    // counts as a full gain of 3.
    Case const cases[] = {
        { "a change without an earlier total", { 10, 100'000'001, 1 }, ItemChange::Changed, std::nullopt },
        { "fewer than before", { 7, 100'000'001, 1 }, ItemChange::Changed, 0 },
        { "more than before", { 12, 100'000'001, 1 }, ItemChange::Changed, 5 },
        { "a new stack gains its total", { 4, 100'000'002, 0 }, ItemChange::New, 4 },
        { "removed", { 0, 100'000'002, 2 }, ItemChange::Removed, 0 },
        { "after the removal the total is 0", { 3, 100'000'002, 1 }, ItemChange::Changed, 3 },
        { "another change byte counts as removed", { 9, 100'000'003, 7 }, ItemChange::Removed, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        store.events().record_items({ c.entry }, LOG_T0);
        auto const events = loot(store);
        ASSERT_FALSE(events.empty());
        // Gives null when the event holds another kind of detail, so the check below has to stop
        // the test before the pointer is used.
        auto const* gains = std::get_if<std::vector<ItemGain>>(&events.back().detail);
        ASSERT_TRUE(gains);
        ASSERT_EQ(gains->size(), 1u);
        EXPECT_EQ(gains->front(), (ItemGain { c.entry.item, c.entry.total, c.change, c.gained }));
        EXPECT_EQ(events.back().kind(), "items");
        EXPECT_EQ(events.back().at, LOG_T0);
    }
}

TEST(LootLogItems, an_empty_list_is_still_an_event)
{
    DataStorage store;
    // An empty list still adds an event with no gains in it, so readers cannot take an items event
    // to hold at least one entry.
    store.events().record_items({}, LOG_T0);
    ASSERT_EQ(loot(store).size(), 1u);
}

TEST(LootLog, events_carry_the_map_context_of_their_time)
{
    DataStorage store;
    // Recorded before any map is set. Its context must still be empty at the end, which shows that
    // the context is stored with the event and not looked up on reading.
    store.events().record_gathering({ GatheringType::Refused, 55 }, LOG_T0);
    // The context takes four values from here: the map, the dungeon and the last two of the run.
    // The run's two times do not go into it.
    StoreSetup(store).map(3'001).dungeon(4'001).dungeon_run({ LOG_T0, LOG_T0 + 60'000, 900'001, 2 });
    store.events().record_gathering({ GatheringType::Started, 55, 3 }, LOG_T0);
    auto const events = loot(store);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].context, (MapContext {}));
    EXPECT_EQ(events[1].context, (MapContext { 3'001, 4'001, 900'001, 2 }));
    EXPECT_EQ(events[1].kind(), "gather");
}

TEST(LootLogDrops, names_the_mob_and_who_took_the_item)
{
    DataStorage store;
    // Party membership is matched by name, so ALLY needs both the name and the party entry. The
    // mob past the signed range gets a code too, and the case below expects it to be left out all
    // the same.
    StoreSetup(store).local(YOU).name(ALLY, "Ally").party_member("Ally").mob(MOB, MOB_CODE).mob(0x8000'0001, 9);
    struct Case {
        char const* name;
        LootDrop drop;
        DropEntry expected;
    };
    // The looter is a 64-bit number. Cut down to 32 bits, the one in the last row would become
    // YOU, so the range has to be checked before the comparison. The mob's code does not depend on
    // who took the item.
    Case const cases[] = {
        { "you took it", { YOU, MOB, 100'000'001, 2, 2 }, { MOB, MOB_CODE, 100'000'001, 2, DropOwner::You } },
        { "a party member took it", { ALLY, MOB, 100'000'001, 1, 2 }, { MOB, MOB_CODE, 100'000'001, 1, DropOwner::Party } },
        { "someone else took it", { STRANGER, MOB, 100'000'001, 1, 2 }, { MOB, MOB_CODE, 100'000'001, 1, DropOwner::Other } },
        { "only kind 2 has an owner", { YOU, MOB, 100'000'001, 1, 1 }, { MOB, MOB_CODE, 100'000'001, 1, DropOwner::Other } },
        { "a source without a code", { YOU, 7002, 100'000'001, 1, 2 }, { 7002, std::nullopt, 100'000'001, 1, DropOwner::You } },
        { "a source past the signed range has no code", { YOU, 0x8000'0001, 100'000'001, 1, 2 }, { 0x8000'0001, std::nullopt, 100'000'001, 1, DropOwner::You } },
        { "a looter past 32 bits is nobody known", { (std::uint64_t { 1 } << 32) + YOU, MOB, 100'000'001, 1, 2 }, { MOB, MOB_CODE, 100'000'001, 1, DropOwner::Other } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        store.events().record_drops({ c.drop }, LOG_T0);
        auto const events = loot(store);
        // The store is shared by all cases and keeps their events, so the newest one belongs to
        // the current case.
        auto const* drops = std::get_if<std::vector<DropEntry>>(&events.back().detail);
        ASSERT_TRUE(drops);
        ASSERT_EQ(drops->size(), 1u);
        EXPECT_EQ(drops->front(), c.expected);
    }
}

TEST(LootLogCards, the_same_cards_within_two_minutes_are_one_offer)
{
    test::LogCapture log;
    DataStorage store;
    RewardCards const cards { { { { 100'000'001, 1 } }, { { 100'000'002, 3 } }, 40 } };
    RewardCards other = cards;
    // One different token count makes it another offer, which is recorded even inside the two
    // minutes.
    other[0].tokens = 41;
    store.events().record_reward_cards(cards, LOG_T0);
    store.events().record_reward_cards(cards, LOG_T0 + 119'999);
    store.events().record_reward_cards(other, LOG_T0 + 119'999);
    // Exactly 120'000 ms after the first offer is already outside the window. The repeat at
    // 119'999 was the last moment still ignored, and it did not extend the window.
    store.events().record_reward_cards(cards, LOG_T0 + 120'000);
    auto const events = loot(store);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].at, LOG_T0);
    EXPECT_EQ(std::get<RewardCards>(events[1].detail), other);
    EXPECT_EQ(events[2].at, LOG_T0 + 120'000);
    // Three lines for four calls: an ignored repeat is not logged either.
    EXPECT_EQ(log.count_containing("Reward cards: 1 read"), 3u);
}

TEST(LootLogCards, an_early_clock_does_not_overflow_the_repeat_window)
{
    DataStorage store;
    RewardCards const cards { { {}, { { 100'000'002, 3 } }, 0 } };
    // At a clock of 0 the first offer must not be taken for a repeat of nothing, and the second
    // must still be found to be one. Exactly one event shows both.
    store.events().record_reward_cards(cards, 0);
    store.events().record_reward_cards(cards, 0);
    EXPECT_EQ(loot(store).size(), 1u);
}

TEST(LootLogKills, a_kill_record_ends_the_victim_and_credits_the_first_report_only)
{
    DataStorage store;
    StoreSetup(store).local(YOU).mob(MOB, MOB_CODE).hp(MOB, 1);
    // Puts the mob among the entities seen at one hit point, so that the check below can show that
    // the kill record takes it out again.
    test::StoreSetup(store).hp_at_one(MOB);
    {
        // The kill record takes no time argument and reads the clock instead. Each block sets its
        // own time, so the two reports are 500 ms apart.
        ScopedReplayTime time(LOG_T0);
        store.events().record_kill_loot(MOB);
    }
    {
        ScopedReplayTime time(LOG_T0 + 500);
        store.events().record_kill_loot(MOB);
    }
    EXPECT_TRUE(store.kda().is_killed(MOB));
    store.read([](StorageState const& state) { EXPECT_FALSE(state.hp.hp_at_one.contains(MOB)); });
    auto const deaths = store.kda().deaths_in_window(LOG_T0, LOG_T0 + 500);
    // Both reports leave a death record, while only the first adds a loot event. The window
    // includes both of its ends, since the deaths lie exactly on them.
    ASSERT_EQ(deaths.size(), 2u);
    EXPECT_EQ(deaths[0].entity, MOB);
    EXPECT_EQ(deaths[1].at, LOG_T0 + 500);
    auto const events = loot(store);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind(), "kill");
    EXPECT_EQ(events[0].at, LOG_T0);
    // Neither credit is set, because no damage to the mob was recorded before the kill.
    EXPECT_EQ(std::get<KillLoot>(events[0].detail), (KillLoot { MOB, MOB_CODE, false, false }));
}

TEST(LootLogKills, an_entity_without_an_npc_code_gets_a_death_record_only)
{
    DataStorage store;
    ScopedReplayTime time(LOG_T0);
    // The death is recorded whatever the entity is, but a loot event needs the mob's code. The
    // window of a single millisecond is enough because it includes its ends.
    store.events().record_kill_loot(STRANGER);
    EXPECT_EQ(store.kda().deaths_in_window(LOG_T0, LOG_T0).size(), 1u);
    EXPECT_TRUE(store.kda().is_killed(STRANGER));
    EXPECT_TRUE(loot(store).empty());
}

TEST(LootLogKills, credits_you_and_the_party_through_summon_owners)
{
    constexpr EntityId SUMMON = 9001;
    constexpr EntityId ALLY_SUMMON = 9002;
    struct Case {
        char const* name;
        std::vector<EntityId> attackers;
        bool by_you;
        bool by_party;
    };
    // A summon's hit counts for its owner, so the summons give the same credit as YOU and ALLY
    // themselves. The last row shows that a kill without any attacker is still an event, just
    // without credit.
    Case const cases[] = {
        { "you alone", { YOU }, true, false },
        { "your summon", { SUMMON }, true, false },
        { "a party member", { ALLY }, false, true },
        { "a party member's summon", { ALLY_SUMMON }, false, true },
        { "you and the party", { YOU, ALLY }, true, true },
        { "a stranger", { STRANGER }, false, false },
        { "nobody hit it", {}, false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        StoreSetup setup(store);
        setup.local(YOU).mob(MOB, MOB_CODE).owner(SUMMON, YOU).owner(ALLY_SUMMON, ALLY);
        // You are listed in the party as well, yet your own hits must not set the party credit.
        // The first case would fail if you were counted as a party member.
        setup.name(YOU, "You").name(ALLY, "Ally").party_member("You").party_member("Ally");
        // The case without attackers gets no damage target at all, so the credit also has to cope
        // with a mob that has no entry.
        if (!c.attackers.empty())
            setup.target(MOB);
        for (EntityId attacker : c.attackers)
            setup.actor_entry(MOB, ActorEntry { .actor = attacker, .total = 10 });
        store.events().record_kill_loot(MOB);
        auto const events = loot(store);
        ASSERT_EQ(events.size(), 1u);
        auto const& kill = std::get<KillLoot>(events[0].detail);
        EXPECT_EQ(kill.by_you, c.by_you);
        EXPECT_EQ(kill.by_party, c.by_party);
    }
}

TEST(LootRollLog, keeps_every_step_with_its_time)
{
    DataStorage store;
    LootRoll const roll { LootRollType::Won, "01020aff00000010", 100'000'001, 0, 0, 0, LootRollPlayer { 1001, "Aria" } };
    store.events().record_loot_roll(roll, LOG_T0);
    // The log's first entry has the number 1. A reader starting at 0 gets it, and one that has
    // seen 1 gets no answer.
    auto const answer = store.events().loot_rolls_since(0);
    EXPECT_EQ(answer.seq, 1u);
    ASSERT_TRUE(answer.entries);
    EXPECT_EQ(*answer.entries, (std::vector { LootRollEvent { roll, LOG_T0 } }));
    EXPECT_FALSE(store.events().loot_rolls_since(1).entries);
}

TEST(BlackMarketLog, the_ninth_page_drops_the_oldest)
{
    DataStorage store;
    // Each page has its own kind, which makes it easy to tell which was dropped. With eight places
    // the ninth push removes kind 1, so kinds 2 to 9 remain while the number goes on to 9.
    for (std::uint8_t kind = 1; kind <= 9; ++kind)
        store.events().record_black_market(BlackMarketPage { kind, { BlackMarketGoods { 1, 100'000'001, 1, 0, 1, 1'000, 900, false } }, LOG_T0 }, LOG_T0);
    auto const answer = store.events().black_market_since(0);
    EXPECT_EQ(answer.seq, 9u);
    ASSERT_TRUE(answer.entries);
    ASSERT_EQ(answer.entries->size(), 8u);
    EXPECT_EQ(answer.entries->front().page.kind, 2);
    EXPECT_EQ(answer.entries->back().page.kind, 9);
}

// Only the two head bytes and the time vary. The head bytes decide which list is replaced, and the
// time tells the lists apart in the checks.
RecentEntryList recent_list(std::uint8_t h1, std::uint8_t h2, std::int64_t time)
{
    return RecentEntryList { 1, h1, h2, time, {} };
}

// The times are collected inside the read callback and returned by value, so the test holds no
// reference into the store's state afterwards.
std::vector<std::int64_t> recent_times(DataStorage const& store)
{
    return store.read([](StorageState const& state) {
        std::vector<std::int64_t> times;
        for (auto const& list : state.recent.lists)
            times.push_back(list.time);
        return times;
    });
}

TEST(RecentEntries, a_list_replaces_its_head_bytes_and_sixteen_are_kept)
{
    DataStorage store;
    store.events().remember_recent(recent_list(1, 1, 1));
    store.events().remember_recent(recent_list(1, 2, 2));
    store.events().remember_recent(recent_list(2, 1, 3));
    // Has the same head bytes as the list of time 1 and takes its place, but at the end: the order
    // becomes 2, 3, 4. Both bytes have to match, since 1, 2 and 2, 1 stay separate lists.
    store.events().remember_recent(recent_list(1, 1, 4));
    EXPECT_EQ(recent_times(store), (std::vector<std::int64_t> { 2, 3, 4 }));

    // Thirteen new pairs of head bytes on top of the three lists make sixteen, so the limit is
    // reached without losing one.
    for (std::int64_t i = 0; i < 13; ++i)
        store.events().remember_recent(recent_list(9, static_cast<std::uint8_t>(i), 10 + i));
    EXPECT_EQ(recent_times(store).size(), 16u);
    // The seventeenth pair pushes out the oldest list, that of time 2, and leaves time 3 at the
    // front.
    store.events().remember_recent(recent_list(8, 8, 99));
    auto const times = recent_times(store);
    ASSERT_EQ(times.size(), 16u);
    EXPECT_EQ(times.front(), 3);
    EXPECT_EQ(times.back(), 99);
}

TEST(LoginStarted, marks_the_time_and_says_so)
{
    test::LogCapture log;
    DataStorage store;
    // The login mark is read from the clock, so the time has to be set before the call for the
    // stored value to be known.
    ScopedReplayTime time(LOG_T0);
    store.events().login_started();
    store.read([](StorageState const& state) { EXPECT_EQ(state.identity.login_started_ms, LOG_T0); });
    EXPECT_EQ(log.count_containing("INFO data_storage - login started"), 1u);
}

}
}
