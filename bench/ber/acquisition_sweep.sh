#!/usr/bin/env bash
# The acquisition curves of docs/PERFORMANCE.md: each mode family on white noise, `poor` and
# 5 ms / 5 Hz, from 6 dB below the family's row to 1 dB below it.
#   bench/ber/acquisition_sweep.sh RQVEL_BER OUT_DIR [MESSAGES] [extra rqvel-ber options...]
set -euo pipefail
ber="$1"
out="$2"
messages="${3:-1000}"
shift 3 || shift $#
mkdir -p "$out"
# family: modes and the row's SNR (the lowest row of the family).
families=(
  "75S,75L 2"
  "150S,600L 5"
  "1200S,2400L 10"
  "2400V 10"
  "4800U 17"
)
for family in "${families[@]}"; do
  read -r modes row <<<"$family"
  from=$((row - 6))
  to=$((row - 1))
  nice -n 10 "$ber" --acquisition --messages "$messages" --threads "${THREADS:-6}" --mode "$modes" \
    --channel awgn,poor,5ms5hz --snr "$from:$to:1" --out "$out/${modes//,/-}" "$@" >/dev/null
  echo "$modes done" >&2
done
cat "$out"/*/acquisition.md
