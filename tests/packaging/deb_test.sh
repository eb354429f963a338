#!/usr/bin/env bash
# The .deb of a production build, made as a user makes it (cmake --preset
# production, cpack) with the sample UI as the built UI and the sample engine
# as the engine, then checked: its metadata and contents (dpkg-deb), lintian,
# its AppStream data (appstreamcli), and the installed tree started once from a throwaway root (dpkg-deb -x;
# nothing of the machine's own packages is touched) on a virtual display in
# a network namespace of its own, with the home folder as working directory
# as a desktop's menu starts it: its window comes up, and a scan of the
# sample workspace typed into the page shows the engine's report.
#
#   tests/packaging/deb_test.sh [BUILD_DIR]    (default build/production-sample)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/production-sample}
jobs=${JOBS:-$(nproc)}

fail() { printf 'deb_test: FAILED: %s\n' "$*" >&2; exit 1; }

# A production build that names no engine is refused when it is configured.
refused=$(mktemp -d)
if cmake --preset production -B "$refused" -DTESSALY_UI_DIST="$PWD/tools/sample-ui" \
    -DTESSALY_ENGINE_BUNDLE= > "$refused/out.txt" 2>&1; then
  rm -rf "$refused"
  fail "a production build without an engine configured"
fi
grep -q 'no engine bundle is named' "$refused/out.txt" || fail "configure without an engine: $(cat "$refused/out.txt")"
rm -rf "$refused"

engine=$PWD/tools/sample-engine/tessaly.bundle.cjs
cmake --preset production -B "$build" -DTESSALY_UI_DIST="$PWD/tools/sample-ui" \
  -DTESSALY_ENGINE_BUNDLE="$engine" > /dev/null
