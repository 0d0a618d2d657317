#include "base/clock.h"
#include "base/hex.h"
#include "combat/store/data_storage.h"
#include "combat/store/identity_write.h"
#include "combat/store/zones_write.h"
#include "support/buff_messages.h"
#include "support/ledger_messages.h"
#include "support/log_capture.h"
#include "support/store_builders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>

namespace ky::combat {
namespace {

using logging::Level;
using test::Bytes;

void observe(DataStorage& store, std::int64_t at, Bytes const& message)
{
    store.with_ledger([&](EntryLedger& ledger) { ledger.observe(at, message); });
}

// entry_ledger.json of player 4242 in map `map`, its map load at 1,000 ms.
std::string ledger_file(std::uint32_t map, std::int32_t roster_dungeon = 0)
{
    return fmt::format(R"({{"local_id":4242,"map_id":{},"roster_dungeon":{},"map_load":[1000,"{}"],"roster":null,"run":null,"spawns":[[1100,"{}"]]}})",
        map, roster_dungeon, hex_lower(test::ledger_map_load(map)), hex_lower(test::ledger_spawn(5)));
}

struct Zones {
    std::optional<std::int32_t> map;
    std::int32_t dungeon { 0 };
    std::int32_t roster_dungeon { 0 };
    bool operator==(Zones const&) const = default;
};

Zones zones_of(DataStorage const& store)
{
    return store.read([](StorageState const& state) {
        return Zones { state.zones.current_map_id, state.zones.current_dungeon_id, state.zones.roster_dungeon_id };
    });
}

struct Loaded {
    test::TempDir folder;
    std::filesystem::path path { folder / "entry_ledger.json" };
    DataStorage store;
};

TEST(EntryLedgerStore, a_loaded_file_waits_for_the_player_and_then_gives_the_map_and_dungeon)
{
    Loaded loaded;
    test::write_file(loaded.path, ledger_file(650'000));
    test::LogCapture log;
    {
        ScopedReplayTime time(5'000);
        loaded.store.load_entry_ledger(loaded.path);
    }
    EXPECT_EQ(log.messages(Level::Info), (std::vector<std::string> { "entry ledger: read back for map 650000, entity 4242" }));

    // A local entity the game's records did not bind is not settled.
    test::StoreSetup(loaded.store).local(4'242 + 1);
    loaded.store.confirm_entry_ledger();
    EXPECT_TRUE(loaded.store.with_ledger([](EntryLedger& ledger) { return ledger.has_pending(); }));
    EXPECT_EQ(zones_of(loaded.store), Zones {});

    (void)loaded.store.identity().bind_from_login(4'242);
    std::uint64_t const generation = loaded.store.generation();
    loaded.store.confirm_entry_ledger();
    EXPECT_EQ(zones_of(loaded.store), (Zones { 650'000, 650'000, 0 }));
    EXPECT_EQ(loaded.store.generation(), generation);
    EXPECT_EQ(loaded.store.zones().page_generations().zone, 0u); // no map load was seen
    EXPECT_EQ(loaded.store.with_ledger([](EntryLedger& ledger) { return ledger.current().spawns.size(); }), 1u);
    EXPECT_EQ(log.messages(Level::Info).back(), "entry ledger: read back for map 650000 confirmed (1 spawns)");
}

TEST(EntryLedgerStore, the_read_back_follows_the_dungeon_rule_and_never_replaces_a_known_map)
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
        test::write_file(loaded.path, ledger_file(c.saved_map, c.saved_roster_dungeon));
        loaded.store.write([&](StorageState& state) {
            state.zones.current_map_id = c.known_map;
            state.zones.roster_dungeon_id = c.known_roster_dungeon;
        });
        ScopedReplayTime time(5'000);
        loaded.store.load_entry_ledger(loaded.path);
        (void)loaded.store.identity().bind_from_login(4'242);
        loaded.store.confirm_entry_ledger();
        EXPECT_EQ(zones_of(loaded.store), c.expected);
    }
}

TEST(EntryLedgerStore, a_file_9000001_ms_old_at_setup_is_deleted)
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
        test::write_file(loaded.path, ledger_file(650'000));
        ScopedReplayTime time(c.now);
        loaded.store.load_entry_ledger(loaded.path);
        EXPECT_EQ(loaded.store.with_ledger([](EntryLedger& ledger) { return ledger.has_pending(); }), c.pending);
        EXPECT_EQ(std::filesystem::exists(loaded.path), c.pending);
    }
}

TEST(EntryLedgerStore, the_pass_writes_once_per_change_and_removes_the_file_without_an_entry)
{
    Loaded loaded;
    DataStorage& store = loaded.store;
    store.save_entry_ledger(loaded.path);
    EXPECT_FALSE(std::filesystem::exists(loaded.path));

    observe(store, 1'000, test::ledger_map_load(650'000));
    store.save_entry_ledger(loaded.path);
    EXPECT_FALSE(std::filesystem::exists(loaded.path)); // nobody identified yet

    (void)store.identity().bind_from_login(4'242);
    store.write([](StorageState& state) { state.zones.roster_dungeon_id = 650'000; });
    store.save_entry_ledger(loaded.path);
    ASSERT_TRUE(std::filesystem::exists(loaded.path));
    EXPECT_EQ(test::read_file(loaded.path),
        fmt::format(R"({{"local_id":4242,"map_id":650000,"roster_dungeon":650000,"map_load":[1000,"{}"],"roster":null,"run":null,"spawns":[]}})",
            hex_lower(test::ledger_map_load(650'000))));

    std::filesystem::remove(loaded.path);
    store.save_entry_ledger(loaded.path);
    EXPECT_FALSE(std::filesystem::exists(loaded.path)); // nothing changed: nothing written

    observe(store, 1'100, test::ledger_spawn(9));
    store.save_entry_ledger(loaded.path);
    EXPECT_TRUE(std::filesystem::exists(loaded.path));
}

TEST(EntryLedgerStore, a_failed_write_is_retried_by_the_next_pass_and_warned_once)
{
    Loaded loaded;
    auto const path = loaded.folder / "gone" / "entry_ledger.json";
    DataStorage& store = loaded.store;
    (void)store.identity().bind_from_login(4'242);
    observe(store, 1'000, test::ledger_map_load(650'000));
    test::LogCapture log;
    store.save_entry_ledger(path);
    store.save_entry_ledger(path);
    auto const warnings = log.messages(Level::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("entry ledger: not written: ")) << warnings[0];
    EXPECT_EQ(log.messages(Level::Debug).size(), 1u);

    std::filesystem::create_directory(loaded.folder / "gone");
    store.save_entry_ledger(path);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(EntryLedgerStore, the_entry_messages_confirm_first_and_age_the_previous_entry)
{
    Loaded loaded;
    DataStorage& store = loaded.store;
    test::write_file(loaded.path, ledger_file(650'000));
    {
        ScopedReplayTime time(2'000);
        store.load_entry_ledger(loaded.path);
    }
    (void)store.identity().bind_from_login(4'242);
    ScopedReplayTime time(3'000);
    EntryMessages messages = store.entry_messages();
    ASSERT_EQ(messages.current.size(), 2u); // read back: the map load and the spawn
    EXPECT_EQ(messages.current[0].at, 1'000);
    EXPECT_FALSE(messages.previous);

    observe(store, 4'000, test::ledger_map_load(650'001));
    {
        ScopedReplayTime later(4'000 + 1'800'000);
        messages = store.entry_messages();
        ASSERT_TRUE(messages.previous);
        EXPECT_EQ(messages.previous->switched_ms, 4'000);
        EXPECT_EQ(messages.previous->messages.size(), 2u);
    }
    ScopedReplayTime later(4'000 + 1'800'001);
    EXPECT_FALSE(store.entry_messages().previous);
}

TEST(EntryLedgerStore, the_save_context_copies_each_part)
{
    DataStorage store;
    RosterEntry member;
    member.account_id = 0x07D1'0000'0000'0042;
    test::StoreSetup(store)
        .local(77)
        .local_name("Me")
        .party_member("Ally", member)
        .name(77, "Me")
        .name(78, "Ally")
        .name(79, "Stranger");
    Bytes const stats = test::own_stats_message({ { 1, 100 } });
    test::buffs_at(store, 500, AbnormalStats { std::nullopt, { { 1, 100 } }, stats });
    observe(store, 1'000, test::ledger_map_load(650'000));

    SaveContext const context = store.snapshot_for_save();
    EXPECT_EQ(context.local_entity, 77);
    EXPECT_EQ(context.local_name, "Me");
    EXPECT_EQ(context.player_keys, (PlayerKeys { { "Ally", 0x07D1'0000'0000'0042 }, { "Me", 0 }, { "Stranger", 0 } }));
    ASSERT_EQ(context.stat_messages.size(), 1u);
    EXPECT_EQ(context.stat_messages[0].bytes, stats);
    ASSERT_EQ(context.entry_messages.size(), 1u);
    EXPECT_EQ(context.entry_messages[0].bytes, test::ledger_map_load(650'000));
    EXPECT_FALSE(context.previous_entry);
    EXPECT_EQ(combat_snapshot(store), context.player_keys);
}

}
}
