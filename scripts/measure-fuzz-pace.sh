#!/usr/bin/env bash
# Measures how many executions a second each fuzz target makes on one core and
# writes them to tests/fuzz_pace.txt, which the fuzz tests turn into a number of
# executions (pace × KY_FUZZ_SECONDS). Run it after a fuzz target is added or its
# code changes much, on a machine with nothing else running:
#   scripts/measure-fuzz-pace.sh [build dir (build/test)] [seconds (15)] [cores (all)]
# The targets run side by side, one a core.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/test}
seconds=${2:-15}
cores=${3:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

measure() {
  local source=$1 name
  name=$(basename "$source" _fuzz.cpp)
  local binary=$build/tests/fuzz_$name
  [ -x "$binary" ] || { echo "no fuzz target $binary: build $build first" >&2; return 1; }
  "$root/cmake/run_fuzz.sh" "$binary" "$seconds" "$(dirname "$source")/corpus/$name" "$work/$name" \
    > "$work/$name.log" 2>&1
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log" | tail -1)
  [ -n "$runs" ] || { echo "fuzz_$name printed no count of executions" >&2; return 1; }
  echo "$name $((runs / seconds))" > "$work/$name.pace"
}
export -f measure
export root build seconds work

find "$root/tests" -name '*_fuzz.cpp' | sort | xargs -P "$cores" -I{} bash -c 'measure "$@"' _ {}
{
  echo "# Executions a second of each fuzz target on one unshared core (scripts/measure-fuzz-pace.sh)."
  cat "$work"/*.pace | sort
} > "$root/tests/fuzz_pace.txt"
echo "wrote $root/tests/fuzz_pace.txt"
