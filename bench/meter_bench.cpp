// The meter over a one-hour boss fight of 24 players: how long one snapshot
// rebuild takes at each update, and how long the capture side's writer waits for
// the store's lock while the updates run, beside the 100 ms update period.

#include "combat/ping_tracker.h"
#include "combat/store/recording/recording_write.h"
#include "combat/views/dps_calculator.h"
#include "i18n/npc_table.h"
#include "i18n/skill_names.h"
#include "support/store_builders.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace ky;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t PLAYERS = 24;
constexpr std::uint32_t SKILLS_PER_PLAYER = 40;
constexpr std::uint32_t BOSS = 70'000;
constexpr std::uint32_t BOSS_CODE = 3'000'001;
constexpr std::int64_t FIGHT_MS = 3'600'000;
constexpr std::int64_t HIT_EVERY_MS = 500; // per player: 172,800 hits in the hour
constexpr std::int64_t HEAL_EVERY_MS = 2'000; // per healer
constexpr double UPDATE_PERIOD_MS = 100;
constexpr std::int64_t START_MS = 1'760'000'000'000;

std::uint32_t player(std::uint32_t i) { return 1'000 + i; }
std::uint32_t summon(std::uint32_t i) { return 9'000 + i; }
// Each player uses skills of one class band, so every row gets its class.
std::uint32_t skill(std::uint32_t p, std::uint32_t s) { return (11 + p % 9) * 1'000'000 + (1 + s) * 10'000; }

struct World {
    std::shared_ptr<combat::DataStorage> store = std::make_shared<combat::DataStorage>();
    std::shared_ptr<i18n::SkillNames> skill_names = std::make_shared<i18n::SkillNames>();
    std::shared_ptr<i18n::NpcTable> npc_table = std::make_shared<i18n::NpcTable>();
    std::shared_ptr<combat::PingTracker> ping = std::make_shared<combat::PingTracker>();
    std::int64_t next_ms = START_MS + FIGHT_MS;

    explicit World(bool with_fight = true)
    {
        (void)npc_table->load(R"({"3000001": {"name": "Boss", "isBoss": true}})");
        test::StoreSetup setup(*store);
        setup.local(player(0)).mob(BOSS, BOSS_CODE).max_hp(BOSS, 2'000'000'000).hp(BOSS, 1'000'000'000);
        for (std::uint32_t p = 0; p < PLAYERS; ++p) {
            setup.name(player(p), "Player" + std::to_string(p));
            setup.party_member("Player" + std::to_string(p), combat::RosterEntry { .party_slot = static_cast<std::uint8_t>(p % 4) });
            if (p % 3 == 0)
                setup.owner(summon(p), player(p));
        }
        for (std::int64_t at = START_MS; with_fight && at < START_MS + FIGHT_MS; at += HIT_EVERY_MS) {
            auto tick = static_cast<std::uint32_t>((at - START_MS) / HIT_EVERY_MS);
            for (std::uint32_t p = 0; p < PLAYERS; ++p) {
                std::uint32_t attacker = (p % 3 == 0 && tick % 5 == 0) ? summon(p) : player(p);
                store->recording().record_damage(test::damage_event({ .attacker = attacker,
                    .target = BOSS,
                    .skill = skill(p, (tick + p) % SKILLS_PER_PLAYER),
                    .amount = 1'000 + (tick * 7 + p) % 9'000,
                    .at = at }));
            }
            if ((at - START_MS) % HEAL_EVERY_MS == 0) {
                for (std::uint32_t h = 0; h < 6; ++h)
                    store->recording().record_heal(player(h * 4 + 1), player(h * 4), 17'020'000, 2'500, false, at);
            }
        }
    }

    combat::DpsCalculator calculator() const { return combat::DpsCalculator(store, skill_names, npc_table, ping); }

    // One more hit, as the capture side adds them: moves the data generation.
    void one_more_hit()
    {
        store->recording().record_damage(test::damage_event({ .attacker = player(next_ms % PLAYERS), .target = BOSS, .skill = skill(1, 1), .amount = 1'234, .at = next_ms }));
        next_ms += 20;
    }
};

World& world()
{
    static World instance;
    return instance;
}

// Every update after a change: the full rebuild of the meter's table.
void meter_snapshot_rebuild(benchmark::State& state)
{
    World& w = world();
    combat::DpsCalculator calculator = w.calculator();
    double longest_ms = 0;
    for (auto _ : state) {
        w.one_more_hit();
        auto start = Clock::now();
        combat::DpsSnapshot snapshot = calculator.snapshot();
        longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        benchmark::DoNotOptimize(snapshot);
    }
    state.counters["longest_ms"] = longest_ms;
    state.counters["update_period_ms"] = UPDATE_PERIOD_MS;
}
BENCHMARK(meter_snapshot_rebuild)->Unit(benchmark::kMicrosecond);

// An update while nothing changed: the cached table with fresh party rows.
void meter_snapshot_cached(benchmark::State& state)
{
    combat::DpsCalculator calculator = world().calculator();
    calculator.snapshot();
    for (auto _ : state)
        benchmark::DoNotOptimize(calculator.snapshot());
    state.counters["update_period_ms"] = UPDATE_PERIOD_MS;
}
BENCHMARK(meter_snapshot_cached)->Unit(benchmark::kMicrosecond);

// The capture side writing hits as fast as it can while the meter rebuilds on
// every iteration: the longest single write, lock wait included.
void writer_wait_during_updates(benchmark::State& state)
{
    World& w = world();
    combat::DpsCalculator calculator = w.calculator();
    std::atomic<bool> stop { false };
    std::atomic<double> longest_write_ms { 0 };
    std::atomic<std::uint64_t> writes { 0 };
    std::thread writer([&] {
        // Right after the fight's last hit, so the store's idle reset never fires.
        std::int64_t at = w.next_ms;
        double longest = 0;
        std::uint64_t count = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            combat::DamageEvent event = test::damage_event({ .attacker = player(count % PLAYERS), .target = BOSS, .skill = skill(2, 2), .amount = 777, .at = at++ });
            auto start = Clock::now();
            w.store->recording().record_damage(event);
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            ++count;
            // A busy capture thread still sleeps between packets now and then.
            if (count % 64 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        longest_write_ms.store(longest);
        writes.store(count);
    });
    std::uint64_t rebuilds = 0;
    std::uint64_t seen = 0;
    for (auto _ : state) {
        std::uint64_t generation = w.store->generation();
        rebuilds += generation != seen ? 1 : 0;
        seen = generation;
        benchmark::DoNotOptimize(calculator.snapshot());
    }
    stop.store(true);
    writer.join();
    w.next_ms += static_cast<std::int64_t>(writes.load()) + 1;
    state.counters["longest_writer_wait_ms"] = longest_write_ms.load();
    state.counters["writes"] = static_cast<double>(writes.load());
    state.counters["rebuilds"] = static_cast<double>(rebuilds);
    state.counters["update_period_ms"] = UPDATE_PERIOD_MS;
}
BENCHMARK(writer_wait_during_updates)->Unit(benchmark::kMicrosecond)->UseRealTime();

// allTargets over a long session of trash: 24 players on 200 targets with 100
// skills each (480,000 skill entries), the heaviest table the meter adds up.
void meter_snapshot_rebuild_all_targets(benchmark::State& state)
{
    static World* many = [] {
        auto* w = new World(false);
        std::int64_t at = START_MS;
        for (std::uint32_t t = 0; t < 200; ++t) {
            for (std::uint32_t p = 0; p < PLAYERS; ++p) {
                for (std::uint32_t s = 0; s < 100; ++s)
                    w->store->recording().record_damage(test::damage_event({ .attacker = player(p), .target = 80'000 + t, .skill = skill(p, s % SKILLS_PER_PLAYER) + s / SKILLS_PER_PLAYER, .amount = 500, .at = at++ }));
            }
        }
        w->next_ms = at;
        return w;
    }();
    combat::DpsCalculator calculator = many->calculator();
    calculator.set_target_mode("allTargets");
    calculator.apply_window_setting("900000"); // the widest window: all 200 targets
    double longest_ms = 0;
    for (auto _ : state) {
        many->one_more_hit();
        auto start = Clock::now();
        benchmark::DoNotOptimize(calculator.snapshot());
        longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["longest_ms"] = longest_ms;
    state.counters["update_period_ms"] = UPDATE_PERIOD_MS;
}
BENCHMARK(meter_snapshot_rebuild_all_targets)->Unit(benchmark::kMillisecond);

// The skill details of the hour-long boss fight, on a temporary calculator.
void skill_details_of_the_boss(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        combat::DpsCalculator calculator = w.calculator();
        benchmark::DoNotOptimize(calculator.skill_details(BOSS, std::nullopt, false));
    }
}
BENCHMARK(skill_details_of_the_boss)->Unit(benchmark::kMillisecond);

}