cmake --build "$build" -j "$jobs"
rm -f "$build"/*.deb "$build/SHA256SUMS"
(cd "$build" && cpack -G DEB > /dev/null)
deb=$(ls "$build"/tessaly-desktop_*_amd64.deb)

# SHA256SUMS beside it names the .deb alone, and sha256sum agrees with it.
[ "$(awk '{print $2}' "$build/SHA256SUMS")" = "$(basename "$deb")" ] ||
  fail "SHA256SUMS names $(awk '{print $2}' "$build/SHA256SUMS" | tr '\n' ' ')"
(cd "$build" && sha256sum --check --strict --quiet SHA256SUMS) || fail "SHA256SUMS does not match the .deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tessaly-desktop ] || fail "package name $(field Package)"
version=$(field Version)
[ "$version" = 0.2.0-1 ] || fail "version $version"
depends=$(field Depends)
for runtime in libwebkit2gtk-4.1-0 libgtk-3-0 libjpeg62-turbo nodejs; do
  grep -q "\b$runtime\b" <<<"$depends" || fail "Depends lacks $runtime: $depends"
done
# The tray's library is loaded when a page asks for a tray icon: recommended.
if grep -q 'appindicator' <<<"$depends"; then fail "Depends names the tray's library: $depends"; fi
[ "$(field Recommends)" = "zenity, libayatana-appindicator3-1" ] || fail "Recommends $(field Recommends)"
contents=$(dpkg-deb -c "$deb" | awk '{print $1, $6}')
app_id=com.brenvik.tessaly
for entry in \
  '-rwxr-xr-x ./usr/bin/tessaly-desktop' \
  '-rw-r--r-- ./usr/lib/tessaly-desktop/web-extensions/libtessaly-page-extension.so' \
  '-rwxr-xr-x ./usr/lib/tessaly-desktop/tessaly.bundle.cjs' \
  '-rw-r--r-- ./usr/share/applications/tessaly-desktop.desktop' \
  '-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/tessaly-desktop.svg' \
  '-rw-r--r-- ./usr/share/doc/tessaly-desktop/copyright' \
  "-rw-r--r-- ./usr/share/metainfo/$app_id.metainfo.xml"; do
  grep -qxF -- "$entry" <<<"$contents" || fail "missing $entry"
done
for size in 16 24 32 48 64 128 256; do
  grep -qxF -- "-rw-r--r-- ./usr/share/icons/hicolor/${size}x${size}/apps/tessaly-desktop.png" \
    <<<"$contents" || fail "missing the ${size} px icon"
done
# Nothing of the built UI lies beside the program: it is inside it.
if grep -q 'index.html\|app.js' <<<"$contents"; then fail "UI files in the package"; fi

# The one tag left is the Debian archive's own (an upload that closes no ITP bug).
tags=$(lintian --suppress-tags initial-upload-closes-no-bugs "$deb" 2>&1 | grep -v 'root privileges' || true)
[ -z "$tags" ] || fail "lintian: $tags"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
grep -qx 'Exec=tessaly-desktop' "$root/usr/share/applications/tessaly-desktop.desktop" ||
  fail "desktop entry Exec"
# The AppStream data, with the desktop entry it names in the same tree:
# clean by appstreamcli's every check (pedantic ones too; --no-net: the
# screenshot's address is not fetched), for this component, its desktop
# entry and this release.
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
appstreamcli validate-tree --no-net --pedantic "$root" > "$root/appstream.txt" 2>&1 ||
  fail "appstreamcli validate-tree: $(cat "$root/appstream.txt")"
for element in "<id>$app_id</id>" '<launchable type="desktop-id">tessaly-desktop.desktop</launchable>' \
    "<release version=\"${version%-*}\" date=\"[0-9-]*\"/>" '<image type="source">https://[^<]*</image>'; do
  grep -q -- "$element" "$metainfo" || fail "the AppStream data lacks $element"
done
# The executable carries the sample UI's page, not a path to it.
grep -q 'Sovereign Code Disinfectant' "$root/usr/bin/tessaly-desktop" || fail "no UI inside the executable"
cmp -s "$engine" "$root/usr/lib/tessaly-desktop/tessaly.bundle.cjs" || fail "the packaged engine is not the sample engine"
command -v node > /dev/null || fail "no node on PATH to run the engine (the package depends on nodejs)"

# Started with no network at all, so there is no dev server it could use;
# from the home folder, as a desktop's menu starts it, where no engine lies.
workspace=$PWD/tools/sample-workspace
unshare -n bash -s "$root" "$workspace" <<'RUN' || fail "the installed app did not scan the sample workspace from the home folder"
set -euo pipefail
root=$1
workspace=$2
ip link set lo up
exec 3< <(exec scripts/virtual-display.sh --window-manager 2>/dev/null)
screen=$!
trap 'kill "$screen" 2>/dev/null || true' EXIT
read -r display <&3
mkdir -p "$root/home"
export DISPLAY=$display GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 \
  WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 HOME=$root/home \
  DBUS_SESSION_BUS_ADDRESS=unix:path=$root/no-bus
(cd "$HOME" && exec "$root/usr/bin/tessaly-desktop") 2>"$root/app.log" &
app=$!
say() { printf 'deb_test: %s\n' "$*" >&2; }
give_up() { say "$*"; cat "$root/app.log" >&2; kill "$app" 2>/dev/null || true; exit 1; }
# Whether a process below the app (a web process) has the installed web
# process extension loaded.
extension_loaded() {
  local pids=$app more
  for _ in 1 2 3; do
    more=$(for pid in $pids; do cat /proc/"$pid"/task/*/children 2>/dev/null; done)
    pids=$(echo $pids $more | tr ' ' '\n' | sort -u)
  done
  for pid in $pids; do
    grep -qF "$root/usr/lib/tessaly-desktop/web-extensions/libtessaly-page-extension.so" \
      /proc/"$pid"/maps 2>/dev/null && return 0
  done
  return 1
}
window=
for _ in $(seq 100); do
  window=$(xdotool search --name 'Tessaly : Sovereign Code Disinfectant' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && extension_loaded && break
  window=
  kill -0 "$app" 2>/dev/null || give_up "the app ended"
  sleep 0.2
done
[ -n "$window" ] || give_up "no window with the installed extension loaded"
echo "the installed app opened its window, its web process with the installed extension"

# What the page shows, as the web view copies it (select all, copy).
copy_page() {
  xdotool key --clearmodifiers ctrl+a ctrl+c
  sleep 0.2
  timeout 5 xclip -selection clipboard -o 2>/dev/null || true
}
# The page's one text field is the workspace: Tab on until a typed mark is
# all that select-all copies, then type the sample workspace and press Enter.
xdotool windowactivate --sync "$window" 2>/dev/null || true
in_field=0
for _ in $(seq 30); do
  xdotool key --clearmodifiers Tab
  xdotool type --delay 20 '@'
  if [ "$(copy_page)" = '@' ]; then in_field=1; break; fi
done
[ "$in_field" = 1 ] || give_up "found no text field on the page"
xdotool key --clearmodifiers ctrl+a BackSpace
xdotool type --delay 10 "$workspace"
xdotool key --clearmodifiers Return
# The report names the engine that wrote it; it is shown once the scan ends.
for _ in $(seq 100); do
  xdotool key --clearmodifiers Tab
  page=$(copy_page)
  if grep -q 'tessaly-sample-engine' <<<"$page"; then
    grep -q 'Scan report' <<<"$page" || give_up "the engine's name without a scan report: $page"
    kill "$app"; wait "$app" || true
    echo "the installed app, started from the home folder, scanned $workspace and shows the report"
    exit 0
  fi
  if grep -q 'Scan failed\|Scan error' <<<"$page"; then give_up "the scan failed: $page"; fi
  kill -0 "$app" 2>/dev/null || give_up "the app ended"
  sleep 0.3
done
give_up "no scan report on the page: $(copy_page)"
RUN
echo "deb_test: passed ($deb)"
