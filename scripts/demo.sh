#!/usr/bin/env bash
# Installs what is missing, builds, and runs the station's main job on its built-in default:
# a text message becomes the transmitted audio, written to demo-out/message.wav.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
mkdir -p demo-out
printf 'CQ CQ CQ DE RQVEL RQVEL K\nThe quick brown fox jumps over the lazy dog 0123456789.\n' > demo-out/message.txt
build/bin/rqvel-modem tx --mode 2400S --framing SYNC_EOM demo-out/message.txt demo-out/message.wav
