#include "history/fight_history.h"
#include "json/json.h"

#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int FIGHTS = 5'000;

// A fight of a 12-player raid with 13 skill rows each, about 70 KB as a file.
ky::combat::FightRecord raid_fight(int n)
{
    ky::combat::FightRecord record;
    record.id = fmt::format("auto_{}_{}", 9000 + n % 50, 1'760'000'000'000 + std::int64_t { n } * 600'000);
    record.boss_name = "Stand-in Boss";
    record.target_id = 9000 + n % 50;
    record.start_time_ms = 1'760'000'000'000 + std::int64_t { n } * 600'000;
    record.duration_ms = 120'000 + n % 997;
    record.total_damage = 50'000'000 + n;
    record.dungeon_id = 650'100 + n % 5;
    record.mob_code = 2'000'000 + n % 5;
    record.server_id = 1001;
    record.local_actor_id = 100;
    record.killed = n % 3 != 0;
    record.app_version = "1.0.0";
    record.details.target_id = record.target_id;
    record.details.max_hp = 50'000'000;
    record.details.total_target_damage = record.total_damage;
    record.details.battle_time = record.duration_ms;
    record.details.start_time = record.start_time_ms;
    for (int actor = 0; actor < 12; ++actor) {
        ky::combat::DetailsActorSummary row;
        row.actor_id = 100 + actor;
        row.nickname = actor == 0 ? "Lune" : fmt::format("P{}****", actor);
        row.job = fmt::format("job{}", actor % 9);
        row.job_id = 11 + actor % 9;
        row.dbid = 7'000'000 + static_cast<std::uint64_t>(actor);
        row.server_id = 1001;
        record.actors.push_back(row);
        record.jobs.push_back(row.job);
        record.job_ids.push_back(row.job_id);
        for (int skill = 0; skill < 13; ++skill) {
            ky::combat::DetailSkillEntry entry;
            entry.actor_id = row.actor_id;
            entry.code = 11'000'000 + actor * 10'000 + skill;
            entry.name = fmt::format("Stand-in skill {}", skill);
            entry.time = 40 + skill;
            entry.dmg = 200'000 + skill * 1'000;
            entry.min_dmg = 1'000;
            entry.max_dmg = 9'000;
            entry.crit = 12;
            entry.job = row.job;
            record.details.skills.push_back(entry);
        }
    }
    for (int ping = 0; ping < 400; ++ping)
        record.details.ping_history.push_back({ .ts_ms = record.start_time_ms + ping * 300, .ping_ms = 40 + ping % 7 });
    return record;
}

// One folder of FIGHTS fight files, written once for every benchmark below.
fs::path const& fight_folder()
{
    static auto const folder = [] {
        auto dir = std::make_unique<ky::test::TempDir>();
        fs::create_directory(dir->path() / "history");
        for (int n = 0; n < FIGHTS; ++n) {
            auto record = raid_fight(n);
            ky::test::write_file(dir->path() / "history" / (record.id + ".json"), ky::json::to_text(record));
        }
        return dir;
    }();
    return folder->path();
}

// The first listing of a process with no history-index.json: every file parsed.
void history_first_listing_without_index(benchmark::State& state)
{
    auto const& dir = fight_folder();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(dir / "history-index.json");
        ky::history::HistoryStore store(dir);
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.list_fights());
    }
    state.counters["fights"] = FIGHTS;
    state.counters["file_kb"] = static_cast<double>(fs::file_size(dir / "history" / (raid_fight(0).id + ".json"))) / 1024.0;
}
BENCHMARK(history_first_listing_without_index)->Unit(benchmark::kMillisecond)->Iterations(2);

// The listing after one new save: one file parsed, the rest from the index.
void history_listing_after_one_save(benchmark::State& state)
{
    auto const& dir = fight_folder();
    ky::history::HistoryStore store(dir);
    store.set_limit(0);
    benchmark::DoNotOptimize(store.list_fights());
    int n = FIGHTS;
    for (auto _ : state) {
        state.PauseTiming();
        auto saved = store.save_fight(raid_fight(n++));
        if (!saved)
            state.SkipWithError(saved.error().message().c_str());
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.list_fights());
    }
    // Leaves the shared folder as it was; a failed delete only leaves one more file.
    for (int i = FIGHTS; i < n; ++i)
        (void)store.delete_fight(raid_fight(i).id);
}
BENCHMARK(history_listing_after_one_save)->Unit(benchmark::kMillisecond)->Iterations(10);

// A listing of an unchanged folder with the reply text the page receives; no file
// is opened.
void history_unchanged_listing_with_reply(benchmark::State& state)
{
    auto const& dir = fight_folder();
    ky::history::HistoryStore store(dir);
    benchmark::DoNotOptimize(store.list_fights());
    std::size_t reply_bytes = 0;
    for (auto _ : state) {
        auto reply = ky::history::summaries_text(store.list_fights());
        reply_bytes = reply.size();
        benchmark::DoNotOptimize(reply);
    }
    state.counters["reply_kb"] = static_cast<double>(reply_bytes) / 1024.0;
}
BENCHMARK(history_unchanged_listing_with_reply)->Unit(benchmark::kMillisecond);

// A save into a full folder at the limit of 5,000: the listing picks up the new
// file, the oldest fight is removed and archived, the bests are written.
void history_save_that_prunes(benchmark::State& state)
{
    auto const& dir = fight_folder();
    ky::history::HistoryStore store(dir);
    store.set_limit(FIGHTS);
    benchmark::DoNotOptimize(store.list_fights());
    int n = FIGHTS;
    for (auto _ : state) {
        auto saved = store.save_fight(raid_fight(n++));
        if (!saved)
            state.SkipWithError(saved.error().message().c_str());
    }
}
BENCHMARK(history_save_that_prunes)->Unit(benchmark::kMillisecond)->Iterations(20);

}
