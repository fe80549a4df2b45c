#!/usr/bin/env bash
# Runs one fuzz target (see CMakeLists.txt beside this file).
#   run-target.sh inputs BINARY NAME WORKDIR [FLAG...]  every seed and regression input once
#   run-target.sh run BINARY NAME WORKDIR [FLAG...]     fuzzing for $RQVEL_FUZZ_SECONDS (15)
# Seeds are fuzz/corpus/NAME/, inputs of fixed faults fuzz/regressions/NAME/. New inputs go
# to WORKDIR/corpus, crashes to WORKDIR/crashes.
set -euo pipefail
mode=$1 binary=$2 name=$3 work=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
dirs=()
for d in "$here/corpus/$name" "$here/regressions/$name"; do
  if [ -d "$d" ]; then dirs+=("$d"); fi
done
# An input takes well under a second; the timeout leaves room for a machine shared with other
# work (10 s gave false alarms) and still stops an endless loop.
flags=(-timeout=25 -rss_limit_mb=2048 "$@")
case $mode in
  inputs)
    files=()
    for d in "${dirs[@]}"; do
      for f in "$d"/*; do [ -f "$f" ] && files+=("$f"); done
    done
    if [ ${#files[@]} -eq 0 ]; then
      echo "no inputs for $name"
      exit 0
    fi
    exec "$binary" "${flags[@]}" "${files[@]}"
    ;;
  run)
    mkdir -p "$work/corpus" "$work/crashes"
    if ! "$binary" "${flags[@]}" -max_total_time="${RQVEL_FUZZ_SECONDS:-15}" -print_final_stats=1 \
        -artifact_prefix="$work/crashes/" "$work/corpus" "${dirs[@]}"; then
      echo "fuzz_$name found a fault; its input is in $work/crashes/. Fix it, add a test in tests/" \
           "and keep the input in fuzz/regressions/$name/." >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 inputs|run BINARY NAME WORKDIR [FLAG...]" >&2
    exit 2
    ;;
esac
