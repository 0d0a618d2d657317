#!/usr/bin/env bash
# Installs what is missing, builds the meter (g++, optimised) and runs it.
# Arguments are passed to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
export CCACHE_DIR=${CCACHE_DIR:-${HOME:-/tmp}/.cache/ccache}
# Paths inside the clone are hashed relative to it, so a fresh clone elsewhere
# (as CI makes) still finds its objects in the cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DKY_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target kyrdane-dps-meter
exec build/release/kyrdane-dps-meter "$@"
