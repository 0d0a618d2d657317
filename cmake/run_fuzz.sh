#!/usr/bin/env bash
# Runs one libFuzzer target for a fixed time over its committed seeds.
# New inputs go to a work folder in the build tree, never into the seed folder.
set -euo pipefail
binary=$1 seconds=$2 seeds=$3 work=$4
mkdir -p "$work/corpus" "$work/artifacts"
[ -d "$seeds" ] || { echo "missing seed corpus: $seeds" >&2; exit 1; }
exec "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds"
