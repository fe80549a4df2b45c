#!/usr/bin/env bash
# Installs the Debian packages rqvel builds and tests with. Does nothing when
# they are all present, so it is safe to run before every build.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev portaudio19-dev libsndfile1-dev libasound2-dev
  # the receive spectrum of the waterfall
  libfftw3-dev
  # Hamlib radios and PTT; rigctld (libhamlib-utils) for the tests against a rig daemon
  libhamlib-dev libhamlib-utils
  gnuplot-nox xvfb xauth
  # the service's readiness and watchdog (sd_notify); sound files' sample-rate conversion
  libsystemd-dev libsoxr-dev
  # the packages: lintian, the unit checked by systemd-analyze, a Debian chroot without Qt
  lintian systemd debootstrap
  # fuzz targets: clang, libFuzzer's runtime, llvm-symbolizer for readable reports
  clang libclang-rt-14-dev llvm
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
