#!/usr/bin/env bash
# Runs the meter program end to end and prints three figures with their goals: the
# hit-to-screen latency at update periods of 100 and 200 ms (p50, p95, max), the idle
# CPU of the meter and its web processes, and their memory after a long raid
# replayed at top speed (its first 4 s, where the meter finds the stream, at their
# pace; --multiplier X replays the rest at X times its pace instead), with the rows
# the meter shows and the packets it lost.
#
#   bench/meter-live.sh [--minutes N] [--idle-seconds N] [--multiplier X]
#       (defaults: a 240-minute raid, 60 s idle, top speed)
#
# Needs root (the meter runs as "nobody" in a network namespace of its own). Builds
# optimised in build/bench, with the test build's control socket, and writes the
# raid once per length, under build/bench/raid/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

minutes=240
passed=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --minutes) minutes=${2-}; shift 2 ;;
    --idle-seconds | --multiplier) [[ $# -ge 2 ]] || { echo "$1 needs a value" >&2; exit 2; }; passed+=("$1" "$2"); shift 2 ;;
    *) echo "usage: bench/meter-live.sh [--minutes N] [--idle-seconds N] [--multiplier X]" >&2; exit 2 ;;
  esac
done
[[ "$minutes" =~ ^[1-9][0-9]*$ ]] || { echo "minutes is a whole number" >&2; exit 2; }

scripts/install-deps.sh >&2
export CCACHE_DIR=${CCACHE_DIR:-${HOME:-/tmp}/.cache/ccache}
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
jobs="${KY_JOBS:-4}"
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKY_TESTS=ON -DKY_BENCH=ON \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build/bench -j "$jobs" --target kyrdane-dps-meter fake_game_window ky_raid_generator ky_meter_live_bench >/dev/null

generator=build/bench/bench/ky_raid_generator
raid=build/bench/raid/raid-${minutes}m.pcap
mkdir -p build/bench/raid
if [[ ! -f "$raid" || "$generator" -nt "$raid" ]]; then
  "$generator" --minutes "$minutes" --out "$raid.part"
  mv "$raid.part" "$raid"
fi

exec build/bench/bench/ky_meter_live_bench --raid "$raid" "${passed[@]}"
