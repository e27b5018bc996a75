#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: every test
# in a normal build, then the tests labelled "sanitize" again, and the long
# "soak" runs, in a build with AddressSanitizer and UndefinedBehaviorSanitizer.
# Exits non-zero on any failure. Without a display the tests run under their
# own Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test

BUILD_DIR=build bash scripts/build.sh
BUILD_DIR=build-asan bash scripts/build.sh -DMOSAIC_SANITIZE=ON -DMOSAIC_BENCH=OFF

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  bash scripts/run-tests.sh
else
  xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash scripts/run-tests.sh
fi
