#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them.
#
#   scripts/bench.sh [Google Benchmark arguments]
#       the Google Benchmark programs (for example --benchmark_filter=Settings)
#   scripts/bench.sh --page [--seconds N] [--period-ms N] [--unchanged N] [--players N]
#       the meter page's update step in the real web engine under its own Xvfb
#       (bench/meter_page_bench.cpp): a 24-player raid, "dps-update" every 100 ms
#       for 60 s, then the last snapshot 50 times unchanged; prints the script time
#       per update (median, 95th percentile, longest) and the updates whose work
#       exceeded one frame. Needs Xvfb and openbox (scripts/install-deps.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
target=ky_bench
if [[ "${1-}" == "--page" ]]; then
  target=ky_meter_page_bench
  shift
fi
scripts/install-deps.sh
export CCACHE_DIR=${CCACHE_DIR:-${HOME:-/tmp}/.cache/ccache}
# Paths inside the clone are hashed relative to it, so a fresh clone elsewhere
# (as CI makes) still finds its objects in the cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DKY_BENCH=ON >/dev/null
cmake --build build/bench -j "${KY_JOBS:-$(nproc)}" --target "$target"
exec "build/bench/bench/$target" "$@"
