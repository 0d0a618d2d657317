#!/usr/bin/env bash
# Builds and runs every test: installs what is missing, builds the test build
# (clang, AddressSanitizer and UndefinedBehaviorSanitizer, libFuzzer targets; the
# program the tests start is this build's), runs the page scripts' tests
# (node --test), the unit tests, the integration tests and short fuzz passes,
# checks the formatting and the layers of the includes (scripts/check-layers.sh);
# builds the threaded store tests a second time with ThreadSanitizer and runs
# them. The optimised g++ build of the program is scripts/run-meter.sh's; test.sh
# packs it into the Debian package (CPack), which the package test reads.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/lib/build.sh

ky_install_deps

echo "== formatting"
scripts/check-format.sh

echo "== layers"
scripts/check-layers.sh

echo "== page scripts (node --test)"
node --test tests/web/

echo "== test build (clang, ASan + UBSan, fuzzers)"
# Both builds compile the library in batches of sources (KY_UNITY): most of a
# source's compile time goes to the headers it includes. The test build's
# programs share one copy of the library (KY_SHARED_CORE): linked into each,
# they took over 30 GB of disk.
ky_configure build/test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKY_SANITIZE=ON -DKY_FUZZ=ON -DKY_BENCH=OFF -DKY_UNITY=ON -DKY_SHARED_CORE=ON -DKY_FUZZ_SECONDS="${KY_FUZZ_SECONDS:-15}"
ky_build build/test

# The package's build and the ThreadSanitizer build run beside the tests, at the
# lowest priority for the processors and the disk: the live suites spend most of
# their time waiting for windows and pages, and on a machine of two cores these
# builds took a sixth of the whole run when they ran on their own. Only the
# package test and the threaded store tests need them; they run at the end.
side_log="$root/build/side-builds.log"
side_builds() {
  echo "== Debian package (g++, optimised; read by the package test)"
  ky_configure_release
  # Only the package's programs: the developer tools of the tree are not packed.
  ky_build build/release solvey-dps solvey-dps-update
  (cd "$root/build/release" && cpack -G DEB >/dev/null)
  echo "== ThreadSanitizer build (clang; the library and the tests labelled tsan)"
  # A build of its own: TSan cannot share one with ASan.
  ky_configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKY_TSAN=ON -DKY_SANITIZE=OFF -DKY_FUZZ=OFF -DKY_BENCH=OFF -DKY_UNITY=ON
  ky_build build/tsan tsan_tests
}
jobs=${KY_JOBS:-$(nproc)}
# On a large machine the two builds take half the cores: their compilers beside
# the suites, the unit tests and the fuzz passes would otherwise ask for more
# memory than such a machine has.
side_jobs=$((jobs > 2 ? (jobs + 1) / 2 : jobs))
(
  renice -n 19 -p "$BASHPID" >/dev/null
  ionice -c 3 -p "$BASHPID" 2>/dev/null || true
  KY_JOBS=$side_jobs side_builds
) >"$side_log" 2>&1 &
side_run=$!

echo "== tests"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Three runs of ctest side by side, each from a folder of its own so that they
# keep their records apart. In front, the integration suites (each counts as two
# processors, see tests/CMakeLists.txt). Beside them, a little less urgent, the
# other tests on half the cores: they need a processor each, where a live suite
# mostly waits. Last in line, the fuzz passes: each makes a fixed number of
# executions (tests/fuzz_pace.txt), however long it takes beside the others.
# A suite of the first two runs that fails is run once more: under this load a
# few wait on a server or the clock longer than they allow (a download test's
# dropped connections, the HTTP client's stalled transfer, the live suites' X
# server and web engine). Only a second failure counts.
ky_ctest_dir() {
  mkdir -p "$root/build/test/$1"
  printf 'subdirs("%s")\n' "$root/build/test/tests" >"$root/build/test/$1/CTestTestfile.cmake"
  echo "$root/build/test/$1"
}
unit_dir=$(ky_ctest_dir unit-run)
fuzz_dir=$(ky_ctest_dir fuzz-run)
unit_log="$root/build/test/unit-tests.log"
fuzz_log="$root/build/test/fuzz-passes.log"
(cd "$unit_dir" && exec nice -n 10 ctest -LE 'integration|fuzz' -E '^package\.deb$' --output-on-failure \
  -j "$(((jobs + 1) / 2))" --timeout 900 --repeat until-pass:2 >"$unit_log" 2>&1) &
unit_run=$!
(cd "$fuzz_dir" && exec nice -n 19 ctest -L fuzz --output-on-failure -j "$jobs" >"$fuzz_log" 2>&1) &
fuzz_run=$!
tests_status=0
(cd build/test && ctest -L integration --output-on-failure -j "$jobs" --timeout 900 --repeat until-pass:2) || tests_status=$?
unit_status=0
wait "$unit_run" || unit_status=$?
echo "== unit tests"
cat "$unit_log"
fuzz_status=0
wait "$fuzz_run" || fuzz_status=$?
echo "== fuzz passes"
cat "$fuzz_log"
side_status=0
wait "$side_run" || side_status=$?
cat "$side_log"
if [ "$tests_status" -ne 0 ] || [ "$unit_status" -ne 0 ] || [ "$fuzz_status" -ne 0 ] || [ "$side_status" -ne 0 ]; then
  exit 1
fi

echo "== package test"
export KY_PACKAGE_DEB="$root/build/release/kyrdane-dps-meter_1.0.0_$(dpkg --print-architecture).deb"
(cd build/test && ctest -R '^package\.deb$' --output-on-failure)

echo "== threaded store tests (ThreadSanitizer)"
cd "$root/build/tsan"
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  ctest -L tsan --output-on-failure -j "$jobs" --timeout 300
