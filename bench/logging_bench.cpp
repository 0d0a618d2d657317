#include "logging/log_format.h"

#include <benchmark/benchmark.h>

namespace {

// Formatting one debug-log line: the cost every logged record pays while debug logging is on.
void debug_line_short(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ky::logging::format_debug_line(1'700'000'000'482, ky::logging::Level::Debug, "kyrdane_dps_meter_lib::capture::stream_processor", "Resynchronised after a gap of 1460 bytes"));
}
BENCHMARK(debug_line_short);

void debug_line_cut(benchmark::State& state)
{
    std::string const message(1000, 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(ky::logging::format_debug_line(1'700'000'000'482, ky::logging::Level::Debug, "settings", message));
}
BENCHMARK(debug_line_cut);

}
