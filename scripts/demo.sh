#!/usr/bin/env bash
# Installs what is missing, builds the station, and runs its main job on the built-in default,
# with no radio and no sound card: a headless station in a fresh folder, its audio looped back
# through the built-in HF channel simulator (two Rayleigh-fading paths 2 ms apart, 1 Hz Doppler
# spread, 18 dB SNR). A message typed into the station is transmitted, comes back through the
# channel, is demodulated and shown; the script checks that it arrived whole.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh --target rqvel
rqvel=build/bin/rqvel
station=demo-station
rm -rf "$station"
mkdir -p "$station"
message='CQ CQ CQ DE RQVEL RQVEL K -- The quick brown fox jumps over the lazy dog 0123456789.'

echo "== settings: typed lines are sent as messages, SYNC_EOM framing, 600 BPS LONG"
$rqvel config --station "$station" mmiCli=0 framingMode=SYNC_EOM dataRateMode=600L

echo "== station: rqvel --headless --audio loopback:channel=poor,snr=18"
input="$station/.input"
output="$station/.output"
mkfifo "$input"
$rqvel --headless --station "$station" --audio loopback:channel=poor,snr=18,seed=7 <"$input" >"$output" 2>&1 &
pid=$!
exec 3>"$input"
tail -f "$output" --pid=$pid &
echo "$message" >&3

# The transmission takes about 12 s at 600 bit/s with its long preamble and interleaver.
for _ in $(seq 1 600); do
  grep -q "EOM Detected Modem Reset" "$output" && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
sleep 0.5
kill -INT $pid 2>/dev/null || true
exec 3>&-
status=0
wait $pid || status=$?
sleep 0.2
echo
if [ $status -eq 0 ] && grep -qxF "$message" "$output"; then
  echo "== the received message matches the typed one, character for character"
else
  echo "== the message did not arrive whole (station exit status $status)" >&2
  exit 1
fi
