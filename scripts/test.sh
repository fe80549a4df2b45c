#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
#   scripts/test.sh                     normal build; the Debian package installed, run and
#                                       purged (as root or with sudo); then the fuzz targets:
#                                       each on its seeds and regression inputs, fuzzed for 20 s
#   scripts/test.sh --sanitize address  AddressSanitizer + UBSan build in build-address/
#   scripts/test.sh --sanitize thread   ThreadSanitizer build in build-thread/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh "$@"
dir=build
if [ "${1:-}" = "--sanitize" ]; then dir="build-$2"; fi
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 600
# The Debian package, installed, run from /usr/bin and purged: only where packages may be installed.
if [ "$dir" = build ] && { [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; }; then
  scripts/package.sh --install-test
fi
if [ "$dir" = build ]; then
  scripts/build.sh --fuzz
  RQVEL_FUZZ_SECONDS=20 ctest --test-dir build-fuzz --output-on-failure -j"$(nproc)" --timeout 600
fi
