// The plugin feed's polls against the capture dispatcher's records: one thread
// asks every event log for what is new, the buff table and the stagger
// windows, while the dispatcher's thread records hits, buffs, stagger, deaths
// and kills. Built a second time with ThreadSanitizer (label "tsan"), so that a
// race between the side stores' users and the store's lock is reported; the
// debug builds' lock-order check fails the run on an inversion.

#include "base/clock.h"
#include "capture/messages/message_dispatcher.h"
#include "combat/store/buffs/buffs_write.h"
#include "combat/store/events/events_write.h"
#include "combat/store/kda/death_recap.h"
#include "combat/store/kda/kda_write.h"
#include "combat/store/stagger/stagger_write.h"
#include "support/buff_messages.h"
#include "support/hit_messages.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

namespace ky {
namespace {

using combat::EntityId;

constexpr EntityId LOCAL = 1001;
constexpr EntityId ENEMY = 1005; // a player who strikes the local player
constexpr EntityId BOSS = 7001;
constexpr std::int64_t START_MS = 1'760'000'000'000;
constexpr int ROUNDS = 300;
constexpr std::int64_t ROUND_MS = 1'000;

// The newest sequence number each poll saw, and how many entries came.
struct Poll {
    std::uint64_t seq { 0 };
    std::uint64_t entries { 0 };

    template<typename Answer>
    void take(Answer const& answer)
    {
        EXPECT_GE(answer.seq, seq);
        if (answer.entries)
            entries += answer.entries->size();
        seq = answer.seq;
    }
};

TEST(EventLogThreads, polls_copy_the_logs_while_the_dispatcher_records)
{
    auto store = std::make_shared<combat::DataStorage>();
    test::StoreSetup(*store).local(LOCAL).player(ENEMY).mob(BOSS, 2'000'001);
    capture::MessageDispatcher dispatcher(store, std::make_shared<i18n::SkillNames>());
    std::atomic<bool> done { false };

    std::thread writer([&] {
        auto const place = capture::MessagePlace::Stream;
        for (int i = 0; i < ROUNDS; ++i) {
            std::int64_t const now = START_MS + i * ROUND_MS;
            set_thread_replay_time(static_cast<std::uint64_t>(now));
            // Hits: the local player's on the boss, the enemy's on the local player.
            test::HitRecord on_boss;
            on_boss.attacker = LOCAL;
            on_boss.target = BOSS;
            dispatcher.message(test::hit_message({ on_boss }), place, now);
            test::HitRecord on_local;
            on_local.attacker = ENEMY;
            on_local.target = LOCAL;
            on_local.raw_skill = 14'010'000;
            dispatcher.message(test::hit_message({ on_local }), place, now);
            // A debuff on the boss every round, taken off the next.
            auto const instance = static_cast<std::uint32_t>(i);
            dispatcher.message(test::buff_added_message({ .entity = BOSS, .instance = instance, .abnormal = 500'101, .duration = 20'000, .end = now + 20'000, .caster = LOCAL }),
                place, now);
            if (i > 0)
                dispatcher.message(test::buff_removed_message(BOSS, { { .instance = instance - 1, .how = 1 } }), place, now);
            // The boss's stagger gauge goes down under the hits and breaks every tenth round.
            store->stagger().stagger_gauge(BOSS, 1'000, static_cast<std::uint32_t>(1'000 - (i % 10) * 100), 2);
            store->stagger().record_stagger_hit(BOSS, LOCAL, 11'020'000, false);
            if (i % 10 == 9)
                store->stagger().stagger_broken(BOSS);
            // Deaths: the enemy's life falls and rises; the local player kills it
            // and, every tenth round, falls to it.
            store->kda().track_other_death(ENEMY, i % 2 == 0 ? 100 : 0);
            (void)store->kda().record_death(ENEMY, LOCAL, 1'003, now);
            if (i % 10 == 5) {
                if (auto recap = store->kda().build_death_recap({ .name = "Vorgath", .entity = ENEMY, .server = 2'003 }, now))
                    store->kda().record_own_death(std::move(*recap));
            }
            // Kills: a kill record for the boss.
            store->events().record_kill_loot(BOSS);
        }
        clear_thread_replay_time();
        done = true;
    });

    Poll loot, rolls, market, kda, recaps;
    std::thread poller([&] {
        HashSet<EntityId> const holders { BOSS, LOCAL };
        std::int64_t const end = START_MS + ROUNDS * ROUND_MS;
        while (!done.load()) {
            loot.take(store->events().loot_events_since(loot.seq));
            rolls.take(store->events().loot_rolls_since(rolls.seq));
            market.take(store->events().black_market_since(market.seq));
            kda.take(store->kda().kda_since(kda.seq));
            recaps.take(store->kda().death_recaps_since(recaps.seq));
            for (combat::BuffSpan const& span : store->buffs().table(START_MS, end, holders))
                EXPECT_EQ(span.holder, static_cast<std::int32_t>(BOSS));
            auto const windows = store->stagger().stagger_windows(START_MS, end);
            for (std::size_t w = 1; w < windows.size(); ++w)
                EXPECT_LE(windows[w - 1].start, windows[w].start);
        }
    });
    writer.join();
    poller.join();

    // One more poll each takes what came after the last one: no entry is seen
    // twice (a poller that fell behind by more than a log's bound misses the
    // oldest).
    loot.take(store->events().loot_events_since(loot.seq));
    kda.take(store->kda().kda_since(kda.seq));
    recaps.take(store->kda().death_recaps_since(recaps.seq));
    // The boss is killed once: one "kill" event, the later kill records only add death records.
    EXPECT_EQ(loot.entries, 1u);
    EXPECT_EQ(loot.seq, 1u);
    // A kill of the enemy is credited again 10 s after the last (every tenth
    // round); each of the local player's deaths adds a Death entry and a recap.
    EXPECT_EQ(kda.seq, static_cast<std::uint64_t>(2 * ROUNDS / 10));
    EXPECT_LE(kda.entries, kda.seq);
    EXPECT_EQ(recaps.seq, static_cast<std::uint64_t>(ROUNDS / 10));
    EXPECT_LE(recaps.entries, recaps.seq);
    EXPECT_EQ(rolls.entries + market.entries, 0u);
    EXPECT_EQ(store->buffs().table(START_MS, START_MS + ROUNDS * ROUND_MS, { BOSS }).size(), 1u);
}

}
}
