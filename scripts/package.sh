#!/usr/bin/env bash
# Builds the Debian packages from the build in build/, with CPack, and checks them with lintian:
#   build/package/rqvel_<version>_<arch>.deb      the headless station, rqvel config, rqvel-modem,
#                                                 man pages, the rqvel@ service; no Qt
#   build/package/rqvel-gui_<version>_<arch>.deb  the window, its desktop entry and icon
#   scripts/package.sh                 build and lint both
#   scripts/package.sh --install-test  then, as root or with sudo without a password:
#     1. rqvel alone in a minimal Debian system without Qt (a debootstrap chroot, made once and
#        kept in /var/cache/rqvel-ci, used through an overlay so every run starts from it
#        clean): apt installs what it depends on, rqvel --headless runs;
#     2. on this machine: rqvel, then rqvel-gui, installed with apt; the unit verified with
#        systemd-analyze, the station run headless and with its window; both purged.
set -euo pipefail
cd "$(dirname "$0")/.."
install_test=0
case "${1:-}" in
  "") ;;
  --install-test) install_test=1 ;;
  *) echo "usage: $0 [--install-test]" >&2; exit 2 ;;
esac

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

scripts/build.sh --target rqvel --target rqvel-window --target rqvel-modem --target man_pages
rm -rf build/package
(cd build && cpack -G DEB >/dev/null)
station_deb=$(ls build/package/rqvel_*.deb)
window_deb=$(ls build/package/rqvel-gui_*.deb)
for deb in "$station_deb" "$window_deb"; do
  echo "$deb ($(du -k "$deb" | cut -f1) KiB, $(dpkg-deb -f "$deb" Installed-Size) KiB installed)"
  echo "  Depends: $(dpkg-deb -f "$deb" Depends)"
done
# The station's package must not bring Qt (or anything of a desktop) with it.
if dpkg-deb -f "$station_deb" Depends | grep -qi 'qt'; then
  echo "$station_deb depends on Qt" >&2
  exit 1
fi
# Errors fail the build; the warnings that stay are listed, with why, in docs/SERVICE.md.
start=$(now)
lint=0
lintian --fail-on error "$station_deb" "$window_deb" >build/package/lintian.txt 2>&1 || lint=$?
grep -v '^running with root privileges' build/package/lintian.txt || true
[ $lint -eq 0 ] || { echo "lintian found errors" >&2; exit 1; }
echo "lintian: no errors ($(since "$start"))"
[ "$install_test" = 1 ] || exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo -n"

