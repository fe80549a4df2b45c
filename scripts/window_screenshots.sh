#!/usr/bin/env bash
# Screenshots of rqvel's window into docs/screenshots/: local control, remote control (a
# pseudo-terminal as the data port), the compact layout, and a reception in progress on the
# loopback audio with the waterfall; then the same at 192 dpi (a 200 % desktop) with the suffix
# "-192dpi". Qt's offscreen platform draws them: no display is needed. Needs a build
# (build/bin/rqvel-window-screenshots).
#   scripts/window_screenshots.sh [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
shots=$PWD/build/bin/rqvel-window-screenshots
out=${1:-$PWD/docs/screenshots}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The window keeps its placement and the waterfall's choice in the user's settings: a fresh
# place, so that the pictures show the defaults.
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$shots" "$out"
QT_FONT_DPI=192 "$shots" "$out" -192dpi
ls -l "$out"
