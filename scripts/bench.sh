#!/usr/bin/env bash
# Builds the benchmarks optimised and runs one of them.
#
#   scripts/bench.sh [micro] [Google Benchmark arguments]
#       the Google Benchmark programs (for example --benchmark_filter=Settings)
#   scripts/bench.sh page [--seconds N] [--period-ms N] [--unchanged N] [--players N] [--rank-swing N]
#       (also scripts/bench.sh --page ...)
#       the meter page's update step in the real web engine under its own Xvfb
#       (bench/meter_page_bench.cpp): a 24-player raid, "dps-update" every 100 ms
#       for 60 s, then the last snapshot 50 times unchanged; prints the script time
#       per update (median, 95th percentile, longest) and the updates whose work
#       exceeded one frame; every 30 s each process's anonymous memory, and past
#       two minutes the web process's rise from then to the end (goal within
#       30 MB over 20 minutes: --seconds 1200). --rank-swing N: the damage
#       dealers swing above and below one pace over N updates, so that the rows
#       keep changing places all fight long. Needs Xvfb and openbox
#       (scripts/install-deps.sh).
#   scripts/bench.sh replay [--minutes N] [--runs N]     (defaults: 240 minutes, 5 runs)
#       times the replay of a long generated raid against libpcap's plain reading
#       of the same file (tcpdump -r FILE -w /dev/null), several runs of each in
#       turn, and prints the best times, their ratio, the time per packet and the
#       replay's peak memory. Builds the generator in build/bench and the replay in
#       build/tools.
#   scripts/bench.sh live [--minutes N] [--idle-seconds N] [--multiplier X] [--sample-seconds N] [--only idle]
#       (defaults: a 240-minute raid, 60 s idle, top speed, a sample every 30 s;
#       --only idle: the idle figure alone)
#       runs the meter program end to end and prints four figures with their
#       goals: the hit-to-screen latency at update periods of 100 and 200 ms (p50,
#       p95, max; from each hit packet's send time on the link to the frame
#       drawn after the update that holds it), the idle CPU of the meter and its web processes, and their
#       memory after a long raid replayed at top speed (its first 4 s, where the
#       meter finds the stream, at their pace; --multiplier X replays the rest at X
#       times its pace instead), with the rows the meter shows, the packets it
#       lost and the share of its growth that is the packet ring's payload (the
#       raid's payload within the ring's age and byte limits); while the raid plays, each process's anonymous memory every
#       --sample-seconds, and at the game's pace (--multiplier 1 --minutes 60) the
#       web process's rise after the raid's first ten minutes; last, the orderly
#       quit after the raid. Needs root (the meter runs as "nobody" in a network namespace of its
#       own). Builds in build/bench, with the test build's control socket.
#   scripts/bench.sh plugins [--minutes N]     (default: a 240-minute raid)
#       plays a long generated raid through the capture pipeline with two plugins
#       whose decoders fire on every hit and the plugin event feed delivering on
#       the capture's clock into a shell that drops what it is sent; prints the
#       most events and bytes each plugin's queue and replay buffer held against
#       their bounds, the largest emit, and the resident memory as the raid went
#       on; then the same with a feed that falls behind (a pass a minute: large
#       batches in capped emits), with the feed stalled (the queue alone bounds
#       it) and with no plugin (the memory the plugins add). Fails when a bound
#       is passed.
#
# replay, live and plugins write the raid once per length, under build/bench/raid/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/lib/build.sh

command=micro
case "${1-}" in
  micro | page | replay | live | plugins) command=$1; shift ;;
  --page) command=page; shift ;;
esac

# Writes the generated raid of `minutes` once (again when the generator changed)
# and names it in `raid`.
generate_raid() {
  local generator=build/bench/bench/ky_raid_generator
  raid=build/bench/raid/raid-${minutes}m.pcap
  mkdir -p build/bench/raid
  if [[ ! -f "$raid" || "$generator" -nt "$raid" ]]; then
    "$generator" --minutes "$minutes" --out "$raid.part"
    mv "$raid.part" "$raid"
  fi
}

micro_or_page() {
  local target=$1
  shift
  ky_install_deps
  ky_configure build/bench -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DKY_BENCH=ON
  ky_build build/bench "$target"
  exec "build/bench/bench/$target" "$@"
}

