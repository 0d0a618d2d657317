#!/usr/bin/env bash
# Builds and runs every test: installs what is missing, builds the test build
# (clang, AddressSanitizer and UndefinedBehaviorSanitizer, libFuzzer targets),
# runs the page scripts' tests (node --test), the unit tests, the integration
# tests and short fuzz passes, checks the formatting, the layers of the includes
# (scripts/check-layers.sh) and that the program itself builds with g++; then
# builds the threaded store tests a second time with ThreadSanitizer and runs them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${KY_JOBS:-$(nproc)}

scripts/install-deps.sh

export CCACHE_DIR=${CCACHE_DIR:-${HOME:-/tmp}/.cache/ccache}
# Paths inside the clone are hashed relative to it, so a fresh clone elsewhere
# (as CI makes) still finds its objects in the cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

echo "== formatting"
scripts/check-format.sh

echo "== layers"
scripts/check-layers.sh

echo "== page scripts (node --test)"
node --test tests/web/

echo "== test build (clang, ASan + UBSan, fuzzers)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  -DKY_SANITIZE=ON -DKY_FUZZ=ON -DKY_BENCH=OFF \
  -DKY_FUZZ_SECONDS="${KY_FUZZ_SECONDS:-15}" >/dev/null
cmake --build build/test -j "$jobs"

echo "== program build (g++)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ "${launcher[@]}" -DKY_TESTS=OFF >/dev/null
cmake --build build/release -j "$jobs" --target kyrdane-dps-meter

echo "== tests"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd build/test
ctest --output-on-failure -j "$jobs" --timeout 900

echo "== threaded store tests (clang, ThreadSanitizer)"
cd "$root"
# A build of its own (TSan cannot share one with ASan); only the library and the
# tests labelled "tsan" are built, to keep it cheap.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  -DKY_TSAN=ON -DKY_SANITIZE=OFF -DKY_FUZZ=OFF -DKY_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target tsan_tests
cd build/tsan
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  ctest -L tsan --output-on-failure -j "$jobs" --timeout 300
