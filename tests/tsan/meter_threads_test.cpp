// The meter reading the store while the capture side writes it: every view
// copies under its own short lock, so ThreadSanitizer must see no race.

#include "combat/ping_tracker.h"
#include "combat/store/recording/recording_write.h"
#include "combat/views/dps_calculator.h"
#include "i18n/npc_table.h"
#include "i18n/skill_names.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ky {
namespace {

// One thread records hits, heals and store resets while a second asks for skill details and the
// test's own thread cycles target modes and takes snapshots. Each reading thread has its own
// calculator; the store and lookup tables are shared. Both readers loop until the writer sets the
// done flag, then the total is checked.
TEST(MeterThreads, snapshots_and_details_while_the_writer_records)
{
    auto store = std::make_shared<combat::DataStorage>();
    test::StoreSetup(*store).local(1001).name(1001, "Alice").owner(5001, 1001);
    auto skills = std::make_shared<i18n::SkillNames>();
    auto npcs = std::make_shared<i18n::NpcTable>();
    auto ping = std::make_shared<combat::PingTracker>();

    std::atomic<bool> done { false };
    std::thread writer([&] {
        for (std::int64_t i = 0; i < 3'000; ++i) {
            // Every third hit comes from 5001, which 1001 owns; the others spread over 1001 to
            // 1004, so i = 3 gives 5001 and i = 5 gives 1002.
            std::uint32_t attacker = i % 3 == 0 ? 5001 : 1001 + static_cast<std::uint32_t>(i % 4);
            store->recording().record_damage(test::damage_event({ .attacker = attacker, .target = 7000 + static_cast<std::uint32_t>(i % 5), .amount = 10, .at = i }));
            if (i % 50 == 0)
                store->recording().record_heal(1002, 1001, 17'010'000, 5, false, i);
            if (i % 500 == 0)
                test::core_of(*store).count_store_reset();
        }
        done.store(true);
    });
    std::thread details([&] {
        combat::DpsCalculator calculator(store, skills, npcs, ping);
        while (!done.load())
            calculator.skill_details(7000, std::nullopt, false);
    });
    combat::DpsCalculator meter(store, skills, npcs, ping);
    int modes = 0;
    static constexpr std::array<std::string_view, 6> MODES { "bossTargets", "mostDamage", "mostRecent", "lastHitByMe", "allTargets", "trainTargets" };
    while (!done.load()) {
        meter.set_target_mode(MODES[static_cast<std::size_t>(modes++ % 6)]);
        meter.snapshot();
    }
    writer.join();
    details.join();
    // The loop may stop on any of the six modes, and the hits are spread over targets 7000 to
    // 7004, so the total needs all targets: 3,000 hits of 10 make 30,000.
    meter.set_target_mode("allTargets");
    EXPECT_EQ(meter.snapshot().target_total_damage, 30'000);
}

}
}
