#!/usr/bin/env bash
# Screenshots of rqvel's window under Xvfb, into docs/screenshots/: local control, remote
# control (a pseudo-terminal as the data port), the compact layout, and a reception in progress
# on the loopback audio. Needs a build (build/bin/rqvel), xvfb-run, xdotool and ImageMagick.
#   scripts/window_screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
rqvel=$PWD/build/bin/rqvel
out=$PWD/docs/screenshots
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

station() {  # a folder with empty scripts, so no "FILE NOT FOUND" box waits at start
  mkdir -p "$work/$1"
  for f in CONFIG.DAT STARTUP.DAT SHUTDOWN.DAT; do printf '# none\r\n' > "$work/$1/$f"; done
  echo "$work/$1"
}

# shoot NAME DIR SECONDS [ACTIONS [AFTER]]: starts rqvel, runs the xdotool actions, waits,
# grabs, then runs AFTER.
shoot() {
  local name=$1 dir=$2 wait=$3 actions=${4:-} after=${5:-}
  xvfb-run -a -s "-screen 0 700x720x24" bash -c "
    '$rqvel' --station '$dir' --audio loopback >/dev/null 2>&1 &
    pid=\$!
    sleep 3
    win=\$(xdotool search --name 'RQ-VEL' | head -1)
    xdotool windowmove \$win 0 0
    sleep 0.5
    $actions
    sleep $wait
    import -window \$win '$out/$name.png'
    $after
    kill \$pid; wait \$pid 2>/dev/null || true"
}

shoot local-control "$(station local)" 1

remote=$(station remote)
python3 -c 'import os,pty,sys,time; m,s=pty.openpty(); print(os.ttyname(s), flush=True); time.sleep(40)' > "$work/pty" &
ptyholder=$!
until [ -s "$work/pty" ]; do sleep 0.1; done
echo "3 $(cat "$work/pty")" > "$remote/PORTS.DAT"
"$rqvel" config --station "$remote" dataPort=3 dataBaud=19200 > /dev/null
shoot remote-control "$remote" 1
kill $ptyholder 2>/dev/null || true

compact=$(station compact)
"$rqvel" config --station "$compact" configHidden=1 > /dev/null
shoot compact-layout "$compact" 1

# A message typed into the transmit pane and sent: the loopback hears it while it is sent.
receiving=$(station receiving)
"$rqvel" config --station "$receiving" dataRateMode=300S > /dev/null
# The display is black on every refresh without new points (every other one while receiving):
# frames are taken for a few seconds and one with points, text arriving, is kept.
frames=$work/frames
mkdir -p "$frames"
shoot reception-in-progress "$receiving" 0 "
    xdotool mousemove --window \$win 200 590 click 1
    xdotool type --delay 5 'CQ CQ CQ DE RQVEL THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789'
    xdotool key Return
    xdotool type --delay 5 'SECOND LINE: THE WINDOW SHOWS THE RECEPTION AS IT ARRIVES'
    xdotool mousemove --window \$win 568 476 click 1" "
    for i in \$(seq 1 10); do sleep 0.37; import -window \$win $frames/\$i.png; done"
for i in 7 8 6 9 5; do
  # the display object's green points
  if [ "$(convert "$frames/$i.png" -crop 110x100+20+195 -format '%[fx:maxima.g>0.5]' info:)" = 1 ]; then
    cp "$frames/$i.png" "$out/reception-in-progress.png"
    break
  fi
done
ls -l "$out"
