#!/usr/bin/env bash
# Configures and builds into build/ (or build-<sanitizer>/ with --sanitize).
#   scripts/build.sh [--sanitize address|thread] [--target TARGET ...]
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=""
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize="$2"; shift 2 ;;
    --target) targets+=(--target "$2"); shift 2 ;;
    *) echo "usage: $0 [--sanitize address|thread] [--target TARGET ...]" >&2; exit 2 ;;
  esac
done
dir=build
[ -z "$sanitize" ] || dir="build-$sanitize"
cmake -S . -B "$dir" -DRQVEL_SANITIZE="$sanitize" >/dev/null
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