replay() {
  minutes=240
  local runs=5
  while [[ $# -gt 0 ]]; do
    case "$1" in
      --minutes) minutes=$2; shift 2 ;;
      --runs) runs=$2; shift 2 ;;
      *) echo "usage: scripts/bench.sh replay [--minutes N] [--runs N]" >&2; exit 2 ;;
    esac
  done
  [[ "$minutes" =~ ^[1-9][0-9]*$ && "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "minutes and runs are whole numbers" >&2; exit 2; }

  ky_install_deps
  ky_configure build/bench -DCMAKE_BUILD_TYPE=Release -DKY_TESTS=ON -DKY_BENCH=ON
  ky_build build/bench ky_raid_generator >/dev/null
  ky_configure build/tools -DCMAKE_BUILD_TYPE=Release -DKY_TESTS=OFF -DKY_BENCH=OFF
  ky_build build/tools ky-replay >/dev/null

  local replay=build/tools/tools/replay_tool/ky-replay
  generate_raid

  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT

  local best_replay=0 best_reader=0 peak=0 run replay_ns replay_kib reader_ns
  for ((run = 1; run <= runs; ++run)); do
    read -r replay_ns replay_kib < <(measure "$replay" "$raid")
    cp "$scratch/out" "$scratch/summary"
    read -r reader_ns _ < <(measure tcpdump -r "$raid" -w /dev/null)
    ((best_replay == 0 || replay_ns < best_replay)) && best_replay=$replay_ns
    ((best_reader == 0 || reader_ns < best_reader)) && best_reader=$reader_ns
    ((replay_kib > peak)) && peak=$replay_kib
  done

  local frames hits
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
}

# Runs a command once; prints its wall time in ns and its peak memory in KiB.
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$scratch/rss" "$@" >"$scratch/out" 2>"$scratch/err"
  end=$(date +%s%N)
  echo "$((end - start)) $(tail -n 1 "$scratch/rss")"
}

live() {
  minutes=240
  local passed=()
  while [[ $# -gt 0 ]]; do
    case "$1" in
      --minutes) minutes=${2-}; shift 2 ;;
      --idle-seconds | --multiplier | --sample-seconds | --only) [[ $# -ge 2 ]] || { echo "$1 needs a value" >&2; exit 2; }; passed+=("$1" "$2"); shift 2 ;;
      *) echo "usage: scripts/bench.sh live [--minutes N] [--idle-seconds N] [--multiplier X] [--sample-seconds N] [--only idle]" >&2; exit 2 ;;
    esac
  done
  [[ "$minutes" =~ ^[1-9][0-9]*$ ]] || { echo "minutes is a whole number" >&2; exit 2; }

  ky_install_deps
  ky_configure build/bench -DCMAKE_BUILD_TYPE=Release -DKY_TESTS=ON -DKY_BENCH=ON
  ky_build build/bench solvey-dps fake_game_window ky_raid_generator ky_meter_live_bench >/dev/null
  generate_raid
  exec build/bench/bench/ky_meter_live_bench --raid "$raid" "${passed[@]}"
}

plugins() {
  minutes=240
  while [[ $# -gt 0 ]]; do
    case "$1" in
      --minutes) minutes=${2-}; shift 2 ;;
      *) echo "usage: scripts/bench.sh plugins [--minutes N]" >&2; exit 2 ;;
    esac
  done
  [[ "$minutes" =~ ^[1-9][0-9]*$ ]] || { echo "minutes is a whole number" >&2; exit 2; }

  ky_install_deps
  ky_configure build/bench -DCMAKE_BUILD_TYPE=Release -DKY_TESTS=ON -DKY_BENCH=ON
  ky_build build/bench ky_raid_generator ky_plugin_memory_bench >/dev/null
  generate_raid
  local feed status=0
  for feed in delivered behind stalled none; do
    build/bench/bench/ky_plugin_memory_bench --raid "$raid" --feed "$feed" || status=1
    echo
  done
  exit "$status"
}

case "$command" in
  micro) micro_or_page ky_bench "$@" ;;
  page) micro_or_page ky_meter_page_bench "$@" ;;
  replay) replay "$@" ;;
  live) live "$@" ;;
  plugins) plugins "$@" ;;
esac
