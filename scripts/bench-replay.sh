#!/usr/bin/env bash
# Times the replay of a long generated raid against libpcap's plain reading of the
# same file (tcpdump -r FILE -w /dev/null), several runs of each in turn, and prints
# the best times, their ratio, the time per packet and the replay's peak memory.
#
#   scripts/bench-replay.sh [--minutes N] [--runs N]     (defaults: 240 minutes, 5 runs)
#
# Builds optimised what it needs (the generator in build/bench, the replay in
# build/tools) and writes the raid once per length, under build/bench/raid/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

minutes=240
runs=5
while [[ $# -gt 0 ]]; do
  case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: scripts/bench-replay.sh [--minutes N] [--runs N]" >&2; exit 2 ;;
  esac
done
[[ "$minutes" =~ ^[1-9][0-9]*$ && "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "minutes and runs are whole numbers" >&2; exit 2; }

scripts/install-deps.sh >&2
export CCACHE_DIR=${CCACHE_DIR:-${HOME:-/tmp}/.cache/ccache}
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
jobs="${KY_JOBS:-4}"
launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKY_TESTS=ON -DKY_BENCH=ON "${launcher[@]}" >/dev/null
cmake --build build/bench -j "$jobs" --target ky_raid_generator >/dev/null
cmake -S . -B build/tools -G Ninja -DCMAKE_BUILD_TYPE=Release -DKY_TESTS=OFF -DKY_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build/tools -j "$jobs" --target ky-replay >/dev/null

generator=build/bench/bench/ky_raid_generator
replay=build/tools/tools/replay_tool/ky-replay
raid=build/bench/raid/raid-${minutes}m.pcap
mkdir -p build/bench/raid
if [[ ! -f "$raid" || "$generator" -nt "$raid" ]]; then
  "$generator" --minutes "$minutes" --out "$raid.part"
  mv "$raid.part" "$raid"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs a command once; prints its wall time in ns and its peak memory in KiB.
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$scratch/rss" "$@" >"$scratch/out" 2>"$scratch/err"
  end=$(date +%s%N)
  echo "$((end - start)) $(tail -n 1 "$scratch/rss")"
}

best_replay=0 best_reader=0 peak=0
for ((run = 1; run <= runs; ++run)); do
  read -r replay_ns replay_kib < <(measure "$replay" "$raid")
  cp "$scratch/out" "$scratch/summary"
  read -r reader_ns _ < <(measure tcpdump -r "$raid" -w /dev/null)
  ((best_replay == 0 || replay_ns < best_replay)) && best_replay=$replay_ns
  ((best_reader == 0 || reader_ns < best_reader)) && best_reader=$reader_ns
  ((replay_kib > peak)) && peak=$replay_kib
done

frames=$(sed -n 's/^packets: [0-9]* (\([0-9]*\) frames read.*/\1/p' "$scratch/summary")
hits=$(sed -n 's/^hits: //p' "$scratch/summary")
awk -v replay="$best_replay" -v reader="$best_reader" -v frames="${frames:-0}" -v peak="$peak" \
  -v hits="${hits:-0}" -v file="$raid" -v runs="$runs" -v digest="$(md5sum <"$scratch/summary" | cut -c1-32)" 'BEGIN {
  printf "raid: %s (%d packets, %d hits), best of %d runs\n", file, frames, hits, runs
  printf "replay:  %.3f s (%.2f us a packet)\n", replay / 1e9, frames ? replay / 1e3 / frames : 0
  printf "tcpdump: %.3f s\n", reader / 1e9
  printf "ratio:   %.1f\n", replay / reader
  printf "replay peak memory: %.1f MiB\n", peak / 1024
  printf "replay summary digest: %s\n", digest
}'
