#!/usr/bin/env bash
# Builds the production packages of the last commit twice, from two clones
# in two different folders, one after the other, and compares what they made
# byte for byte: the .deb and its SHA256SUMS, and (where the Windows cross
# build can be made: mingw-w64, makensis, the WebView2 SDK) the Windows app,
# its installer, its MSI (when wixl is there) and their SHA256SUMS. Both carry the sample UI and the sample
# engine. Neither uses the compiler cache, which would hand the second build
# the first one's objects and so hide a compiler that is not deterministic.
# On a difference it runs diffoscope (Debian package diffoscope-minimal), when
# it is installed, to say what differs.
#
#   scripts/reproducible-build.sh [linux] [windows]     (default: both)
#
# scripts/test.sh runs it last. The four production builds take 2.5 minutes
# with 15 jobs on a busy machine.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
commit=$(git rev-parse HEAD)
jobs=${JOBS:-$(nproc)}
platforms=("$@")
[ ${#platforms[@]} -gt 0 ] || platforms=(linux windows)

say() { printf 'reproducible-build: %s\n' "$*" >&2; }

export CCACHE_DISABLE=1
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER

work=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-reproducible-XXXXXX")
keep=0
trap '[ "$keep" = 1 ] && say "kept for inspection: $work" || rm -rf "$work"' EXIT
# Two folders of different depths and lengths.
folders=("$work/a/tessaly" "$work/second-folder/src/tessaly-desktop")
for folder in "${folders[@]}"; do
  git clone --quiet --no-checkout "$source" "$folder"
  git -C "$folder" checkout --quiet --detach "$commit"
done

sample=(-DTESSALY_UI_DIST=tools/sample-ui -DTESSALY_ENGINE_BUNDLE=tools/sample-engine/tessaly.bundle.cjs)
# What each platform's build makes, relative to its clone.
artifacts=()
build_in() {
  local folder=$1 platform=$2 started
  started=$(date +%s)
  case $platform in
    linux)
      (cd "$folder" && cmake --preset production "${sample[@]}" > "$work/configure.log" 2>&1 &&
        cmake --build --preset production -j "$jobs" > "$work/build.log" 2>&1 &&
        cpack --preset production > "$work/cpack.log" 2>&1) ||
        { cat "$work"/*.log >&2; return 1; }
      ;;
    windows)
      # The web view SDK this checkout fetched, where the build looks for it.
      mkdir -p "$folder/build"
      ln -sfn "$source/build/webview2-sdk" "$folder/build/webview2-sdk"
      (cd "$folder" && cmake --preset windows-production "${sample[@]}" > "$work/configure.log" 2>&1 &&
        cmake --build --preset windows-production -j "$jobs" > "$work/build.log" 2>&1) ||
        { cat "$work"/*.log >&2; return 1; }
      ;;
  esac
  say "$platform build in ${folder#"$work"/}: $(( $(date +%s) - started )) s"
}

for platform in "${platforms[@]}"; do
  case $platform in
    linux)
      artifacts+=(build/production/tessaly-desktop_*_amd64.deb build/production/SHA256SUMS) ;;
    windows)
      if ! command -v x86_64-w64-mingw32-g++ > /dev/null || ! command -v makensis > /dev/null ||
          ! ls "$source"/build/webview2-sdk/packages/*/*/build/native/include/WebView2.h > /dev/null 2>&1; then
        say "no mingw-w64, makensis or WebView2 SDK (scripts/fetch-webview2-sdk.sh): the Windows build is left out"
        continue
      fi
      artifacts+=(build/windows-production/src/app/tessaly-desktop.exe
                  build/windows-production/packaging/Tessaly-*-setup.exe
                  build/windows-production/packaging/SHA256SUMS)
      if command -v wixl > /dev/null && command -v msibuild > /dev/null; then
        artifacts+=(build/windows-production/packaging/Tessaly-*.msi)
      else
        say "no wixl or msibuild (Debian packages wixl, msitools): the MSI is left out"
      fi ;;
    *) say "unknown platform $platform (linux, windows)"; exit 2 ;;
  esac
  for folder in "${folders[@]}"; do build_in "$folder" "$platform"; done
done

differ=0
for pattern in "${artifacts[@]}"; do
  first=$(cd "${folders[0]}" && echo $pattern)
  if [ ! -f "${folders[0]}/$first" ] || [ ! -f "${folders[1]}/$first" ]; then
    say "$first: not made by both builds"
    differ=1
  elif cmp -s "${folders[0]}/$first" "${folders[1]}/$first"; then
    say "$first: identical ($(sha256sum < "${folders[0]}/$first" | cut -c1-16)...)"
  else
    say "$first: DIFFERS"
    differ=1
    if command -v diffoscope > /dev/null; then
      diffoscope "${folders[0]}/$first" "${folders[1]}/$first" >&2 || true
    else
      say "  $(cmp -l "${folders[0]}/$first" "${folders[1]}/$first" 2>/dev/null | wc -l) bytes differ; install diffoscope-minimal to see where"
    fi
  fi
done
if [ "$differ" != 0 ]; then
  keep=1
  say "FAILED: the two builds of $commit differ"
  exit 1
fi
say "passed: both builds of $commit are byte for byte the same"
