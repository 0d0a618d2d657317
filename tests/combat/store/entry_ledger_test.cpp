/*
 * Feeds an EntryLedger hand-built messages with hand-picked times and checks what it keeps, saves
 * and restores. Observed messages fill the current entry, and a load of another map can move that
 * entry aside as the previous one. A snapshot turns the current entry into a record to write, and
 * the result of the write is reported back to the ledger. In the other direction a pending record
 * waits until the player is known and is then merged under whatever was seen live. The order of
 * calls matters: a pending record holds snapshots back, and a map load seen before the read back
 * discards it.
 */
#include "combat/store/ledger/entry_ledger.h"

#include "base/hex.h"
#include "capture/messages/ledger_kinds.h"
#include "support/ledger_messages.h"
#include "support/log_capture.h"
#include "support/wire.h"

#include <gtest/gtest.h>

#include <map>

namespace ky::combat {
namespace {

using logging::Level;
using test::Bytes;
using Snapshot = EntryLedger::Snapshot;
using SnapshotAction = EntryLedger::SnapshotAction;

std::string hex(Bytes const& bytes) { return hex_lower(bytes); }

// Keeps the order of the messages, so a test can check the sorting by comparing plain times
// instead of whole byte strings.
std::vector<std::int64_t> times_of(std::vector<KeptMessage> const& messages)
{
    std::vector<std::int64_t> times;
    for (auto const& message : messages)
        times.push_back(message.at);
    return times;
}

TEST(EntryLedgerObserve, keeps_the_last_message_of_each_slot)
{
    // A fresh ledger counts as unchanged, so the first check below proves that the ignored message
    // left no mark at all.
    EntryLedger ledger;
    test::observe_ledger(ledger, 1, test::message(0x3804, Bytes(10, 0)));
    EXPECT_FALSE(ledger.changed()); // a message that does not classify changes nothing

    test::observe_ledger(ledger, 10, test::ledger_roster(1));
    test::observe_ledger(ledger, 20, test::ledger_roster(2));
    test::observe_ledger(ledger, 30, test::ledger_dungeon_state(1));
    test::observe_ledger(ledger, 40, test::ledger_spawn(7, 1));
    // Spawns are kept per entity: the second message for entity 7 replaces the first, which is why
    // one spawn with the time 50 is left.
    test::observe_ledger(ledger, 50, test::ledger_spawn(7, 2));
    EXPECT_TRUE(ledger.changed());
    auto const& current = ledger.current();
    EXPECT_EQ(current.roster, (KeptMessage { 20, test::ledger_roster(2) }));
    EXPECT_EQ(current.run, (KeptMessage { 30, test::ledger_dungeon_state(1) }));
    ASSERT_EQ(current.spawns.size(), 1u);
    EXPECT_EQ(current.spawns.at(7), (KeptMessage { 50, test::ledger_spawn(7, 2) }));
    EXPECT_FALSE(current.map_load);
}

TEST(EntryLedgerObserve, a_map_load_of_the_same_map_forgets_the_spawns_only)
{
    EntryLedger ledger;
    test::observe_ledger(ledger, 100, test::ledger_map_load(1));
    // Map 1 is left for 650'000 here, so a previous entry with the switch time 200 exists before
    // the repeated load is tried.
    test::observe_ledger(ledger, 200, test::ledger_map_load(650'000));
    // A copy taken now, so that the comparison at the end is with the state before the repeated
    // load and not with the ledger's own later state.
    auto const previous = ledger.previous();
    test::observe_ledger(ledger, 300, test::ledger_roster());
    test::observe_ledger(ledger, 310, test::ledger_dungeon_state());
    test::observe_ledger(ledger, 320, test::ledger_spawn(5));

    // Same map but another tag, so the bytes differ. The ledger has to compare the map alone:
    // comparing whole messages would open a new entry and lose the run.
    test::observe_ledger(ledger, 400, test::ledger_map_load(650'000, 9));
    auto const& current = ledger.current();
    EXPECT_TRUE(current.spawns.empty());
    EXPECT_EQ(current.roster, (KeptMessage { 300, test::ledger_roster() }));
    EXPECT_EQ(current.run, (KeptMessage { 310, test::ledger_dungeon_state() }));
    EXPECT_EQ(current.map_load, (KeptMessage { 400, test::ledger_map_load(650'000, 9) }));
    // Still 200 and not 400: a repeated load is no switch, so it must not restart the time for
    // which the previous entry is kept.
    EXPECT_EQ(ledger.previous_switched_ms(), 200);
    ASSERT_TRUE(ledger.previous());
    EXPECT_EQ(ledger.previous()->map_load, previous->map_load);
}

// The roster's time is compared with the map load of the entry being left, not with the new one.
// With that load at 100, a roster of 99 stays behind, while 100 and 101 go along to the load at
// 500.
TEST(EntryLedgerObserve, a_new_map_carries_the_roster_unless_it_is_older_than_the_map_load)
{
    struct Case {
        char const* name;
        std::int64_t roster_at;
        bool carried;
    } const cases[] = {
        { "roster before the map load", 99, false },
        { "roster of the same millisecond", 100, true },
        { "roster after the map load", 101, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EntryLedger ledger;
        // Observed before the map load in all cases, whatever its time says. The decision at the
        // next switch therefore rests on the stamped times and not on the order of arrival.
        test::observe_ledger(ledger, c.roster_at, test::ledger_roster());
        test::observe_ledger(ledger, 100, test::ledger_map_load(650'000));
        test::observe_ledger(ledger, 150, test::ledger_dungeon_state());
        test::observe_ledger(ledger, 160, test::ledger_spawn(3));
        // The roster kept before the first map load went along into its entry.
        ASSERT_TRUE(ledger.current().roster);

        test::observe_ledger(ledger, 500, test::ledger_map_load(650'001));
        EXPECT_EQ(ledger.current().roster.has_value(), c.carried);
        // The run and the spawns belong to the map that was left. Only the roster can cross over
        // to a new map.
        EXPECT_FALSE(ledger.current().run);
        EXPECT_TRUE(ledger.current().spawns.empty());
        ASSERT_TRUE(ledger.previous());
        // The entry that moved aside still has its roster, even when the new entry got it too:
        // carrying is a copy, not a move.
        EXPECT_EQ(ledger.previous()->roster, (KeptMessage { c.roster_at, test::ledger_roster() }));
        EXPECT_EQ(ledger.previous()->spawns.size(), 1u);
        EXPECT_EQ(ledger.previous_switched_ms(), 500);
    }
}

TEST(EntryLedgerObserve, a_run_of_map_loads_keeps_each_entrys_own_map_load)
{
    // Each step: the map load observed, then the map loads the current and the
    // previous entry must hold (0: none), and whether the spawn seen before the
    // step is still in the current entry.
    struct Step {
        // The time also serves as the key under which the test finds the bytes of that map load
        // again.
        std::int64_t at;
        std::uint32_t map;
        std::uint8_t tag;
        std::int64_t current_at;
        std::int64_t previous_at;
    } const steps[] = {
        { 100, 650'001, 1, 100, 0 },
        { 200, 650'002, 2, 200, 100 },
        { 300, 650'002, 3, 300, 100 }, // the same map: no new entry
        { 400, 650'003, 4, 400, 300 },
        { 500, 650'001, 5, 500, 400 }, // back to the first map: a new entry all the same
        { 600, 650'001, 6, 600, 400 },
    };
    // Remembers the bytes sent at each time, so a later step can ask for the exact message that
    // must now stand in the previous entry. At step 400 that is the one of 300, because the
    // repeated load had replaced the one of 200.
    std::map<std::int64_t, Bytes> observed;
    EntryLedger ledger;
    for (auto const& step : steps) {
        SCOPED_TRACE(step.at);
        // Gives each step a spawn to forget. Without it the check for empty spawns would pass even
        // if the map load cleared nothing.
        test::observe_ledger(ledger, step.at - 1, test::ledger_spawn(9, step.tag));
        observed[step.at] = test::ledger_map_load(step.map, step.tag);
        test::observe_ledger(ledger, step.at, observed[step.at]);
        EXPECT_EQ(ledger.current().map_load, (KeptMessage { step.current_at, observed[step.current_at] }));
        EXPECT_TRUE(ledger.current().spawns.empty());
        if (step.previous_at == 0) {
            // A previous entry may exist after the first step, made of the spawn at 99 that came
            // before any map load. Only a previous entry with a map load would be wrong here.
            EXPECT_FALSE(ledger.previous() && ledger.previous()->map_load);
            continue;
        }
        ASSERT_TRUE(ledger.previous());
        EXPECT_EQ(ledger.previous()->map_load, (KeptMessage { step.previous_at, observed[step.previous_at] }));
    }
}

// The map that was read back counts as the current map, just as if its load had been seen live.
// Otherwise reloading the same map after a restart would wrongly open a new entry.
TEST(EntryLedgerObserve, a_map_load_after_a_read_back_compares_with_the_map_read_back)
{
    struct Case {
        char const* name;
        std::uint32_t map;
        bool new_entry;
    } const cases[] = {
        { "the map read back", 650'000, false },
        { "another map", 650'001, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EntryLedger ledger;
        // The record is for player 77 in map 650'000, with a map load at 1'000. Setting it pending
        // fills nothing yet; only the read back with the matching player does.
        ledger.set_pending(capture::pending_record(test::ledger_record(77, 650'000, 1'000)));
        ASSERT_TRUE(ledger.read_back(77));
        test::observe_ledger(ledger, 1'500, test::ledger_spawn(4));
        test::observe_ledger(ledger, 2'000, test::ledger_map_load(c.map, 1));
        EXPECT_EQ(ledger.current().map_load, (KeptMessage { 2'000, test::ledger_map_load(c.map, 1) }));
        EXPECT_TRUE(ledger.current().spawns.empty());
        EXPECT_EQ(ledger.previous().has_value(), c.new_entry);
        if (c.new_entry) {
            // The entry that moved aside holds both sources: the map load from the record at 1'000
            // and the spawn seen live at 1'500.
            EXPECT_EQ(ledger.previous()->map_load, (KeptMessage { 1'000, test::ledger_map_load(650'000) }));
            EXPECT_EQ(ledger.previous()->spawns.size(), 1u);
        }
    }
}

// What was seen before any map load is worth a previous entry only if it has a spawn. A roster and
// a run alone do not make one.
TEST(EntryLedgerObserve, a_first_map_load_keeps_the_roster_and_makes_a_previous_entry_only_of_spawns)
{
    struct Case {
        char const* name;
        bool spawn_before;
        bool previous;
    } const cases[] = {
        { "roster only", false, false },
        { "roster and a spawn", true, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EntryLedger ledger;
        test::observe_ledger(ledger, 5'000, test::ledger_roster());
        test::observe_ledger(ledger, 5'001, test::ledger_dungeon_state());
        if (c.spawn_before)
            test::observe_ledger(ledger, 5'002, test::ledger_spawn(44));
        test::observe_ledger(ledger, 1'000, test::ledger_map_load(650'000)); // the roster is newer: still carried
        EXPECT_EQ(ledger.current().roster, (KeptMessage { 5'000, test::ledger_roster() }));
        // The run is dropped even by the first map load and even though its time, 5'001, is later
        // than the load's 1'000. Unlike the roster, it is not judged by its time.
        EXPECT_FALSE(ledger.current().run);
        EXPECT_EQ(ledger.previous().has_value(), c.previous);
    }
}

TEST(EntryLedgerObserve, an_entry_without_map_load_or_spawn_never_replaces_the_previous_one)
{
    EntryLedger ledger;
    test::observe_ledger(ledger, 100, test::ledger_map_load(650'000));
    // The entry being left has a map load and no spawn, which is enough to become the previous
    // one. The switch time is that of the new load, 200, while the entry keeps its own 100.
    test::observe_ledger(ledger, 200, test::ledger_map_load(650'001));
    ASSERT_TRUE(ledger.previous());
    EXPECT_EQ(ledger.previous()->map_load->at, 100);
    EXPECT_EQ(ledger.previous_switched_ms(), 200);
}

TEST(EntryLedgerObserve, the_4097th_entity_pushes_out_the_oldest_spawn)
{
    // The loop adds entities 2 up to the limit, one fewer than fit, with times of 1'000 plus the
    // entity. Entity 1 then fills the last place, so nothing has been pushed out yet.
    EntryLedger ledger;
    // Entity 1 is observed last but with the oldest time.
    for (std::uint32_t entity = 2; entity <= LedgerEntry::MAX_SPAWNS; ++entity)
        test::observe_ledger(ledger, 1'000 + entity, test::ledger_spawn(entity));
    test::observe_ledger(ledger, 10, test::ledger_spawn(1));
    ASSERT_EQ(ledger.current().spawns.size(), LedgerEntry::MAX_SPAWNS);

    // A kept entity again replaces its own copy.
    test::observe_ledger(ledger, 90'000, test::ledger_spawn(1, 7));
    // A full ledger must not push anything out for an entity it already holds, or a repeated spawn
    // would cost an unrelated one.
    EXPECT_EQ(ledger.current().spawns.size(), LedgerEntry::MAX_SPAWNS);
    EXPECT_EQ(ledger.current().spawns.at(1).at, 90'000);

    // A new entity: the oldest kept one (entity 2 now) goes.
    test::observe_ledger(ledger, 90'001, test::ledger_spawn(5'000));
    EXPECT_EQ(ledger.current().spawns.size(), LedgerEntry::MAX_SPAWNS);
    // Entity 2 has the time 1'002, the lowest left once entity 1 moved from 10 to 90'000. Had the
    // ledger gone by entity 1's first time, that one would be gone instead.
    EXPECT_FALSE(ledger.current().spawns.contains(2));
    EXPECT_TRUE(ledger.current().spawns.contains(1));
    EXPECT_TRUE(ledger.current().spawns.contains(3));
    EXPECT_TRUE(ledger.current().spawns.contains(5'000));
}

TEST(EntryLedgerMessages, oldest_first_with_the_slots_before_the_spawns_at_one_time)
{
    LedgerEntry entry;
    // Filled out of order on purpose: entity 9 before 3, and both with the same time as the roster
    // and the run, so that the order among equal times shows.
    entry.spawns[9] = { 50, test::ledger_spawn(9) };
    entry.spawns[3] = { 50, test::ledger_spawn(3) };
    entry.spawns[4] = { 10, test::ledger_spawn(4) };
    entry.run = KeptMessage { 50, test::ledger_dungeon_state() };
    entry.roster = KeptMessage { 50, test::ledger_roster() };
    entry.map_load = KeptMessage { 60, test::ledger_map_load(1) };
    auto const messages = entry.messages();
    // Time decides first, which puts entity 4 with its 10 at the front and the map load with its
    // 60 at the end. Among the four messages at 50 the roster precedes the run, and the spawns
    // follow by rising entity number.
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(times_of(messages), (std::vector<std::int64_t> { 10, 50, 50, 50, 50, 60 }));
    EXPECT_EQ(messages[0].bytes, test::ledger_spawn(4));
    EXPECT_EQ(messages[1].bytes, test::ledger_roster());
    EXPECT_EQ(messages[2].bytes, test::ledger_dungeon_state());
    EXPECT_EQ(messages[3].bytes, test::ledger_spawn(3));
    EXPECT_EQ(messages[4].bytes, test::ledger_spawn(9));
    EXPECT_EQ(messages[5].bytes, test::ledger_map_load(1));
    EXPECT_TRUE(LedgerEntry {}.messages().empty());
}

// The limit counts from the switch, at 1'000 here, and not from the previous entry's own map load
// at 500. A clock of 1'801'000 still gets the previous entry, 1'801'001 no longer does.
TEST(EntryLedgerMessages, the_previous_entry_goes_along_for_thirty_minutes)
{
    struct Case {
        char const* name;
        std::int64_t now;
        bool kept;
    } const cases[] = {
        { "exactly 1,800,000 ms after", 1'000 + 1'800'000, true },
        { "1,800,001 ms after", 1'000 + 1'800'001, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EntryLedger ledger;
        test::observe_ledger(ledger, 500, test::ledger_map_load(650'000));
        test::observe_ledger(ledger, 1'000, test::ledger_map_load(650'001));
        test::observe_ledger(ledger, 1'200, test::ledger_spawn(8));
        // This call also does the dropping: once the limit has passed, it removes the previous
        // entry from the ledger and does not merely leave it out of the answer.
        EntryMessages const messages = ledger.entry_messages(c.now);
        EXPECT_EQ(times_of(messages.current), (std::vector<std::int64_t> { 1'000, 1'200 }));
        EXPECT_EQ(messages.previous.has_value(), c.kept);
        if (messages.previous) {
            EXPECT_EQ(messages.previous->switched_ms, 1'000);
            EXPECT_EQ(times_of(messages.previous->messages), (std::vector<std::int64_t> { 500 }));
        }
        // Once dropped it stays dropped, even for an earlier clock.
        EXPECT_EQ(ledger.entry_messages(0).previous.has_value(), c.kept);
    }
}

TEST(EntryLedgerSnapshot, builds_the_record_of_the_current_entry)
{
    EntryLedger ledger;
    test::observe_ledger(ledger, 100, test::ledger_map_load(650'000));
    // Observed after the map load but stamped before it. It still belongs to the current entry,
    // and the record keeps its time of 90 as it is.
    test::observe_ledger(ledger, 90, test::ledger_roster());
    test::observe_ledger(ledger, 300, test::ledger_spawn(2));
    test::observe_ledger(ledger, 200, test::ledger_spawn(1));
    Snapshot const snapshot = ledger.snapshot(4'242, 650'000);
    ASSERT_EQ(snapshot.action, SnapshotAction::Write);
    // The helper supplies the player, the map and the map load at 100. The rest is set by hand,
    // with each message as lowercase hex text. The spawn at 200 comes first although the one at
    // 300 was observed earlier.
    EntryLedger::Saved expected = test::ledger_record(4'242, 650'000, 100);
    expected.roster_dungeon = 650'000;
    expected.roster = EntryLedger::SavedMessage { 90, hex(test::ledger_roster()) };
    expected.spawns = { { 200, hex(test::ledger_spawn(1)) }, { 300, hex(test::ledger_spawn(2)) } };
    EXPECT_EQ(snapshot.saved, expected);
    // Handing out the record already clears the mark, before anyone knows whether the write
    // succeeds. A failed write has to be reported so that the mark comes back.
    EXPECT_FALSE(ledger.changed());
}

// The ledger remembers for which player it last answered. Asking again for the same one gives
// Unchanged, while another player, or none, calls for action even without a new message.
TEST(EntryLedgerSnapshot, writes_only_after_a_change_of_the_ledger_or_the_player)
{
    EntryLedger ledger;
    test::observe_ledger(ledger, 100, test::ledger_map_load(650'000));
    EXPECT_EQ(ledger.snapshot(1, 0).action, SnapshotAction::Write);
    EXPECT_EQ(ledger.snapshot(1, 0).action, SnapshotAction::Unchanged);
    EXPECT_EQ(ledger.snapshot(1, 77).action, SnapshotAction::Unchanged); // the roster dungeon alone is no change
    EXPECT_EQ(ledger.snapshot(2, 0).action, SnapshotAction::Write); // another player alone is
    // Without a known player there is nobody to save the record for, so the file has to go. Saying
    // so once is enough until something changes.
    EXPECT_EQ(ledger.snapshot(std::nullopt, 0).action, SnapshotAction::Remove);
    EXPECT_EQ(ledger.snapshot(std::nullopt, 0).action, SnapshotAction::Unchanged);
    test::observe_ledger(ledger, 200, test::ledger_spawn(3));
    // A new message makes the ledger answer again, and without a player that answer is Remove once
    // more, even though the file was already removed.
    EXPECT_EQ(ledger.snapshot(std::nullopt, 0).action, SnapshotAction::Remove);
}

// Only an entry with a map load outside the overworld set is saved. For the other two cases Remove
// is expected rather than Unchanged, so that no file of an earlier entry stays behind.
TEST(EntryLedgerSnapshot, removes_the_file_without_a_map_load_or_in_an_overworld_map)
{
    game_tables::CodeSet const overworld { 1'001 };
    struct Case {
        char const* name;
        std::optional<std::uint32_t> map;
        SnapshotAction action;
    } const cases[] = {
        { "no map load", std::nullopt, SnapshotAction::Remove },
        { "overworld map", 1'001, SnapshotAction::Remove },
        { "other map", 1'002, SnapshotAction::Write },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EntryLedger ledger;
        // Marks the ledger as changed in every case. A ledger without changes could answer
        // Unchanged and hide which rule decided.
        test::observe_ledger(ledger, 10, test::ledger_spawn(3));
        if (c.map)
            test::observe_ledger(ledger, 20, test::ledger_map_load(*c.map));
        EXPECT_EQ(ledger.snapshot(5, 0, overworld).action, c.action);
    }
}

TEST(EntryLedgerSnapshot, a_pending_file_is_not_touched_until_it_is_read_back)
{
    EntryLedger ledger;
    ledger.set_pending(capture::pending_record(test::ledger_record(5, 650'000, 0)));
    test::observe_ledger(ledger, 10, test::ledger_spawn(3));
    // The spawn has changed the ledger, yet the answer is Unchanged: a Write or Remove now would
    // destroy the file before its content was merged.
    EXPECT_EQ(ledger.snapshot(5, 0).action, SnapshotAction::Unchanged);
    EXPECT_TRUE(ledger.read_back(5));
    // Write is possible because the read back brought a map load. The live spawn alone would have
    // led to Remove.
    EXPECT_EQ(ledger.snapshot(5, 0).action, SnapshotAction::Write);
}

TEST(EntryLedgerSnapshot, a_failed_write_is_tried_again_and_reported_once)
{
    EntryLedger ledger;
    test::observe_ledger(ledger, 100, test::ledger_map_load(650'000));
    ASSERT_EQ(ledger.snapshot(1, 0).action, SnapshotAction::Write);
    // True means that this failure should be reported. The failure also sets the changed mark
    // again, which the snapshot had cleared, and so the next snapshot answers Write without any
    // new message.
    EXPECT_TRUE(ledger.note_write(false));
    EXPECT_TRUE(ledger.changed());
    ASSERT_EQ(ledger.snapshot(1, 0).action, SnapshotAction::Write);
    EXPECT_FALSE(ledger.note_write(false));
    ASSERT_EQ(ledger.snapshot(1, 0).action, SnapshotAction::Write);
    // A success has nothing to report, but it ends the run of failures. That is why the failure at
    // the end of the test returns true again.
    EXPECT_FALSE(ledger.note_write(true));
    EXPECT_EQ(ledger.snapshot(1, 0).action, SnapshotAction::Unchanged);
    test::observe_ledger(ledger, 200, test::ledger_spawn(1));
    ASSERT_EQ(ledger.snapshot(1, 0).action, SnapshotAction::Write);
    EXPECT_TRUE(ledger.note_write(false)); // a new run of failures is reported again
}

// Live messages win over saved ones, because they are newer than the file. Here the roster and
// entity 2 stay live, while the map load, the run and entity 1 come from the record.
TEST(EntryLedgerReadBack, fills_only_the_empty_slots_and_the_spawns_not_seen_live)
{
    EntryLedger ledger;
    test::observe_ledger(ledger, 5'000, test::ledger_roster(1));
    test::observe_ledger(ledger, 5'001, test::ledger_spawn(2, 1));
    EntryLedger::Saved saved = test::ledger_record(77, 650'000, 1'000);
    saved.roster = EntryLedger::SavedMessage { 1'100, hex(test::ledger_roster(2)) };
    saved.run = EntryLedger::SavedMessage { 1'200, hex(test::ledger_dungeon_state(2)) };
    saved.spawns = {
        { 1'300, hex(test::ledger_spawn(1, 2)) },
        { 1'400, hex(test::ledger_spawn(2, 2)) }, // seen live since: the live copy stays
        { 1'500, "zz" }, // no hex
        { 1'600, hex(test::ledger_roster(3)) }, // no spawn
        { 1'700, hex(test::ledger_spawn(3, 2)).substr(1) }, // odd length
    };
    ledger.set_pending(capture::pending_record(saved));
    // Has to exist before the read back, since it is the read back that writes the line checked
    // below.
    test::LogCapture log;
    // The whole record comes back as it was saved, including the rows that could not be used. Only
    // the merge into the current entry leaves those out.
    EXPECT_EQ(ledger.read_back(77), saved);
    EXPECT_FALSE(ledger.has_pending());
    // The merged entry differs from what is on disk, so the next snapshot has to write it.
    EXPECT_TRUE(ledger.changed());
    auto const& current = ledger.current();
    EXPECT_EQ(current.map_load, (KeptMessage { 1'000, test::ledger_map_load(650'000) }));
    EXPECT_EQ(current.roster, (KeptMessage { 5'000, test::ledger_roster(1) }));
    EXPECT_EQ(current.run, (KeptMessage { 1'200, test::ledger_dungeon_state(2) }));
    ASSERT_EQ(current.spawns.size(), 2u);
    EXPECT_EQ(current.spawns.at(1), (KeptMessage { 1'300, test::ledger_spawn(1, 2) }));
    EXPECT_EQ(current.spawns.at(2), (KeptMessage { 5'001, test::ledger_spawn(2, 1) }));
    // The count in the line is 2, not the five rows of the record: the three unusable rows are not
    // counted.
    EXPECT_EQ(log.messages(Level::Info), (std::vector<std::string> { "entry ledger: read back for map 650000 confirmed (2 spawns)" }));
    EXPECT_FALSE(ledger.read_back(77)); // consumed
}

TEST(EntryLedgerReadBack, skips_a_slot_whose_text_is_no_message_of_its_kind)
{
    EntryLedger ledger;
    EntryLedger::Saved saved = test::ledger_record(77, 650'000, 1'000);
    // Valid hex and a valid message, but a spawn in the map load's place. Decoding alone is not
    // enough; the kind has to fit the slot as well.
    saved.map_load.second = hex(test::ledger_spawn(1));
    saved.roster = EntryLedger::SavedMessage { 1'100, "0" };
    ledger.set_pending(capture::pending_record(saved));
    // Bad slots do not make the read back fail. The player matches, so the record is accepted and
    // the slots in question just stay empty.
    EXPECT_TRUE(ledger.read_back(77));
    EXPECT_FALSE(ledger.current().map_load);
    EXPECT_FALSE(ledger.current().roster);
}

TEST(EntryLedgerReadBack, drops_the_ledger_of_another_player)
{
    EntryLedger ledger;
    ledger.set_pending(capture::pending_record(test::ledger_record(77, 650'000, 1'000)));
    test::LogCapture log;
    EXPECT_FALSE(ledger.read_back(78));
    // A wrong player uses the record up too. It does not stay pending for a later try, and so it
    // no longer holds snapshots back.
    EXPECT_FALSE(ledger.has_pending());
    EXPECT_FALSE(ledger.current().map_load);
    EXPECT_EQ(log.messages(Level::Info), (std::vector<std::string> { "entry ledger: read back for entity 77, you are 78: dropped" }));
}

TEST(EntryLedgerReadBack, a_map_load_observed_first_drops_the_pending_file)
{
    EntryLedger ledger;
    ledger.set_pending(capture::pending_record(test::ledger_record(77, 650'000, 1'000)));
    // The live map load settles which entry is current, so the older record is given up at once,
    // before the player is known. Even the right player gets nothing afterwards.
    test::observe_ledger(ledger, 2'000, test::ledger_map_load(650'001));
    EXPECT_FALSE(ledger.has_pending());
    EXPECT_FALSE(ledger.read_back(77));
    EXPECT_EQ(ledger.current().map_load->at, 2'000);
}

TEST(EntryLedgerReadBack, keeps_the_newest_spawns_within_the_limit)
{
    EntryLedger ledger;
    test::observe_ledger(ledger, 50'000, test::ledger_spawn(1));
    EntryLedger::Saved saved = test::ledger_record(77, 650'000, 1'000);
    // Adds exactly as many saved spawns as the limit allows, for entities 2 to one past the limit.
    // Together with the live entity 1 that is one too many.
    for (std::uint32_t entity = 2; entity <= LedgerEntry::MAX_SPAWNS + 1; ++entity)
        saved.spawns.emplace_back(1'000 + entity, hex(test::ledger_spawn(entity)));
    ledger.set_pending(capture::pending_record(saved));
    ASSERT_TRUE(ledger.read_back(77));
    auto const& spawns = ledger.current().spawns;
    EXPECT_EQ(spawns.size(), LedgerEntry::MAX_SPAWNS);
    EXPECT_TRUE(spawns.contains(1)); // the live one is the newest
    // Entity 2 has the lowest time, 1'002, and makes room. Refusing the last rows instead would
    // lose the newest saved spawn, which the final check rules out.
    EXPECT_FALSE(spawns.contains(2));
    EXPECT_TRUE(spawns.contains(3));
    EXPECT_TRUE(spawns.contains(LedgerEntry::MAX_SPAWNS + 1));
}

}
}
