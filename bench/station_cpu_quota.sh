#!/usr/bin/env bash
# A headless station's CPU on one core held to a share of it (a slow board's core, roughly):
# the station runs with its sound from a WAV file at the sound card's pace, in a CPU cgroup
# with a quota, pinned to one core; prints the CPU it used per second of audio, how often the
# quota held it back, the audio overruns, and whether the message came through whole.
#   bench/station_cpu_quota.sh [--quota PERCENT] [--core N] [--idle | --receive | --transmit]
#     --idle      (default) 60 s of band noise, no signal
#     --receive   a 2400 BPS LONG message on a moderate channel at 15 dB SNR (76 s)
#     --transmit  a message sent at 150 BPS LONG (a minute), nothing received
# Needs root (a cgroup of its own), a build (build/bin/rqvel, build/bin/rqvel-modem) and sox.
set -euo pipefail
cd "$(dirname "$0")/.."
quota=25
core=$(($(nproc) - 1))
scene=idle
while [ $# -gt 0 ]; do
  case "$1" in
    --quota) quota=$2; shift 2 ;;
    --core) core=$2; shift 2 ;;
    --idle) scene=idle; shift ;;
    --receive) scene=receive; shift ;;
    --transmit) scene=transmit; shift ;;
    *) echo "usage: $0 [--quota PERCENT] [--core N] [--idle | --receive | --transmit]" >&2; exit 2 ;;
  esac
done
rqvel=$PWD/build/bin/rqvel
modem=$PWD/build/bin/rqvel-modem
work=$(mktemp -d)
group=""
cleanup() {
  [ -z "${pid:-}" ] || kill -TERM "$pid" 2>/dev/null || true
  [ -z "$group" ] || rmdir "$group" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The message: 20000 bytes of text, 76 s at 2400 BPS LONG.
head -c 15000 /dev/urandom | base64 -w 76 >"$work/message.txt"
case $scene in
  idle)
    sox -n -r 48000 -b 16 -c 1 "$work/in.wav" synth 60 whitenoise vol 0.05
    audio="file:in=$work/in.wav"
    seconds=60 ;;
  receive)
    "$modem" tx --mode 2400L "$work/message.txt" "$work/tx.wav" >/dev/null 2>&1
    "$modem" channel --channel moderate --snr 15 --seed 3 "$work/tx.wav" "$work/in.wav" >/dev/null 2>&1
    audio="file:in=$work/in.wav"
    seconds=$(soxi -D "$work/in.wav" | cut -d. -f1) ;;
  transmit)
    # A typed message holds at most 1k: 936 bytes take about a minute at 150 BPS LONG.
    head -c 700 /dev/urandom | base64 -w 0 >"$work/message.txt"
    audio="file:out=$work/out.wav"
    mode=150L
    seconds=70 ;;
esac
mkdir -p "$work/station"
"$rqvel" config --station "$work/station" mmiCli=0 framingMode=SYNC_EOM dataRateMode="${mode:-2400L}" >/dev/null

# A CPU cgroup with the quota: systemd's where it runs, otherwise one of the cgroup file system.
period=100000
limit=$((period * quota / 100))
if [ -d /run/systemd/system ]; then
  limited=(systemd-run --quiet --scope -p "CPUQuota=${quota}%")
else
  if [ -d /sys/fs/cgroup/cpu ] && [ -w /sys/fs/cgroup/cpu ]; then
    group=/sys/fs/cgroup/cpu/rqvel-bench-$$
    mkdir "$group"
    echo $period >"$group/cpu.cfs_period_us"
    echo $limit >"$group/cpu.cfs_quota_us"
  elif [ -f /sys/fs/cgroup/cgroup.controllers ]; then
    group=/sys/fs/cgroup/rqvel-bench-$$
    mkdir "$group"
    echo "$limit $period" >"$group/cpu.max"
  else
    echo "no way to set a CPU quota here" >&2
    exit 1
  fi
  limited=(sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$group")
fi
mkfifo "$work/input"
"${limited[@]}" taskset -c "$core" "$rqvel" --headless --station "$work/station" --audio "$audio" \
  <"$work/input" >"$work/out.txt" 2>&1 &
pid=$!
exec 3>"$work/input"
[ $scene != transmit ] || { cat "$work/message.txt"; echo; } >&3
sleep "$seconds"
sleep 3
# utime + stime of the whole process, in clock ticks.
ticks=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
kill -TERM "$pid"
wait "$pid" || true
pid=""
hz=$(getconf CLK_TCK)
throttled=$(awk '/^nr_throttled/ { print $2 } /^throttled_usec/ { print $2 }' "$group/cpu.stat" 2>/dev/null | head -1)
periods=$(awk '/^nr_periods/ { print $2 }' "$group/cpu.stat" 2>/dev/null)
overruns=$(grep -c "Audio input overrun" "$work/out.txt" || true)
awk -v t="$ticks" -v hz="$hz" -v s="$((seconds + 3))" -v q="$quota" -v sc="$scene" \
  'BEGIN { printf "%s, quota %d%% of one core: %.1f%% of the core (%.1f ms CPU per second of audio)\n", sc, q, t / hz / s * 100, t / hz / s * 1000 }'
echo "  quota periods: ${periods:-?}, of them held back: ${throttled:-?}; audio input overruns: $overruns"
case $scene in
  receive)
    # The received text is printed as it arrives; the message's lines must all be there.
    if grep -q "EOM Detected" "$work/out.txt" && [ "$(grep -cxFf "$work/message.txt" "$work/out.txt")" -eq "$(wc -l <"$work/message.txt")" ]; then
      echo "  the message came through whole"
    else
      echo "  the message did NOT come through whole"
    fi ;;
  transmit)
    # The recording of what was sent holds the whole transmission (the line between CR LFs).
    if "$modem" rx --quiet "$work/out.wav" "$work/sent.txt" >/dev/null 2>&1 &&
      [ "$(tr -d '\r\n' <"$work/sent.txt")" = "$(cat "$work/message.txt")" ]; then
      echo "  the transmission was recorded whole"
    else
      echo "  the transmission was NOT recorded whole"
    fi ;;
esac
