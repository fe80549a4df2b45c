#!/usr/bin/env bash
# Builds the Debian package build/package/rqvel_<version>_<arch>.deb from the build in build/
# (the two programs, stripped), with CPack.
#   scripts/package.sh                 build the package
#   scripts/package.sh --install-test  then install it with apt, run the installed rqvel
#                                      (--version, a few seconds --headless) and purge it;
#                                      needs root or sudo without a password
set -euo pipefail
cd "$(dirname "$0")/.."
install_test=0
case "${1:-}" in
  "") ;;
  --install-test) install_test=1 ;;
  *) echo "usage: $0 [--install-test]" >&2; exit 2 ;;
esac
scripts/build.sh --target rqvel --target rqvel-modem --target man_pages
rm -rf build/package
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/package/rqvel_*.deb)
echo "$deb ($(du -k "$deb" | cut -f1) KiB)"
[ "$install_test" = 1 ] || exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo -n"
apt_get() { DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=120 -y -q "$@"; }
station=$(mktemp -d)
trap 'rm -rf "$station"; apt_get purge rqvel >/dev/null 2>&1 || true' EXIT
start=$(date +%s.%N)
apt_get install "$PWD/$deb" >/dev/null
installed=$(date +%s.%N)
[ "$(command -v rqvel)" = /usr/bin/rqvel ] || { echo "rqvel is not at /usr/bin/rqvel" >&2; exit 1; }
/usr/bin/rqvel --version
/usr/bin/rqvel-modem --version
for f in /usr/lib/systemd/system/rqvel@.service /usr/share/applications/rqvel.desktop \
         /usr/share/icons/hicolor/scalable/apps/rqvel.svg /usr/share/man/man1/rqvel.1.gz \
         /usr/share/man/man1/rqvel-modem.1.gz; do
  [ -f "$f" ] || { echo "missing after install: $f" >&2; exit 1; }
done
getent passwd rqvel >/dev/null || { echo "the rqvel user was not made" >&2; exit 1; }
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
ran=$(date +%s.%N)
apt_get purge rqvel >/dev/null
[ ! -e /usr/bin/rqvel ] || { echo "rqvel still installed after purge" >&2; exit 1; }
awk -v a="$start" -v b="$installed" -v c="$ran" -v d="$(date +%s.%N)" \
  'BEGIN { printf "install %.1f s, run %.1f s (2 s of it the station running), purge %.1f s\n", b - a, c - b, d - c }'
