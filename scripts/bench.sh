#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them; arguments go to Google Benchmark
# (for example --benchmark_filter=Settings).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
export CCACHE_DIR=${CCACHE_DIR:-${HOME:-/tmp}/.cache/ccache}
# Paths inside the clone are hashed relative to it, so a fresh clone elsewhere
# (as CI makes) still finds its objects in the cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DKY_BENCH=ON >/dev/null
cmake --build build/bench -j "$(nproc)" --target ky_bench
exec build/bench/bench/ky_bench "$@"
