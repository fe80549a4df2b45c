#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
#   scripts/test.sh                     normal build and the whole suite; the Debian package
#                                       installed, run and purged (as root or with sudo); the threaded tests
#                                       (audio, host port, station) under ThreadSanitizer and
#                                       under AddressSanitizer + UBSan; the fuzz targets on their
#                                       seeds and regression inputs, then all fuzzed at once for
#                                       RQVEL_FUZZ_SECONDS (20 s)
#   scripts/test.sh --sanitize address  the whole suite with AddressSanitizer + UBSan, in build-address/
#   scripts/test.sh --sanitize thread   the whole suite with ThreadSanitizer, in build-thread/
#   scripts/test.sh --threaded address|thread   only the threaded tests with that sanitizer
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

# ThreadSanitizer (gcc): only the threaded tests and what they link, without the window.
thread_build() { scripts/build.sh --sanitize thread --no-window --target threaded_tests; }
# AddressSanitizer + UBSan: the clang build of the fuzz targets, which also holds the threaded tests.
address_build() { scripts/build.sh --fuzz --target fuzz_targets --target threaded_tests; }
threaded_tests() { ctest --test-dir "$1" -L threaded --output-on-failure -j"$jobs" --timeout 600; }

case "${1:-}" in
  --threaded)
    case "${2:-}" in
      thread) thread_build; threaded_tests build-thread ;;
      address) address_build; threaded_tests build-fuzz ;;
      *) echo "usage: $0 --threaded address|thread" >&2; exit 2 ;;
    esac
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

# Each step's wall time, to see where CI's minutes go.
step() {
  local start=$SECONDS
  "$@"
  echo "== ${SECONDS}s total, $((SECONDS - start))s: $*"
}
fuzz_inputs() { ctest --test-dir build-fuzz -R '^fuzz_.*_inputs$' --output-on-failure -j"$jobs" --timeout 600; }
# Every target at once: a fuzzing run lasts its seconds however many share the cores.
fuzz_runs() {
  RQVEL_FUZZ_SECONDS=${RQVEL_FUZZ_SECONDS:-20} ctest --test-dir build-fuzz -R '^fuzz_.*_run$' --output-on-failure \
    -j16 --timeout 600
}

step scripts/build.sh
step ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600
# The Debian package, installed, run from /usr/bin and purged: only where packages may be installed.
if [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; then
  step scripts/package.sh --install-test
fi
step thread_build
step threaded_tests build-thread
step address_build
step threaded_tests build-fuzz
step fuzz_inputs
step fuzz_runs
