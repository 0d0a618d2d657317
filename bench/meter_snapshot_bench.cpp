#include "combat/records/meter_snapshot.h"

#include "json/json.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

// A full raid's meter: 24 rows with stagger by skill and both rank figures, as the
// dps-update loop writes it several times a second.
ky::combat::DpsSnapshot raid_snapshot()
{
    auto snapshot = ky::combat::DpsSnapshot::empty();
    snapshot.target_name = "Boss";
    snapshot.target_id = 4711;
    snapshot.detail_target_ids = { 4711 };
    snapshot.battle_time = 183250;
    snapshot.local_player_id = 1001;
    snapshot.target_max_hp = 250000000;
    snapshot.target_total_damage = 187654321;
    snapshot.target_current_hp = 62345679;
    snapshot.target_stagger_pct = 42.5;
    snapshot.target_is_boss = true;
    for (std::int32_t i = 0; i < 24; ++i) {
        ky::combat::MeterRow row;
        row.job = "\xEA\xB2\x80\xEC\x84\xB1";
        row.nickname = fmt::format("Player{}", i);
        row.amount = 7818930.0 + i * 1234.0;
        row.dps = row.amount * 1000.0 / 183250.0;
        row.damage_contribution = 100.0 * row.amount / 187654321.0;
        row.combat_power = 412345 + i;
        row.gear_score = 3100 + i;
        row.hps = 120.25;
        row.heal_amount = 22035.0;
        row.damage_received = 345678;
        row.stagger = 1200;
        for (std::int32_t skill = 0; skill < 4; ++skill)
            row.stagger_skills[11000000 + skill * 10000] = 300;
        row.deaths = i % 3;
        row.parse = ky::ranks::Parse { 87, 1500, 1700000000000, std::nullopt };
        row.parse_cp = ky::ranks::Parse { 64, 900, 1700000000000, ky::ranks::Figures { 412345, 40000, 52000, 61000 } };
        snapshot.map.emplace(1000 + i, std::move(row));
    }
    return snapshot;
}

void meter_snapshot_text(benchmark::State& state)
{
    auto snapshot = raid_snapshot();
    std::string out;
    for (auto _ : state) {
        out.clear();
        ky::json::write_text(out, snapshot);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(meter_snapshot_text);

void meter_snapshot_value(benchmark::State& state)
{
    auto snapshot = raid_snapshot();
    for (auto _ : state) {
        auto value = ky::json::to_value(snapshot);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(meter_snapshot_value);

// The loop compares each new tree with the last one sent.
void meter_snapshot_value_compare(benchmark::State& state)
{
    auto snapshot = raid_snapshot();
    auto last_sent = ky::json::to_value(snapshot);
    for (auto _ : state) {
        auto value = ky::json::to_value(snapshot);
        benchmark::DoNotOptimize(value == last_sent);
    }
}
BENCHMARK(meter_snapshot_value_compare);

}
