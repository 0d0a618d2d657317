// The store under one writer (the capture side) and several readers at once.
// Built a second time with ThreadSanitizer (label "tsan") so that every data
// race between the writer, the readers and the side-store users is reported.

#include "capture/messages/message_dispatcher.h"
#include "capture/messages/message_hook.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/damage_numbers/damage_numbers_write.h"
#include "combat/store/entities/entities_write.h"
#include "combat/store/targets/targets_read.h"
#include "support/hit_messages.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ky {
namespace {

// What a reader takes out of the store in one read: plain numbers, so nothing in it refers to the
// store's records afterwards.
struct Copy {
    std::int64_t total { 0 };
    std::size_t targets { 0 };
};

// One thread sends 2000 hits while three readers copy totals and another drains the side stores.
// While it runs, only bounds can be checked, since a reader may see any intermediate state; the
// exact sums are checked after all threads are joined.
TEST(DataStorageThreads, readers_copy_while_the_writer_records)
{
    auto store = std::make_shared<combat::DataStorage>();
    store->damage_numbers().set_damage_numbers_on(true);
    test::StoreSetup(*store).local(6000);
    capture::MessageDispatcher dispatcher(store, std::make_shared<i18n::SkillNames>());

    constexpr int MESSAGES = 2'000;
    std::atomic<bool> done { false };
    std::atomic<std::uint64_t> hook_calls { 0 };
    // The hook refers to the local hook_calls, so it must be removed before this test returns.
    // Relaxed order is enough for a bare count that is read after the writer is joined.
    capture::set_message_hook(std::make_shared<const std::function<void(std::span<const std::uint8_t>)>>(
        [&](std::span<const std::uint8_t>) { hook_calls.fetch_add(1, std::memory_order_relaxed); }));

    std::thread writer([&] {
        for (int i = 0; i < MESSAGES; ++i) {
            test::HitRecord record;
            // Targets run from 7000 to 7049, which gives the readers their bound of 50. Attackers
            // run from 6000 to 6002, the first being the local player.
            record.target = 7000 + static_cast<std::uint32_t>(i % 50);
            record.attacker = 6000 + static_cast<std::uint32_t>(i % 3);
            record.amount = 100;
            dispatcher.message(test::hit_message({ record }), capture::MessagePlace::Stream, 1'000'000 + i);
            // Mixes in writes to the entities from the same thread: 20 summons, from 9000 to
            // 10900.
            if (i % 100 == 0)
                store->entities().confirm_summon(9000 + static_cast<std::uint32_t>(i), 6000);
        }
        done = true;
    });

    std::vector<std::thread> readers;
    std::atomic<std::int64_t> largest_total { 0 };
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            std::uint64_t seen_generation = 0;
            while (!done.load()) {
                // The generation may stand still between two rounds but must not go back. Each
                // reader compares with its own last value only.
                auto generation = store->generation();
                EXPECT_GE(generation, seen_generation);
                seen_generation = generation;
                // Count and sum are taken inside one read() call, so both describe the same state
                // of the store.
                Copy copy = store->read([](combat::StorageState const& s) {
                    Copy c;
                    c.targets = s.targets.records.size();
                    for (auto const& [id, record] : s.targets.records)
                        c.total += record.total;
                    return c;
                });
                EXPECT_LE(copy.targets, 50u);
                // Raises the shared maximum without a lock. A failed exchange reloads seen: with a
                // copy of 500 and seen at 300, another reader storing 700 makes the exchange fail,
                // seen becomes 700 and the loop ends.
                std::int64_t seen = largest_total.load();
                while (copy.total > seen && !largest_total.compare_exchange_weak(seen, copy.total)) { }
                (void)store->entities().is_player_entity(6000);
                (void)store->last_hit_ms();
                // The meter's and the details' views copy their narrow parts.
                EXPECT_LE(store->targets().target_totals().size(), 50u);
                (void)store->targets().target_detail(7000);
                (void)store->entities().is_in_combat_data(9000);
            }
        });
    }
    // The damage-numbers feed and the kill log's reader use only their side stores.
    readers.emplace_back([&] {
        std::size_t numbers = 0;
        while (!done.load()) {
            numbers += store->damage_numbers().take_damage_numbers().size();
            test::core_of(*store).with_kda_log([](combat::KdaTracker& kda) { (void)kda.hits().size(); });
        }
        (void)numbers;
    });

    // The writer sets done as its last step, and the readers loop until they see it, so they end
    // soon after this join.
    writer.join();
    for (auto& reader : readers)
        reader.join();
    // Done once the writer has ended, so no message of this test can still be calling the hook.
    capture::set_message_hook(nullptr);

    EXPECT_EQ(hook_calls.load(), static_cast<std::uint64_t>(MESSAGES));
    auto total = store->read([](combat::StorageState const& s) {
        std::int64_t sum = 0;
        for (auto const& [id, record] : s.targets.records)
            sum += record.total;
        return sum;
    });
    // 2000 hits of 100 each make 200000, so no hit was lost or counted twice.
    EXPECT_EQ(total, 100 * MESSAGES);
    // Totals only grow here, so no copy may exceed the final sum. If the writer finished before a
    // reader began, the maximum stays 0 and this still holds.
    EXPECT_LE(largest_total.load(), total);
}

}
}
