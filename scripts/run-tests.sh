#!/usr/bin/env bash
# Runs the built tests (see test.sh, which builds first): every test of the
# normal build but the soak runs, then the "sanitize" and "soak" ones in the
# sanitizer build. Needs a display.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
ctest --test-dir build -LE soak --output-on-failure -j"$jobs" --timeout 900
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan -L 'sanitize|soak' --output-on-failure -j"$jobs" --timeout 900
