#include "combat/ping_tracker.h"
#include "combat/records/meter_snapshot.h"
#include "combat/store/core/data_storage.h"
#include "combat/views/dps_calculator.h"
#include "i18n/npc_table.h"
#include "i18n/skill_names.h"
#include "ranks/pool_slots.h"
#include "support/store_builders.h"
#include "json/json.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <string>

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

// The raid's boss, killed, in a store of its own, so that the calculator ranks it.
constexpr std::int32_t RANKED_MOB = 2'410'001;
constexpr std::int32_t RANKED_DUNGEON = 650'100;
constexpr std::size_t POOL_VALUES = 100'000;

// Pools files of both kinds with a pool of 100,000 values for every class of the
// raid's boss, read as the meter reads them.
std::shared_ptr<ky::ranks::PoolSlots> full_pools()
{
    std::string samples;
    samples.reserve(POOL_VALUES * 8);
    std::string ratios;
    ratios.reserve(POOL_VALUES * 6);
    for (std::size_t i = 0; i < POOL_VALUES; ++i) {
        fmt::format_to(std::back_inserter(samples), "{}{}", i == 0 ? "" : ",", 20'000 + i);
        fmt::format_to(std::back_inserter(ratios), "{}{}", i == 0 ? "" : ",", static_cast<std::int64_t>(i) - 50'000);
    }
    std::string overall = fmt::format(R"({{"v": 1, "built_ms": 1700000000000, "pools": {{"{}:{}": {{)", RANKED_MOB, RANKED_DUNGEON);
    std::string by_cp = fmt::format(R"({{"v": 2, "built_ms": 1700000000000, "pools": {{"{}:{}": {{)", RANKED_MOB, RANKED_DUNGEON);
    for (int class_code = 11; class_code <= 19; ++class_code) {
        char const* comma = class_code == 11 ? "" : ",";
        fmt::format_to(std::back_inserter(overall), R"({}"{}": [{}])", comma, class_code, samples);
        fmt::format_to(std::back_inserter(by_cp), R"({}"{}": {{"t": [[100000, 20000], [300000, 50000], [600000, 80000]], "r": [{}]}})", comma,
            class_code, ratios);
    }
    overall += "}}}";
    by_cp += "}}}";
    auto pools = std::make_shared<ky::ranks::PoolSlots>();
    auto read_overall = ky::ranks::OverallPools::read(overall);
    auto read_by_cp = ky::ranks::CpPools::read(by_cp);
    if (!read_overall || !read_by_cp)
        std::abort();
    pools->set_overall(ky::ranks::Region::Global, *read_overall);
    pools->set_by_cp(ky::ranks::Region::Global, *read_by_cp);
    return pools;
}

// The raid's snapshot ranked by the calculator, then written as the loop sends
// it: with arg 0 the calculator has no pools (the rows keep their figures), with
// arg 1 it ranks every row against the full pools.
void meter_snapshot_text_ranked(benchmark::State& state)
{
    auto store = std::make_shared<ky::combat::DataStorage>();
    ky::test::StoreSetup(*store).killed(4711);
    auto pools = state.range(0) == 1 ? full_pools() : nullptr;
    ky::combat::DpsCalculator calculator(store, std::make_shared<ky::i18n::SkillNames>(), std::make_shared<ky::i18n::NpcTable>(),
        std::make_shared<ky::combat::PingTracker>(), pools);
    auto snapshot = raid_snapshot();
    snapshot.target_mob_code = RANKED_MOB;
    snapshot.dungeon_id = RANKED_DUNGEON;
    std::string out;
    for (auto _ : state) {
        calculator.rank_figures(snapshot);
        out.clear();
        ky::json::write_text(out, snapshot);
        benchmark::DoNotOptimize(out.data());
    }
    if (pools && !snapshot.map.begin()->second.parse_cp)
        state.SkipWithError("the rows were not ranked");
}
BENCHMARK(meter_snapshot_text_ranked)->Arg(0)->Arg(1);

}
