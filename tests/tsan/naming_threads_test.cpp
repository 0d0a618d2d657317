// Names given by hand on one thread while the capture side registers players
// and records hits and the meter takes snapshots: every path takes the store's
// lock in its order, so ThreadSanitizer must see no race and no lock inversion.

#include "capture/messages/message_dispatcher.h"
#include "combat/ping_tracker.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/names/names_write.h"
#include "combat/store/servers/servers_write.h"
#include "combat/views/dps_calculator.h"
#include "i18n/npc_table.h"
#include "i18n/skill_names.h"
#include "support/hit_messages.h"
#include "support/store_builders.h"
#include "support/wire.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace ky {
namespace {

using test::Bytes;

// A player spawn (44 36): the entity, four bytes, an odd check byte, the name's
// length and the name.
Bytes player_spawn(std::uint32_t entity, std::string const& name)
{
    Bytes fields = test::join({ test::varint(entity), Bytes { 0, 0, 0, 0, 0x01, static_cast<std::uint8_t>(name.size()) } });
    fields.insert(fields.end(), name.begin(), name.end());
    return test::message(0x3644, fields);
}

TEST(NamingThreads, names_by_hand_while_players_register_hits_land_and_the_meter_reads)
{
    auto store = std::make_shared<combat::DataStorage>();
    test::StoreSetup(*store).local(6000);
    auto skills = std::make_shared<i18n::SkillNames>();
    capture::MessageDispatcher dispatcher(store, skills);
    std::string const names[] = { "Alda", "Bren", "Cato", "Dara" };

    constexpr int MESSAGES = 1'500;
    std::atomic<bool> done { false };
    std::thread capture([&] {
        for (int i = 0; i < MESSAGES; ++i) {
            auto const attacker = 6000 + static_cast<std::uint32_t>(i % 4);
            std::string const& name = names[static_cast<std::size_t>(i) % 4];
            if (i % 25 == 0) {
                dispatcher.message(player_spawn(attacker, name), capture::MessagePlace::Stream, 1'000'000 + i);
                // The second pass registers the players it finds outside messages
                // on the same thread.
                store->names().register_player(attacker, name);
            }
            test::HitRecord record;
            record.target = 7000 + static_cast<std::uint32_t>(i % 7);
            record.attacker = attacker;
            record.amount = 100;
            dispatcher.message(test::hit_message({ record }), capture::MessagePlace::Stream, 1'000'000 + i);
        }
        done = true;
    });
    std::thread commands([&] {
        for (int i = 0; !done.load(); ++i) {
            auto const entity = 6000 + static_cast<std::uint32_t>(i % 5);
            std::string const& name = names[static_cast<std::size_t>(i + 1) % 4];
            store->identity().set_local_name(name);
            store->names().name_entity_by_hand(entity, name);
            (void)store->identity().local_identity();
        }
    });
    combat::DpsCalculator meter(store, skills, std::make_shared<i18n::NpcTable>(), std::make_shared<combat::PingTracker>());
    meter.set_target_mode("allTargets");
    while (!done.load()) {
        (void)meter.snapshot();
        (void)store->servers().own_server_with_fallback();
    }
    capture.join();
    commands.join();

    store->read([](combat::StorageState const& state) {
        HashSet<std::string> held;
        for (auto const& [entity, nickname] : state.entities.nicknames)
            EXPECT_TRUE(held.insert(nickname).second) << nickname;
        for (auto const& [target, record] : state.targets.records) {
            std::int64_t sum = 0;
            for (auto const& [actor, entry] : record.actors)
                sum += entry.total;
            EXPECT_EQ(sum, record.total);
        }
    });
}

}
}
