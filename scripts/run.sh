#!/usr/bin/env bash
# Installs what is missing, builds, and starts the installation.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=build bash scripts/build.sh -DMOSAIC_TESTS=OFF -DMOSAIC_BENCH=OFF
exec build/apps/mosaic/bin/mosaic
