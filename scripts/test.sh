#!/usr/bin/env bash
# Builds and runs every test: installs what is missing, builds the test build
# (clang, AddressSanitizer and UndefinedBehaviorSanitizer, libFuzzer targets; the
# program the tests start is this build's), runs the page scripts' tests
# (node --test), the unit tests, the integration tests and short fuzz passes,
# checks the formatting and the layers of the includes (scripts/check-layers.sh);
# then builds the threaded store tests a second time with ThreadSanitizer and runs
# them. The optimised g++ build of the program is scripts/run-meter.sh's; test.sh
# packs it into the Debian package (CPack), which the package tests read.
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

echo "== Debian package (g++, optimised; read by the package tests)"
ky_configure_release
# Only the package's programs: the developer tools of the tree are not packed.
ky_build build/release solvey-dps solvey-dps-update
(cd build/release && cpack -G DEB >/dev/null)
export KY_PACKAGE_DEB="$root/build/release/kyrdane-dps-meter_1.0.0_$(dpkg --print-architecture).deb"

echo "== test build (clang, ASan + UBSan, fuzzers)"
# Both builds compile the library in batches of sources (KY_UNITY): most of a
# source's compile time goes to the headers it includes. The test build's
# programs share one copy of the library (KY_SHARED_CORE): linked into each,
# they took over 30 GB of disk.
ky_configure build/test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKY_SANITIZE=ON -DKY_FUZZ=ON -DKY_BENCH=OFF -DKY_UNITY=ON -DKY_SHARED_CORE=ON -DKY_FUZZ_SECONDS="${KY_FUZZ_SECONDS:-15}"
ky_build build/test

echo "== tests"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=${KY_JOBS:-$(nproc)}
# The fuzz passes run beside the other tests at the lowest priority, in the time
# the live suites leave while they wait for windows and pages: each makes a fixed
# number of executions (tests/fuzz_pace.txt), however long it takes beside them.
# They run from the tests folder so that the two runs keep their records apart.
fuzz_log="$root/build/test/fuzz-passes.log"
(cd build/test/tests && exec nice -n 19 ctest -L fuzz --output-on-failure -j "$jobs" >"$fuzz_log" 2>&1) &
fuzz_run=$!
tests_status=0
(cd build/test && ctest -LE fuzz --output-on-failure -j "$jobs" --timeout 900) || tests_status=$?
fuzz_status=0
wait "$fuzz_run" || fuzz_status=$?
echo "== fuzz passes"
cat "$fuzz_log"
if [ "$tests_status" -ne 0 ] || [ "$fuzz_status" -ne 0 ]; then
  exit 1
fi

echo "== threaded store tests (clang, ThreadSanitizer)"
cd "$root"
# A build of its own (TSan cannot share one with ASan); only the library and the
# tests labelled "tsan" are built, to keep it cheap.
ky_configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKY_TSAN=ON -DKY_SANITIZE=OFF -DKY_FUZZ=OFF -DKY_BENCH=OFF -DKY_UNITY=ON
ky_build build/tsan tsan_tests
cd "$root/build/tsan"
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  ctest -L tsan --output-on-failure -j "${KY_JOBS:-$(nproc)}" --timeout 300
