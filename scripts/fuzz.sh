#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UBSan) into build-fuzz/, runs
# each on its seeds and regression inputs, then fuzzes each for SECONDS (300 by default), as
# many at a time as there are cores. New inputs and crashes stay in build-fuzz/fuzz-work/.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     e.g. scripts/fuzz.sh 1800 receiver mmi_line
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
case "$seconds" in
  ''|*[!0-9]*) echo "usage: $0 [SECONDS] [TARGET...]" >&2; exit 2 ;;
esac
[ $# -eq 0 ] || shift
scripts/install-deps.sh
scripts/build.sh --fuzz
filter='^fuzz_'
if [ $# -gt 0 ]; then filter="^fuzz_($(IFS='|'; echo "$*"))_"; fi
RQVEL_FUZZ_SECONDS=$seconds ctest --test-dir build-fuzz -R "$filter" --output-on-failure -j"$(nproc)" \
  --timeout $((seconds + 600))
