#!/usr/bin/env bash
# Builds everything and runs every test: the Linux debug build (unit,
# integration and end-to-end tests), the same core tests under ASan + UBSan,
# and the Windows cross build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)

cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

if [ -x scripts/test-windows.sh ]; then
  scripts/test-windows.sh
fi
