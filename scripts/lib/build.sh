# The one way the scripts install what is missing and configure and build a tree.
# Sourced by scripts/test.sh, run-meter.sh, bench.sh and tools/replay, never run.
#
#   ky_install_deps                   the Debian packages of scripts/debian-packages.txt
#   ky_configure DIR [cmake options]  configures the clone into DIR (Ninja, ccache)
#   ky_configure_release              configures build/release, the optimised g++
#                                     build of the program that run-meter.sh runs
#                                     and test.sh packs
#   ky_build DIR [targets]            builds those targets of DIR (all without any);
#                                     KY_JOBS sets the parallelism (default: every core)

ky_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# The compiler cache lives outside the clone. Paths inside the clone are hashed
# relative to it, so a fresh clone elsewhere (as CI makes) still finds its objects
# in the cache; precompiled headers and file times do not stop a hit either.
export CCACHE_DIR=${CCACHE_DIR:-${HOME:-/tmp}/.cache/ccache}
export CCACHE_BASEDIR="$ky_root" CCACHE_NOHASHDIR=true
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}

# The package check prints only when it installs; its lines go to stderr, so that
# a script's own output stays alone on stdout.
ky_install_deps() {
  "$ky_root/scripts/install-deps.sh" >&2
}

ky_configure() {
  local dir=$1
  shift
  local launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$ky_root" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
}

# -O2 without debugging symbols: the package strips them, and they took a sixth of
# the build's time.
ky_configure_release() {
  ky_configure "$ky_root/build/release" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DKY_TESTS=OFF -DKY_UNITY=ON
}

ky_build() {
  local dir=$1
  shift
  local targets=()
  local target
  for target in "$@"; do
    targets+=(--target "$target")
  done
  cmake --build "$dir" -j "${KY_JOBS:-$(nproc)}" "${targets[@]}"
}
