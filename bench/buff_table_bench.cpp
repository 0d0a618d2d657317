// How long the buff table of a long fight takes, how long its copy holds the
// buff tracker's mutex (the capture thread waits for it on every message), and
// the boss's buff lanes that get_fight_buffs builds over it.

#include "combat/store/buffs/buffs_write.h"
#include "combat/store/core/data_storage.h"
#include "combat/views/fight_buffs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>

namespace {

using namespace ky;

constexpr std::uint32_t PLAYERS = 24;
constexpr std::uint32_t BOSS = 50'000;
constexpr std::int64_t START = 1'750'000'000'000;
constexpr std::int64_t FIGHT_MS = 30 * 60 * 1'000;

std::uint32_t player_id(std::uint32_t i) { return 1'000 + i; }

// Thirty minutes of buffs: every player gets a 10 s buff from a party member
// every 3 s, and puts a stacking 8 s debuff on the boss every 5 s.
std::shared_ptr<combat::DataStorage> fight_store()
{
    auto store = std::make_shared<combat::DataStorage>();
    store->buffs().set_stack_limits({ { 700'000, 3 } });
    store->buffs().with_tracker([](combat::BuffTracker& buffs) {
        auto at = [&](std::int64_t now, combat::AbnormalMessage const& record) {
            buffs.pass(now);
            buffs.apply(record);
        };
        std::uint32_t instance = 1;
        std::array<std::uint32_t, PLAYERS> last {};
        for (std::int64_t t = 0; t < FIGHT_MS; t += 1'000) {
            for (std::uint32_t p = 0; p < PLAYERS; ++p) {
                std::int64_t const now = START + t + p * 37;
                if (t % 3'000 == 0) {
                    // The buff before last ran out; the last one the sweep ends unseen.
                    if (last[p] != 0 && t % 6'000 == 0)
                        at(now, combat::AbnormalRemoved { player_id(p), { { last[p], 1, std::nullopt } } });
                    last[p] = instance;
                    at(now,
                        combat::AbnormalApplied { { .duration = 10'000, .end = now + 10'000, .entity = player_id(p), .instance = instance, .abnormal = 600'000 + (instance % 20), .caster = player_id((p + 1) % PLAYERS) } });
                    ++instance;
                }
                if (t % 5'000 == 0) {
                    at(now,
                        combat::AbnormalApplied { { .duration = 8'000, .end = now + 8'000, .stacks = 1, .entity = BOSS, .instance = instance++, .abnormal = 700'000, .caster = player_id(p) } });
                }
            }
        }
    });
    return store;
}

HashSet<combat::EntityId> wanted()
{
    HashSet<combat::EntityId> entities { BOSS };
    for (std::uint32_t p = 0; p < PLAYERS; ++p)
        entities.insert(player_id(p));
    return entities;
}

void buff_table_of_a_30_minute_fight(benchmark::State& state)
{
    auto const store = fight_store();
    auto const entities = wanted();
    std::size_t spans = 0;
    for (auto _ : state) {
        auto table = store->buffs().table(START, START + FIGHT_MS, entities);
        spans = table.size();
        benchmark::DoNotOptimize(table);
    }
    state.counters["spans"] = static_cast<double>(spans);
    state.counters["pieces"] = static_cast<double>(store->buffs().with_tracker([](combat::BuffTracker& buffs) { return buffs.segments().size(); }));
}
BENCHMARK(buff_table_of_a_30_minute_fight)->Unit(benchmark::kMillisecond);

// The part of the buff table that holds the buffs mutex: the window's copy.
void buff_mutex_hold_of_the_buff_table(benchmark::State& state)
{
    auto const store = fight_store();
    double longest_ms = 0;
    for (auto _ : state) {
        auto const begun = std::chrono::steady_clock::now();
        auto pieces = store->buffs().with_tracker([](combat::BuffTracker& buffs) { return buffs.window(START, START + FIGHT_MS); });
        std::chrono::duration<double, std::milli> const held = std::chrono::steady_clock::now() - begun;
        longest_ms = std::max(longest_ms, held.count());
        benchmark::DoNotOptimize(pieces);
    }
    state.counters["longest_hold_ms"] = longest_ms;
}
BENCHMARK(buff_mutex_hold_of_the_buff_table)->Unit(benchmark::kMillisecond);

// The boss's lanes over the whole fight with every player an actor: the buff
// table, the owner map's copy and the lanes, as get_fight_buffs builds them.
void fight_buffs_of_a_30_minute_fight(benchmark::State& state)
{
    auto const store = fight_store();
    auto actors = wanted();
    actors.erase(BOSS);
    std::size_t lanes = 0;
    for (auto _ : state) {
        auto tracks = fight_buffs::buff_tracks(*store, BOSS, START, START + FIGHT_MS, actors);
        lanes = tracks.size();
        benchmark::DoNotOptimize(tracks);
    }
    state.counters["lanes"] = static_cast<double>(lanes);
}
BENCHMARK(fight_buffs_of_a_30_minute_fight)->Unit(benchmark::kMillisecond);

}
