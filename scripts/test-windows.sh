#!/usr/bin/env bash
# Builds the Windows cross build (preset "windows", build/windows) and runs its
# tests under Wine, in a throwaway prefix inside the build folder. Exits
# non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/windows
jobs=${JOBS:-$(nproc)}

# The web view SDK's headers for the Windows app; without dotnet the app and
# its web view tests are skipped and the rest is still built and tested.
fetch_status=0
scripts/fetch-webview2-sdk.sh >/dev/null || fetch_status=$?
if [ "$fetch_status" -eq 2 ]; then
  echo "test-windows: no dotnet, so no web view SDK: the Windows app and its web view tests are skipped" >&2
elif [ "$fetch_status" -ne 0 ]; then
  exit "$fetch_status"
fi

cmake --preset windows
cmake --build --preset windows -j "$jobs"

loader=$(sed -n 's/^TESSALY_WINE_LOADER:FILEPATH=//p' "$build/CMakeCache.txt")
if [ -z "$loader" ] || [ ! -x "$loader" ]; then
  echo "test-windows: no Wine loader found (Debian: wine64)" >&2
  exit 1
fi
prefix="$PWD/$build/wine-prefix"
run=(cmake/wine-run.sh "$prefix" "$loader")

# The first start of a prefix takes a while; do it once, up front, and keep
# one server alive for the whole run instead of one per test program.
export WINEPREFIX="$prefix"
wineserver="$(dirname "$loader")/wineserver"
[ -x "$wineserver" ] || wineserver="$(dirname "$loader")/wineserver64"
mkdir -p "$prefix"
# (-p fails when a server of this prefix still lingers: that one serves too.)
"$wineserver" -p 2>/dev/null || true
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"${run[@]}" wineboot --init >/dev/null 2>&1

started=$(date +%s)
# Each test has its own time limit, but a Windows process left hanging can
# keep ctest's output open past it: the whole run gets a limit too.
# Wine now and then fails to start a process at all: the child dies in Wine's
# own start-up and CreateProcessW reports "Internal error. (os error 1359)"
# (seen once in a whole run of this suite, never when run alone). A test that
# fails is run once more; one that fails twice fails the run, and ctest's
# output names every test that needed the second run.
timeout --kill-after=30 1800 ctest --preset windows -j "$jobs" --repeat until-pass:2
echo "test-windows: Wine tests took $(( $(date +%s) - started )) s"
