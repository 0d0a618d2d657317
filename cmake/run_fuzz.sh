#!/usr/bin/env bash
# Runs one libFuzzer target over its committed seeds.
#   run_fuzz.sh <binary> <seconds> <seeds> <work> [<executions per second>]
# With a pace (executions a second on one unshared core, tests/fuzz_pace.txt) the
# pass makes pace × seconds executions however long a shared machine takes for
# them, so that a pass run beside other work checks as much as one run alone;
# without one it runs for the seconds. New inputs go to a work folder in the build
# tree, never into the seed folder.
set -euo pipefail
binary=$1 seconds=$2 seeds=$3 work=$4 pace=${5:-}
mkdir -p "$work/corpus" "$work/artifacts"
[ -d "$seeds" ] || { echo "missing seed corpus: $seeds" >&2; exit 1; }
length=(-max_total_time="$seconds")
if [ -n "$pace" ]; then
  # The time bound only stops a pass that a starved machine would keep for ever.
  length=(-runs=$((pace * seconds)) -max_total_time=$((seconds * 40)))
fi
exec "$binary" "${length[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds"
