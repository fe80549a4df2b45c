#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
#   scripts/test.sh                     normal build; the Debian package installed, run and
#                                       purged (as root or with sudo); the threaded tests (audio,
#                                       host port, station) under ThreadSanitizer and
#                                       AddressSanitizer; then the fuzz targets: each on its seeds and regression
#                                       inputs, then fuzzed for RQVEL_FUZZ_SECONDS (20 s)
#   scripts/test.sh --sanitize address  the whole suite with AddressSanitizer + UBSan, in build-address/
#   scripts/test.sh --sanitize thread   the whole suite with ThreadSanitizer, in build-thread/
#   scripts/test.sh --threaded address|thread   only the threaded tests with that sanitizer
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

threaded() {
  # Only the threaded tests and what they link, without the window.
  scripts/build.sh --sanitize "$1" --no-window --target threaded_tests
  ctest --test-dir "build-$1" -L threaded --output-on-failure -j"$jobs" --timeout 600
}

case "${1:-}" in
  --threaded)
    threaded "$2"
    exit 0
    ;;
  --sanitize)
    scripts/build.sh --sanitize "$2"
    ctest --test-dir "build-$2" --output-on-failure -j"$jobs" --timeout 600
    exit 0
    ;;
  "") ;;
  *) echo "usage: $0 [--sanitize address|thread | --threaded address|thread]" >&2; exit 2 ;;
esac

scripts/build.sh
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600
# The Debian package, installed, run from /usr/bin and purged: only where packages may be installed.
if [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; then
  scripts/package.sh --install-test
fi
threaded thread
threaded address
scripts/build.sh --fuzz
RQVEL_FUZZ_SECONDS=${RQVEL_FUZZ_SECONDS:-20} ctest --test-dir build-fuzz --output-on-failure -j"$jobs" --timeout 600
