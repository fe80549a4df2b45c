#!/usr/bin/env bash
# Installs what is missing, builds, and runs the station's main job on its built-in default,
# with no radio and no sound card: a text message is modulated into the audio the radio would
# transmit, passed through the built-in HF channel simulator (two fading paths, 2 ms apart,
# 1 Hz Doppler spread, 18 dB SNR) and demodulated back to the same text.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
out=demo-out
mkdir -p "$out"
printf 'CQ CQ CQ DE RQVEL RQVEL K\nThe quick brown fox jumps over the lazy dog 0123456789.\n' > "$out/message.txt"
modem=build/bin/rqvel-modem
echo "== transmit: $out/message.txt -> $out/sent.wav"
$modem tx --mode 600L --framing SYNC_EOM --level 50 "$out/message.txt" "$out/sent.wav"
echo "== HF channel: $out/sent.wav -> $out/heard.wav"
$modem channel --channel poor --snr 18 --seed 7 "$out/sent.wav" "$out/heard.wav"
echo "== receive: $out/heard.wav -> $out/received.txt"
$modem rx "$out/heard.wav" "$out/received.txt"
echo "== received text:"
cat "$out/received.txt"
if cmp -s "$out/message.txt" "$out/received.txt"; then
  echo "== the received message matches the sent one, byte for byte"
else
  echo "== the received message differs from the sent one" >&2
  exit 1
fi