# --- 1. rqvel alone, in a Debian system without Qt -----------------------------------------
chroot_cache=${RQVEL_CHROOT_CACHE:-/var/cache/rqvel-ci}
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
arch=$(dpkg --print-architecture)
base=$chroot_cache/$codename-$arch
# This machine's own Debian archives, as apt has them, for the chroot's apt.
debian_sources() {
  apt-get indextargets --format '$(ORIGIN) $(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
    awk -v c="$codename" '$1 == "Debian" && ($3 == c || index($3, c "-") == 1) { print "deb " $2 " " $3 " " $4 }' | sort -u
}
make_base() {
  local mirror
  mirror=$(debian_sources | awk -v c="$codename" '$3 == c { print $2; exit }')
  [ -n "$mirror" ] || { echo "no Debian $codename archive in this machine's apt sources" >&2; exit 1; }
  command -v debootstrap >/dev/null || { echo "debootstrap is missing (scripts/install-deps.sh)" >&2; exit 1; }
  $SUDO rm -rf "$base.new"
  $SUDO mkdir -p "$chroot_cache"
  $SUDO debootstrap --variant=minbase "$codename" "$base.new" "$mirror" >"$chroot_cache/debootstrap.log" 2>&1 || {
    tail -20 "$chroot_cache/debootstrap.log" >&2
    exit 1
  }
  debian_sources | $SUDO tee "$base.new/etc/apt/sources.list" >/dev/null
  $SUDO mv "$base.new" "$base"
}
start=$(now)
[ -d "$base" ] || make_base
made=$(since "$start")
work=$(mktemp -d)
trap '$SUDO rm -rf "$work"' EXIT
mkdir -p "$work/upper" "$work/work" "$work/root"
$SUDO mkdir -p "$chroot_cache/archives/partial"
cp "$station_deb" "$window_deb" "$work/"
cat >"$work/in-chroot.sh" <<'CHROOT'
#!/bin/sh
# Runs inside the chroot: rqvel installed alone, then run without Qt anywhere on the system.
set -eu
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
deb=$(ls /tmp/rqvel/rqvel_*.deb)
packages() { dpkg-query -W -f '${Package}\n' | sort; }
packages >/tmp/rqvel/before.txt
apt_install() { apt-get -y -q -o APT::Install-Recommends=false install "$@" >/tmp/rqvel/apt.log 2>&1; }
apt_install "$deb" || { apt-get -q update >/dev/null && apt_install "$deb"; } || { tail -20 /tmp/rqvel/apt.log; exit 1; }
brought=$(packages | comm -13 /tmp/rqvel/before.txt - | tr '\n' ' ')
echo "  rqvel brought $(echo $brought | wc -w) packages: $brought"
grep -E '^(Need to get|After this operation)' /tmp/rqvel/apt.log | sed 's/^/  /'
if packages | grep -i 'qt'; then echo "Qt packages came with rqvel"; exit 1; fi
if ls /usr/lib/*/libQt6* >/dev/null 2>&1; then echo "Qt libraries came with rqvel"; exit 1; fi
if ldd /usr/bin/rqvel | grep -E 'not found|Qt'; then echo "rqvel needs libraries it did not bring"; exit 1; fi
/usr/bin/rqvel --version
/usr/bin/rqvel-modem --version
getent passwd rqvel >/dev/null || { echo "the rqvel user was not made"; exit 1; }
station=/tmp/rqvel/station
mkdir -p $station
/usr/bin/rqvel config --station $station mmiCli=0 framingMode=sync_eom dataRateMode=600l >/dev/null
/usr/bin/rqvel --headless --station $station --audio loopback </dev/null >$station/out.txt 2>&1 &
pid=$!
sleep 2
kill -TERM $pid
status=0
wait $pid || status=$?
if ! grep -q "Signal 15: station ending" $station/out.txt || [ $status -ne 0 ]; then
  echo "rqvel --headless did not run and end cleanly without Qt (status $status):"
  cat $station/out.txt
  exit 1
fi
# Asked for the window, the station says where it is.
status=0
/usr/bin/rqvel --station $station >$station/window.txt 2>&1 || status=$?
grep -q "rqvel-gui" $station/window.txt && [ $status -eq 2 ] || { echo "no word of rqvel-gui:"; cat $station/window.txt; exit 1; }
# What rqvel-gui would bring on top, for the record (apt only works it out).
apt-get -s -o APT::Install-Recommends=false install "$(ls /tmp/rqvel/rqvel-gui_*.deb)" >/tmp/rqvel/gui.txt 2>&1 || true
echo "  rqvel-gui would bring $(grep -c '^Inst ' /tmp/rqvel/gui.txt) more packages"
CHROOT
chmod 755 "$work/in-chroot.sh"
# Mounts made in a mount namespace of their own go when it ends, however the check ends.
start=$(now)
$SUDO unshare --mount --propagation private sh -euc '
  base=$1 work=$2 archives=$3
  mount -t overlay overlay -o "lowerdir=$base,upperdir=$work/upper,workdir=$work/work" "$work/root"
  mount --bind "$archives" "$work/root/var/cache/apt/archives"
  mount -t proc proc "$work/root/proc"
  mount --rbind /dev "$work/root/dev"
  cp /etc/resolv.conf "$work/root/etc/resolv.conf"
  mkdir -p "$work/root/tmp/rqvel"
  cp "$work"/*.deb "$work/in-chroot.sh" "$work/root/tmp/rqvel/"
  chroot "$work/root" /tmp/rqvel/in-chroot.sh
' sh "$base" "$work" "$chroot_cache/archives"
echo "rqvel alone without Qt: $(since "$start") (the Debian $codename chroot: $made to make or find)"

# --- 2. rqvel, then rqvel-gui, on this machine; both purged ---------------------------------
apt_get() {
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=120 -y -q "$@" >build/package/apt.log 2>&1 ||
    { tail -20 build/package/apt.log >&2; return 1; }
}
station=$(mktemp -d)
trap '$SUDO rm -rf "$work"; rm -rf "$station"; apt_get purge rqvel-gui rqvel >/dev/null 2>&1 || true' EXIT
missing_after_install() {
  for f in "$@"; do [ -e "$f" ] || { echo "missing after install: $f" >&2; exit 1; }; done
}
start=$(now)
apt_get install "$PWD/$station_deb"
installed=$(since "$start")
[ "$(command -v rqvel)" = /usr/bin/rqvel ] || { echo "rqvel is not at /usr/bin/rqvel" >&2; exit 1; }
missing_after_install /usr/lib/systemd/system/rqvel@.service /usr/share/man/man1/rqvel.1.gz \
  /usr/share/man/man1/rqvel-modem.1.gz /usr/share/doc/rqvel/copyright /usr/share/doc/rqvel/changelog.Debian.gz
getent passwd rqvel >/dev/null || { echo "the rqvel user was not made" >&2; exit 1; }
# The unit as systemd reads it, for one instance.
unit_dir=$(mktemp -d)
cp /usr/lib/systemd/system/rqvel@.service "$unit_dir/rqvel@srv-rqvel-hf1.service"
systemd-analyze verify "$unit_dir/rqvel@srv-rqvel-hf1.service"
rm -rf "$unit_dir"
# The installed station runs headless on the loopback for a moment and ends cleanly on SIGTERM.
/usr/bin/rqvel --headless --station "$station" --audio loopback </dev/null >"$station/out.txt" 2>&1 &
pid=$!
sleep 2
kill -TERM $pid
status=0
wait $pid || status=$?
grep -q "Signal 15: station ending" "$station/out.txt" && [ $status -eq 0 ] && [ -s "$station/VEL.DAT" ] || {
  echo "the installed rqvel --headless did not run and end cleanly (status $status):" >&2
  cat "$station/out.txt" >&2
  exit 1
}
start=$(now)
apt_get install "$PWD/$window_deb"
installed_window=$(since "$start")
missing_after_install /usr/libexec/rqvel/rqvel-window /usr/share/applications/rqvel.desktop \
  /usr/share/icons/hicolor/scalable/apps/rqvel.svg /usr/share/doc/rqvel-gui/copyright
# rqvel without --headless now opens the window (on Qt's offscreen platform: no display here),
# in a folder whose scripts exist, so that no box waits for an answer; SIGTERM ends it.
runtime=$(mktemp -d)
chmod 700 "$runtime"
for script in CONFIG.DAT STARTUP.DAT SHUTDOWN.DAT; do printf '# none\r\n' >"$station/$script"; done
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$runtime XDG_CONFIG_HOME=$runtime \
  /usr/bin/rqvel --station "$station" --audio loopback </dev/null >"$station/window.txt" 2>&1 &
pid=$!
sleep 2
exe=$(readlink "/proc/$pid/exe" || true)
kill -TERM $pid 2>/dev/null || true
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
ended=1
if kill -0 $pid 2>/dev/null; then ended=0; kill -KILL $pid; fi
wait $pid 2>/dev/null || true
rm -rf "$runtime"
[ "$exe" = /usr/libexec/rqvel/rqvel-window ] && [ $ended = 1 ] || {
  echo "rqvel without --headless did not run the window and end on SIGTERM (it ran ${exe:-nothing}):" >&2
  cat "$station/window.txt" >&2
  exit 1
}
start=$(now)
apt_get purge rqvel-gui rqvel
purged=$(since "$start")
for f in /usr/bin/rqvel /usr/libexec/rqvel/rqvel-window /usr/lib/systemd/system/rqvel@.service; do
  [ ! -e "$f" ] || { echo "$f still there after purge" >&2; exit 1; }
done
! getent passwd rqvel >/dev/null || { echo "the rqvel user is still there after purge" >&2; exit 1; }
! getent group rqvel >/dev/null || { echo "the rqvel group is still there after purge" >&2; exit 1; }
echo "on this machine: install rqvel $installed, rqvel-gui $installed_window; purge both $purged"
