#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Only what is missing is installed; safe to run again.
set -euo pipefail

runtime_pkgs=(
  build-essential cmake pkg-config
  freeglut3-dev libglew-dev libgl-dev libgl1-mesa-dri
  libopencv-core-dev libopencv-imgproc-dev libopencv-videoio-dev
  libfreetype-dev libtinyxml-dev
  librtmidi-dev libjack-jackd2-dev
  fonts-dejavu-extra
)
test_pkgs=(
  libgtest-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick x11-utils
  jackd2 clang libclang-rt-dev
)
# libclang-rt-dev (the fuzzer and sanitizer run-times) comes from the same
# source as clang and follows its default version on every release.

want=("${runtime_pkgs[@]}")
if [ "${1:-}" = "--test" ]; then want+=("${test_pkgs[@]}"); fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -eq 0 ]; then
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
else
  sudo apt-get update
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
