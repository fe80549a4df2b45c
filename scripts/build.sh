#!/usr/bin/env bash
# Configures and builds into build/, build-<sanitizer>/ with --sanitize, or the clang fuzz
# targets into build-fuzz/ with --fuzz.
#   scripts/build.sh [--sanitize address|thread | --fuzz] [--no-window] [--target TARGET ...]
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=""
fuzz=0
window=ON
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize="$2"; shift 2 ;;
    --fuzz) fuzz=1; shift ;;
    --no-window) window=OFF; shift ;;
    --target) targets+=(--target "$2"); shift 2 ;;
    *) echo "usage: $0 [--sanitize address|thread | --fuzz] [--no-window] [--target TARGET ...]" >&2; exit 2 ;;
  esac
done
# A compiler cache, where one is installed, makes a rebuild of an unchanged file free, also
# from another clone of the tree (paths are taken relative to it).
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
if [ "$fuzz" = 1 ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DRQVEL_FUZZ=ON "${launcher[@]}" >/dev/null
  # The fuzz targets and what they link, not every library of the tree.
  [ ${#targets[@]} -gt 0 ] || targets=(--target fuzz_targets)
  cmake --build build-fuzz -j"$(nproc)" "${targets[@]}"
  exit 0
fi
dir=build
[ -z "$sanitize" ] || dir="build-$sanitize"
cmake -S . -B "$dir" -DRQVEL_SANITIZE="$sanitize" -DRQVEL_WINDOW="$window" "${launcher[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
