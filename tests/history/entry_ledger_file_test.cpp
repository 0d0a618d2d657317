/*
 * Checks how the entry ledger is kept in a JSON file across restarts. The first group calls
 * write_entry_ledger and read_entry_ledger directly and covers format, age, size and which files
 * are deleted. The second group works through a DataStorage: load_entry_ledger places the file's
 * entry as pending, confirm() takes it over once the login has bound the saved player, and
 * save_entry_ledger writes the current entry when it has changed. ScopedReplayTime sets the clock
 * for these, so ages are exact.
 */
#include "history/entry_ledger_file.h"

#include "base/clock.h"
#include "base/hex.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/ledger/ledger_write.h"
#include "combat/store/zones/zones_write.h"
#include "support/ledger_messages.h"
#include "support/log_capture.h"
#include "support/store_builders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>

namespace ky::history {
namespace {

using combat::DataStorage;
using combat::EntryLedger;
using combat::EntryMessages;
using combat::LedgerEntry;
using combat::StorageState;
using ky::test::Bytes;
using logging::Level;

std::string hex(Bytes const& bytes) { return hex_lower(bytes); }

// Gives the ledger one message as if it had arrived at `at` milliseconds. The ledger is reached
// only inside the with_ledger callback.
void observe(DataStorage& store, std::int64_t at, Bytes const& message)
{
    store.ledger().with_ledger([&](EntryLedger& ledger) { ky::test::observe_ledger(ledger, at, message); });
}

// entry_ledger.json of player 4242 in map `map`, its map load at 1,000 ms.
std::string ledger_file(std::uint32_t map, std::int32_t roster_dungeon = 0)
{
    // Doubled braces are literal braces to fmt. The one spawn at 1,100 ms lets a test see that the
    // messages came back along with the map.
    return fmt::format(R"({{"local_id":4242,"map_id":{},"roster_dungeon":{},"map_load":[1000,"{}"],"roster":null,"run":null,"spawns":[[1100,"{}"]]}})",
        map, roster_dungeon, hex_lower(ky::test::ledger_map_load(map)), hex_lower(ky::test::ledger_spawn(5)));
}

// Groups the three zone values so that one comparison covers them. A default Zones means that
// nothing is known: no map, and 0 for both dungeons.
struct Zones {
    std::optional<std::int32_t> map;
    std::int32_t dungeon { 0 };
    std::int32_t roster_dungeon { 0 };
    bool operator==(Zones const&) const = default;
};

// The three values are taken in one read call, so they belong to the same state of the store.
Zones zones_of(DataStorage const& store)
{
    return store.read([](StorageState const& state) {
        return Zones { state.zones.current_map_id, state.zones.current_dungeon_id, state.zones.roster_dungeon_id };
    });
}

// The first value of map_load, 1,000, is the time from which the file's age is counted.
std::string const FILE_TEXT = R"({"local_id":77,"map_id":650000,"roster_dungeon":0,"map_load":[1000,"0c2136000000005eeb0900"],"roster":null,"run":null,"spawns":[[1100,"0a413605000809"]]})";

TEST(EntryLedgerFile, is_written_as_compact_json_in_field_order_and_read_back)
{
    ky::test::TempDir folder;
    auto const path = folder / "entry_ledger.json";
    EntryLedger::Saved saved = ky::test::ledger_record(77, 650'000, 1'000);
    saved.map_load.second = "0c2136000000005eeb0900";
    saved.spawns = { { 1'100, hex(ky::test::ledger_spawn(5)) } };
    ASSERT_TRUE(write_entry_ledger(path, saved));
    EXPECT_EQ(ky::test::read_file(path), FILE_TEXT);
    // Read at the time of the map load itself, so the age is zero and only the format is tested.
    EXPECT_EQ(read_entry_ledger(path, 1'000), saved);

    // Writing no entry means removing the file. It also succeeds when there is no file to remove,
    // so a caller may repeat it.
    ASSERT_TRUE(write_entry_ledger(path, std::nullopt));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(write_entry_ledger(path, std::nullopt)); // already gone
}

TEST(EntryLedgerFile, reads_the_forms_the_reader_accepts)
{
    struct Case {
        char const* name;
        std::string text;
        // Only roster and run may be left out of the object form; the array form has no keys to go
        // by and needs its seven values in field order. The map id 2147483648 is one more than a
        // signed 32-bit number holds. In the last case the outer object is one level and the
        // brackets add 128, which makes 129.
        bool read;
    } const cases[] = {
        { "as written", FILE_TEXT, true },
        { "white space between tokens", " {\n \"local_id\" : 77 ,\"map_id\":650000,\"roster_dungeon\":0,\t\"map_load\":[1000,\"00\"],\"spawns\":[]}\r\n", true },
        { "roster and run left out", R"({"local_id":77,"map_id":1,"roster_dungeon":0,"map_load":[1000,"00"],"spawns":[]})", true },
        { "unknown key", R"({"local_id":77,"map_id":1,"roster_dungeon":0,"map_load":[1000,"00"],"spawns":[],"extra":{"a":[1]}})", true },
        { "array of the seven values", R"([77,1,0,[1000,"00"],null,[1001,"00"],[]])", true },
        { "array of five values", R"([77,1,0,[1000,"00"],null])", false },
        { "a key twice", R"({"local_id":77,"local_id":78,"map_id":1,"roster_dungeon":0,"map_load":[1000,"00"],"spawns":[]})", false },
        { "spawns missing", R"({"local_id":77,"map_id":1,"roster_dungeon":0,"map_load":[1000,"00"]})", false },
        { "map id past i32", R"({"local_id":77,"map_id":2147483648,"roster_dungeon":0,"map_load":[1000,"00"],"spawns":[]})", false },
        { "map load of three values", R"({"local_id":77,"map_id":1,"roster_dungeon":0,"map_load":[1000,"00",1],"spawns":[]})", false },
        { "text after the value", FILE_TEXT + "x", false },
        { "empty", "", false },
        { "129 levels of nesting", R"({"local_id":77,"map_id":1,"roster_dungeon":0,"map_load":[1000,"00"],"spawns":[],"x":)" + std::string(128, '[') + std::string(128, ']') + "}", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ky::test::TempDir folder;
        auto const path = folder / "entry_ledger.json";
        ky::test::write_file(path, c.text);
        EXPECT_EQ(read_entry_ledger(path, 1'000).has_value(), c.read);
        // A file that does not parse is deleted; a good one stays.
        EXPECT_EQ(std::filesystem::exists(path), c.read);
    }
}

TEST(EntryLedgerFile, a_file_older_than_two_and_a_half_hours_is_deleted)
{
    struct Case {
        char const* name;
        std::int64_t now;
        // The limit itself is still accepted: at 9,001,000 the age is 9,000,000 ms and the file
        // stays, and one millisecond later it is deleted. A time before the map load gives a
        // negative age, which does not count as old.
        bool read;
    } const cases[] = {
        { "9,000,000 ms old", 1'000 + 9'000'000, true },
        { "9,000,001 ms old", 1'000 + 9'000'001, false },
        { "from the future", 0, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ky::test::TempDir folder;
        auto const path = folder / "entry_ledger.json";
        ky::test::write_file(path, FILE_TEXT);
        EXPECT_EQ(read_entry_ledger(path, c.now).has_value(), c.read);
        EXPECT_EQ(std::filesystem::exists(path), c.read);
    }
}

TEST(EntryLedgerFile, the_oldest_time_ages_without_overflow)
{
    ky::test::TempDir folder;
    auto const path = folder / "entry_ledger.json";
    // The smallest and largest 64-bit times are 2^64 - 1 ms apart, more than a signed 64-bit
    // number can hold. A plain subtraction that wrapped would give -1, and the file would be kept
    // as one from the future.
    ky::test::write_file(path, R"({"local_id":1,"map_id":1,"roster_dungeon":0,"map_load":[-9223372036854775808,"00"],"spawns":[]})");
    EXPECT_FALSE(read_entry_ledger(path, 9'223'372'036'854'775'807));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(EntryLedgerFile, keeps_the_newest_4096_spawns_of_a_file)
{
    ky::test::TempDir folder;
    auto const path = folder / "entry_ledger.json";
    // The loop runs from 0 to MAX_SPAWNS inclusive, one spawn too many. Spawn i has the time 1,000
    // + i, except number 2,000, which has the time 5.
    std::string text = R"({"local_id":1,"map_id":1,"roster_dungeon":0,"map_load":[1000,"00"],"spawns":[)";
    // 4,097 spawns, the oldest in the middle.
    for (std::uint32_t i = 0; i <= LedgerEntry::MAX_SPAWNS; ++i)
        text += fmt::format("{}[{},\"{:02x}\"]", i == 0 ? "" : ",", i == 2'000 ? 5 : 1'000 + i, i % 256);
    text += "]}";
    ky::test::write_file(path, text);
    auto const saved = read_entry_ledger(path, 1'000);
    ASSERT_TRUE(saved);
    // The spawn to drop is chosen by its time and not by its place in the file: the first one, at
    // 1,000, stays and the one in the middle goes. The last is at 1,000 + 4,096 = 5,096.
    ASSERT_EQ(saved->spawns.size(), LedgerEntry::MAX_SPAWNS);
    EXPECT_EQ(saved->spawns.front().first, 1'000); // the oldest (5) is gone
    EXPECT_EQ(saved->spawns.back().first, 1'000 + static_cast<std::int64_t>(LedgerEntry::MAX_SPAWNS));
}

TEST(EntryLedgerFile, a_file_over_8_mib_is_deleted_unread)
{
    ky::test::TempDir folder;
    auto const path = folder / "entry_ledger.json";
    std::string text = FILE_TEXT;
    // The spaces go in after the opening brace and bring the text to one byte over the limit.
    // White space is allowed there, so the size alone is the reason for the refusal.
    text.insert(1, std::string(ENTRY_LEDGER_MAX_FILE_BYTES - text.size() + 1, ' ')); // still valid JSON
    ky::test::write_file(path, text);
    EXPECT_FALSE(read_entry_ledger(path, 1'000));
    EXPECT_FALSE(std::filesystem::exists(path));

    text.erase(1, 1); // exactly 8 MiB
    // Has to be written again because the refused read deleted the file.
    ky::test::write_file(path, text);
    EXPECT_TRUE(read_entry_ledger(path, 1'000));
}

TEST(EntryLedgerFile, a_missing_file_or_a_folder_is_left_alone)
{
    ky::test::TempDir folder;
    EXPECT_FALSE(read_entry_ledger(folder / "entry_ledger.json", 1'000));
    EXPECT_FALSE(std::filesystem::exists(folder / "entry_ledger.json"));
    // A folder under the file's name can't be read as a ledger either, but it must not be removed
    // the way a file that does not parse is.
    std::filesystem::create_directory(folder / "entry_ledger.json");
    EXPECT_FALSE(read_entry_ledger(folder / "entry_ledger.json", 1'000));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "entry_ledger.json"));
}

TEST(EntryLedgerFile, a_write_into_a_missing_folder_fails_and_leaves_nothing)
{
    ky::test::TempDir folder;
    auto const path = folder / "gone" / "entry_ledger.json";
    ky::test::LogCapture log;
    EXPECT_FALSE(write_entry_ledger(path, ky::test::ledger_record(1, 1, 1)));
    EXPECT_TRUE(log.records().empty()); // the caller reports it
    // Neither the missing folder nor a partly written file may be left behind.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// The order of the members matters: `path` is built from `folder`, so `folder` has to be declared
// first.
struct Loaded {
    ky::test::TempDir folder;
    std::filesystem::path path { folder / "entry_ledger.json" };
    DataStorage store;
};

TEST(EntryLedgerSaving, a_loaded_file_waits_for_the_player_and_then_gives_the_map_and_dungeon)
{
    Loaded loaded;
    ky::test::write_file(loaded.path, ledger_file(650'000));
    ky::test::LogCapture log;
    {
        // At 5,000 ms the saved map load is 4,000 ms old, well inside the age limit.
        ScopedReplayTime time(5'000);
        load_entry_ledger(loaded.store, loaded.path);
    }
    EXPECT_EQ(log.messages(Level::Info), (std::vector<std::string> { "entry ledger: read back for map 650000, entity 4242" }));

    // A local entity the game's records did not bind is not settled.
    ky::test::StoreSetup(loaded.store).local(4'242 + 1);
    loaded.store.ledger().confirm();
    EXPECT_TRUE(loaded.store.ledger().with_ledger([](EntryLedger& ledger) { return ledger.has_pending(); }));
    EXPECT_EQ(zones_of(loaded.store), Zones {});

    (void)loaded.store.identity().bind_from_login(4'242);
    // Taken after the login, so the comparison below covers confirm() alone: filling in the zones
    // from the file must not raise the store's generation.
    std::uint64_t const generation = loaded.store.generation();
    loaded.store.ledger().confirm();
    EXPECT_EQ(zones_of(loaded.store), (Zones { 650'000, 650'000, 0 }));
    EXPECT_EQ(loaded.store.generation(), generation);
    EXPECT_EQ(loaded.store.zones().page_generations().zone, 0u); // no map load was seen
    EXPECT_EQ(loaded.store.ledger().with_ledger([](EntryLedger& ledger) { return ledger.current().spawns.size(); }), 1u);
    EXPECT_EQ(log.messages(Level::Info).back(), "entry ledger: read back for map 650000 confirmed (1 spawns)");
}

TEST(EntryLedgerSaving, the_read_back_follows_the_dungeon_rule_and_never_replaces_a_known_map)
{
    struct Case {
        char const* name;
        std::uint32_t saved_map;
        std::int32_t saved_roster_dungeon;
        std::optional<std::int32_t> known_map;
        std::int32_t known_roster_dungeon;
        Zones expected;
    } const cases[] = {
        { "dungeon range", 650'000, 0, std::nullopt, 0, { 650'000, 650'000, 0 } },
        { "the roster's dungeon", 12'345, 12'345, std::nullopt, 0, { 12'345, 12'345, 12'345 } },
        { "a known roster dungeon stays", 12'345, 12'345, std::nullopt, 999, { 12'345, 0, 999 } },
        { "no dungeon", 12'345, 0, std::nullopt, 0, { 12'345, 0, 0 } },
        { "a known map stays", 650'000, 650'000, 40, 0, { 40, 0, 0 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded;
        ky::test::write_file(loaded.path, ledger_file(c.saved_map, c.saved_roster_dungeon));
        // The known values are in the store before confirm() runs, since that is when the file's
        // values are weighed against them.
        ky::test::StoreSetup(loaded.store).map(c.known_map).roster_dungeon(c.known_roster_dungeon);
        ScopedReplayTime time(5'000);
        load_entry_ledger(loaded.store, loaded.path);
        (void)loaded.store.identity().bind_from_login(4'242);
        loaded.store.ledger().confirm();
        EXPECT_EQ(zones_of(loaded.store), c.expected);
    }
}

// The same limit as for read_entry_ledger, but here the time comes from the clock and not from an
// argument. A file that is too old must leave no pending entry.
TEST(EntryLedgerSaving, a_file_9000001_ms_old_at_setup_is_deleted)
{
    struct Case {
        char const* name;
        std::uint64_t now;
        bool pending;
    } const cases[] = {
        { "9,000,000 ms old", 1'000 + 9'000'000, true },
        { "9,000,001 ms old", 1'000 + 9'000'001, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded;
        ky::test::write_file(loaded.path, ledger_file(650'000));
        ScopedReplayTime time(c.now);
        load_entry_ledger(loaded.store, loaded.path);
        EXPECT_EQ(loaded.store.ledger().with_ledger([](EntryLedger& ledger) { return ledger.has_pending(); }), c.pending);
        EXPECT_EQ(std::filesystem::exists(loaded.path), c.pending);
    }
}

TEST(EntryLedgerSaving, the_pass_writes_once_per_change_and_removes_the_file_without_an_entry)
{
    Loaded loaded;
    DataStorage& store = loaded.store;
    // An empty store has no entry, so the pass must not create a file.
    save_entry_ledger(store, loaded.path);
    EXPECT_FALSE(std::filesystem::exists(loaded.path));

    observe(store, 1'000, ky::test::ledger_map_load(650'000));
    save_entry_ledger(store, loaded.path);
    EXPECT_FALSE(std::filesystem::exists(loaded.path)); // nobody identified yet

    (void)store.identity().bind_from_login(4'242);
    // The roster dungeon comes from the store's zones and not from a ledger message, and the saved
    // text must contain it.
    ky::test::StoreSetup(store).roster_dungeon(650'000);
    save_entry_ledger(store, loaded.path);
    ASSERT_TRUE(std::filesystem::exists(loaded.path));
    EXPECT_EQ(ky::test::read_file(loaded.path),
        fmt::format(R"({{"local_id":4242,"map_id":650000,"roster_dungeon":650000,"map_load":[1000,"{}"],"roster":null,"run":null,"spawns":[]}})",
            hex_lower(ky::test::ledger_map_load(650'000))));

    // The file is removed by hand so that a write becomes visible: it would come back only if the
    // pass wrote again. The spawn below changes the entry, and then it does.
    std::filesystem::remove(loaded.path);
    save_entry_ledger(store, loaded.path);
    EXPECT_FALSE(std::filesystem::exists(loaded.path)); // nothing changed: nothing written

    observe(store, 1'100, ky::test::ledger_spawn(9));
    save_entry_ledger(store, loaded.path);
    EXPECT_TRUE(std::filesystem::exists(loaded.path));
}

TEST(EntryLedgerSaving, a_failed_write_is_retried_by_the_next_pass_and_warned_once)
{
    Loaded loaded;
    // The parent folder does not exist, so writing fails until the test creates it.
    auto const path = loaded.folder / "gone" / "entry_ledger.json";
    DataStorage& store = loaded.store;
    (void)store.identity().bind_from_login(4'242);
    observe(store, 1'000, ky::test::ledger_map_load(650'000));
    ky::test::LogCapture log;
    save_entry_ledger(store, path);
    // Nothing new was observed between the two passes, yet the second one tries again, because a
    // failed write does not count as saved. The repeated failure is not warned about again; the
    // log has one warning and one debug record.
    save_entry_ledger(store, path);
    auto const warnings = log.messages(Level::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("entry ledger: not written: ")) << warnings[0];
    EXPECT_EQ(log.messages(Level::Debug).size(), 1u);

    std::filesystem::create_directory(loaded.folder / "gone");
    // There is still no new message. The file appears because the change from the failed passes is
    // still waiting to be written.
    save_entry_ledger(store, path);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(EntryLedgerSaving, the_entry_messages_confirm_first_and_age_the_previous_entry)
{
    Loaded loaded;
    DataStorage& store = loaded.store;
    ky::test::write_file(loaded.path, ledger_file(650'000));
    {
        ScopedReplayTime time(2'000);
        load_entry_ledger(store, loaded.path);
    }
    (void)store.identity().bind_from_login(4'242);
    ScopedReplayTime time(3'000);
    // confirm() is not called here. entry_messages() settles the pending entry itself, otherwise
    // the messages from the file would be missing from its answer.
    EntryMessages messages = store.ledger().entry_messages();
    ASSERT_EQ(messages.current.size(), 2u); // read back: the map load and the spawn
    EXPECT_EQ(messages.current[0].at, 1'000);
    EXPECT_FALSE(messages.previous);

    // A map load for another map starts a new entry, and the one read back becomes the previous
    // entry, with 4,000 ms as the time of the switch.
    observe(store, 4'000, ky::test::ledger_map_load(650'001));
    {
        // The previous entry is given out up to and including 1,800,000 ms (30 minutes) after the
        // switch. One millisecond later, below, it is left out.
        ScopedReplayTime later(4'000 + 1'800'000);
        messages = store.ledger().entry_messages();
        ASSERT_TRUE(messages.previous);
        EXPECT_EQ(messages.previous->switched_ms, 4'000);
        EXPECT_EQ(messages.previous->messages.size(), 2u);
    }
    ScopedReplayTime later(4'000 + 1'800'001);
    EXPECT_FALSE(store.ledger().entry_messages().previous);
}

}
}
