/*
 * Times how long turning a raid's buff spans into tracks takes. The spans, the set of player ids
 * and the summon-to-owner map are built once before the timing loop, so an iteration covers only
 * the tracks_from_spans call and the release of its result. The input is fully deterministic,
 * which keeps runs comparable.
 */
#include "combat/views/fight_buffs.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using ky::combat::BuffSpan;
using ky::combat::EntityId;

constexpr EntityId BOSS = 4711;
constexpr std::int64_t START_MS = 1'700'000'000'000;
constexpr std::int64_t FIGHT_MS = 30 * 60 * 1'000;
constexpr std::int32_t PLAYERS = 24;
constexpr std::int32_t BUFFS_PER_PLAYER = 20;

// Thirty minutes of a 24-player raid as the buff tracker keeps it: every player
// renews twenty buffs of 10 s every 15 s (some stacking up to three times), with
// a summon's buff and a passive each, and the boss carries each player's debuff.
std::vector<BuffSpan> raid_buffs()
{
    std::vector<BuffSpan> spans;
    for (std::int32_t player = 0; player < PLAYERS; ++player) {
        auto holder = static_cast<std::int32_t>(1'000 + player);
        // Starts a minute before the fight window and sets no end, unlike the other spans, which
        // all start and end inside the window.
        BuffSpan passive { .holder = holder, .id = 900'000, .caster = holder, .start = START_MS - 60'000, .stack_history = { { START_MS - 60'000, 1 } }, .passive = true };
        spans.push_back(passive);
        for (std::int64_t at = START_MS; at < START_MS + FIGHT_MS; at += 15'000) {
            for (std::int32_t buff = 0; buff < BUFFS_PER_PLAYER; ++buff) {
                // Staggers the starts by 100 ms: buff 19 runs from 1,900 to 11,900 ms of its
                // round, so it ends before its renewal at 16,900 and spans of one buff never
                // overlap.
                std::int64_t from = at + buff * 100;
                BuffSpan span { .holder = holder, .id = static_cast<std::uint32_t>(100'000 + buff), .caster = holder, .start = from, .ended = true, .end_time = from + 10'000, .skill_codes = { 11'000'000u + static_cast<std::uint32_t>(buff) * 10'000 } };
                span.stack_history = { { from, 1 } };
                // Buffs 0, 4, 8, 12 and 16 gain stacks at 2 s and 4 s, within their 10 s.
                if (buff % 4 == 0)
                    span.stack_history.insert(span.stack_history.end(), { { from + 2'000, 2 }, { from + 4'000, 3 } });
                spans.push_back(span);
            }
            spans.push_back({ .holder = 5'000 + player, .id = 200'000, .caster = holder, .start = at, .ended = true, .end_time = at + 8'000, .end_reason = 1, .stack_history = { { at, 1 } } });
            spans.push_back({ .holder = static_cast<std::int32_t>(BOSS), .id = static_cast<std::uint32_t>(300'000 + player), .caster = holder, .start = at, .ended = true, .end_time = at + 12'000, .end_reason = 2, .stack_history = { { at, 1 } } });
        }
    }
    return spans;
}

void fight_buffs_lanes(benchmark::State& state)
{
    std::vector<BuffSpan> spans = raid_buffs();
    ky::HashSet<EntityId> actors;
    ky::combat::OwnerMap owners;
    for (std::int32_t player = 0; player < PLAYERS; ++player) {
        actors.insert(static_cast<EntityId>(1'000 + player));
        // Summon ids are absent from actors; only this map ties 5,003 to player 1,003.
        owners[static_cast<EntityId>(5'000 + player)] = static_cast<EntityId>(1'000 + player);
    }
    for (auto _ : state) {
        auto tracks = ky::fight_buffs::tracks_from_spans(BOSS, START_MS, START_MS + FIGHT_MS, actors, spans, owners);
        benchmark::DoNotOptimize(tracks.data());
    }
    // 24 players × (1 passive + 120 rounds × 22 spans) = 63,384.
    state.counters["applications"] = static_cast<double>(spans.size());
}
BENCHMARK(fight_buffs_lanes)->Unit(benchmark::kMillisecond);

}
