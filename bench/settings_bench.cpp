/*
 * Times reading, changing and saving settings, each on its own store loaded from a fresh temporary
 * directory. The executor is only handed to load; no benchmark drives it, and the save is asked
 * for directly through save_now().
 */
#include "config/settings.h"

#include "support/manual_executor.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

// Reads and writes of the in-memory map, which pages and loops do many times a second.
void settings_get(benchmark::State& state)
{
    // The settings are declared after the directory and the executor, so they are destroyed before
    // both.
    ky::test::TempDir dir;
    ky::test::ManualExecutor executor;
    auto settings = ky::config::Settings::load(dir.path(), executor, std::nullopt);
    for (int i = 0; i < 150; ++i)
        settings->set(fmt::format("dpsMeter.key{}", i), "value");
    // Built outside the loop so that the lookup is timed without the formatting.
    std::string const key = "dpsMeter.key75";
    for (auto _ : state)
        benchmark::DoNotOptimize(settings->get(key));
}
BENCHMARK(settings_get);

void settings_set_changing(benchmark::State& state)
{
    ky::test::TempDir dir;
    ky::test::ManualExecutor executor;
    auto settings = ky::config::Settings::load(dir.path(), executor, std::nullopt);
    std::uint64_t i = 0;
    // The counter makes each value differ from the one before, also at the wrap from 99 to 0, so
    // no call sets what is already there.
    for (auto _ : state)
        benchmark::DoNotOptimize(settings->set("dpsMeter.windowOpacity", std::to_string(i++ % 100)));
}
BENCHMARK(settings_set_changing);

// One whole save of a typical settings map through the atomic write.
void settings_save(benchmark::State& state)
{
    ky::test::TempDir dir;
    ky::test::ManualExecutor executor;
    auto settings = ky::config::Settings::load(dir.path(), executor, std::nullopt);
    for (int i = 0; i < 150; ++i)
        settings->set(fmt::format("dpsMeter.key{}", i), "value");
    std::uint64_t i = 0;
    for (auto _ : state) {
        // Gives each save a changed value to write; this set is part of the measured time.
        settings->set("dpsMeter.windowOpacity", std::to_string(i++));
        benchmark::DoNotOptimize(settings->save_now());
    }
}
BENCHMARK(settings_save);

}
