// The clearings of the world under every thread that touches the store at once:
// the capture side decodes hits, map loads, rosters, zone changes and party
// left messages (each zone change and party clearing hands the fight to the
// reset listener, which copies it, then clears the store), while a meter
// reader takes snapshots, a command thread runs the user's reset and the
// training setters, and the entry-ledger thread runs its passes. Built a second
// time with ThreadSanitizer (label "tsan").

#include "app/startup_threads.h"
#include "base/clock.h"
#include "capture/messages/message_dispatcher.h"
#include "combat/ping_tracker.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/names/names_write.h"
#include "combat/store/targets/targets_read.h"
#include "combat/store/training/training_write.h"
#include "combat/store/zones/zones_write.h"
#include "combat/views/dps_calculator.h"
#include "i18n/npc_table.h"
#include "i18n/skill_names.h"
#include "support/hit_messages.h"
#include "support/store_builders.h"
#include "support/temp_dir.h"
#include "support/world_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ky {
namespace {

constexpr std::uint32_t LOCAL = 1'001;
constexpr std::uint32_t MEMBER = 1'002;
constexpr std::uint32_t BOSS = 7'001;
constexpr std::int32_t DUNGEON = 650'100;
constexpr char const* LOCAL_NAME = "Kaelen";

// Hands one message to the dispatcher on the capture clock, as the capture
// dispatcher sets it for the packet being decoded.
void decode(capture::MessageDispatcher& dispatcher, test::Bytes const& message, std::int64_t at)
{
    ScopedReplayTime time(static_cast<std::uint64_t>(at));
    dispatcher.message(message, capture::MessagePlace::Stream, at);
}

void roster(capture::MessageDispatcher& dispatcher, std::int64_t at)
{
    test::PartyMemberFields local { .name = LOCAL_NAME, .slot = 1, .key = test::character_key(1'003, 1) };
    test::PartyMemberFields member { .name = "Alda", .slot = 2, .key = test::character_key(1'504, 2) };
    test::Bytes const message = test::roster_message(
        { .party_id = 31'337, .leader = "Ember Vault", .size = 4, .dungeon = DUNGEON, .count = 2, .members = test::join({ test::roster_member(local), test::roster_member(member) }) });
    ScopedReplayTime time(static_cast<std::uint64_t>(at));
    dispatcher.party_roster(message, at);
}

test::Bytes hit_on_boss(std::uint32_t attacker, std::uint32_t amount)
{
    test::HitRecord record;
    record.attacker = attacker;
    record.target = BOSS;
    record.amount = amount;
    return test::hit_message({ record });
}

TEST(WorldResetThreads, clearings_race_no_reader_command_or_ledger_pass)
{
    auto store = std::make_shared<combat::DataStorage>();
    test::StoreSetup(*store).local(LOCAL).local_name(LOCAL_NAME);
    capture::MessageDispatcher dispatcher(store, std::make_shared<i18n::SkillNames>());

    // The listener copies the fight as a saving listener would: on the clearing
    // thread, with no store lock held, before the store is cleared. The store
    // owns the listener, so it holds the store by a plain pointer.
    std::atomic<int> handed_over { 0 };
    std::atomic<std::int64_t> copied_damage { 0 };
    combat::DataStorage* const listened = store.get();
    store->set_reset_listener([listened, &handed_over, &copied_damage] {
        for (auto const& [target, totals] : listened->targets().target_totals())
            copied_damage += totals.total;
        ++handed_over;
    });

    // Each cycle: a roster that names the local player, the dungeon's map load,
    // hits and gauge reports on the boss, a zone change 2 s after the last hit,
    // more hits, and 10 s later a party left message. Cycles lie 30 s apart, so
    // every zone change and party left message passes the store's guards.
    constexpr int CYCLES = 60;
    std::atomic<bool> done { false };
    std::thread capture([&] {
        for (int cycle = 0; cycle < CYCLES; ++cycle) {
            std::int64_t const t = 1'760'000'000'000 + cycle * 30'000;
            roster(dispatcher, t);
            decode(dispatcher, test::map_load_message(DUNGEON), t + 100);
            decode(dispatcher, test::stagger_gauge_message(BOSS, 1'000, 1'000, 0), t + 150);
            for (int i = 0; i < 20; ++i)
                decode(dispatcher, hit_on_boss(i % 2 == 0 ? LOCAL : MEMBER, 100), t + 200 + i * 10);
            decode(dispatcher, test::stagger_gauge_message(BOSS, 1'000, 500, 2), t + 500);
            decode(dispatcher, test::zone_change_message(), t + 2'400);
            decode(dispatcher, hit_on_boss(LOCAL, 300), t + 2'500);
            decode(dispatcher, test::stagger_broken_message(BOSS), t + 2'600);
            decode(dispatcher, test::party_left_message(), t + 12'600);
        }
        done = true;
    });

    std::thread meter([&] {
        combat::DpsCalculator calculator(store, std::make_shared<i18n::SkillNames>(), std::make_shared<i18n::NpcTable>(),
            std::make_shared<combat::PingTracker>());
        calculator.set_target_mode("allTargets");
        while (!done.load()) {
            combat::DpsSnapshot const snapshot = calculator.snapshot();
            EXPECT_GE(snapshot.zone_generation, 0u);
            (void)store->zones().page_generations();
            (void)store->targets().meter_keys();
        }
    });

    std::thread commands([&] {
        std::int64_t step = 0;
        while (!done.load()) {
            store->names().reset_combat();
            store->training().set_train_time_limit_ms(step % 3 == 0 ? 0 : 60'000);
            store->training().set_train_auto_reset_ms(step % 2 == 0 ? 0 : 5'000);
            if (step % 50 == 0)
                store->zones().clear_fight_data();
            ++step;
            std::this_thread::yield();
        }
    });

    // The entry-ledger thread's passes, back to back instead of every 10 s: each
    // reads the store's identity, snapshots the ledger the dispatcher fills and
    // writes or deletes the file.
    test::TempDir folder;
    std::thread ledger([&] {
        while (!done.load()) {
            (void)app::entry_ledger_pass(*store, folder / "entry_ledger.json");
            std::this_thread::yield();
        }
    });

    capture.join();
    meter.join();
    commands.join();
    ledger.join();

    // Every party left message cleared a party the roster had filled; the zone
    // changes found the fight unless the user's reset had emptied it first.
    EXPECT_GE(handed_over.load(), CYCLES);
    EXPECT_LE(handed_over.load(), 2 * CYCLES);
    EXPECT_GT(copied_damage.load(), 0);
    EXPECT_TRUE(store->targets().target_totals().empty());
    EXPECT_TRUE(store->read([](combat::StorageState const& state) { return state.party.roster.empty(); }));
}

}
}
