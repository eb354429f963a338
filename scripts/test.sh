#!/usr/bin/env bash
# Builds everything and runs every test: the Linux debug build (unit,
# integration and end-to-end tests), the same core tests under ASan + UBSan,
# the Windows cross build under Wine, and the production packages built
# twice to see that they are the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage says how long it took, so that a run's budget can be read off
# its log.
started=$(date +%s)
stage() {
  local now
  now=$(date +%s)
  printf 'test: %s took %d s\n' "$1" $((now - started))
  started=$now
}

scripts/install-deps.sh
# TypeScript for the page API package's type check, from the npm registry.
scripts/install-page-api-deps.sh

jobs=$(nproc)

stage "setting up"

cmake --preset dev
cmake --build --preset dev -j "$jobs"
stage "the development build"
ctest --preset dev -j "$jobs" -LE e2e
stage "unit and integration tests"
# The end-to-end tests drive real windows with real timing: they run on their
# own, one at a time, with nothing else loading the machine.
ctest --preset dev -L e2e
stage "end-to-end tests"
# The production build with the sample UI as the built UI, its .deb checked
# and the installed tree started once from a throwaway root.
JOBS=$jobs tests/packaging/deb_test.sh
stage "the .deb's build and test"

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
stage "the ASan + UBSan build and tests"

# Each fuzz target for a short while: FUZZ_SECONDS each, 60 by default.
scripts/fuzz.sh
stage "fuzzing"

if [ -x scripts/test-windows.sh ]; then
  scripts/test-windows.sh
  stage "the Windows build and its tests under Wine"
fi

# The production packages of the last commit, built twice in two folders,
# must be the same bytes (the Windows ones too, now that the web view SDK is
# there).
JOBS=$jobs scripts/reproducible-build.sh
stage "the reproducibility check"
