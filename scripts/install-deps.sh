#!/usr/bin/env bash
# Installs the Debian packages rqvel builds and tests with. Does nothing when
# they are all present, so it is safe to run before every build.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev portaudio19-dev libsndfile1-dev libasound2-dev
  # the receive spectrum of the waterfall
  libfftw3-dev
  # Hamlib radios and PTT; rigctld (libhamlib-utils) for the tests against a rig daemon
  libhamlib-dev libhamlib-utils
  gnuplot-nox xvfb xauth
  # the host protocol's example program (docs/host_example.py); ip(8) for the network
  # namespace of the TCP keepalive test
  python3 iproute2
  # the service's readiness and watchdog (sd_notify); sound files' sample-rate conversion
  libsystemd-dev libsoxr-dev
  # the packages: lintian, the unit checked by systemd-analyze, a Debian chroot without Qt
  lintian systemd debootstrap
  # fuzz targets: clang, libFuzzer's runtime, llvm-symbolizer for readable reports
  clang libclang-rt-14-dev llvm
  # the web API (Boost.Beast, nlohmann-json) and its page's test in Chromium driven by node
  libboost-dev nlohmann-json3-dev chromium nodejs
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Debian's npm, unless the node installed brings its own (another build of nodejs conflicts with it).
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi
# The page's browser test: Playwright's core (no browser of its own: it drives Debian's
# Chromium), at the version the lockfile pins.
web_tests="$(dirname "$0")/../tests/web"
if [ ! -d "$web_tests/node_modules/playwright-core" ]; then
  (cd "$web_tests" && npm ci --no-audit --no-fund)
fi
