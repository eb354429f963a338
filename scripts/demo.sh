#!/usr/bin/env bash
# Builds the release app and shows it on the sample web UI with the sample
# engine. Run from a fresh clone on Debian 12; as root it first installs the
# packages that are missing.
#
# With a display ($DISPLAY set) the app runs until you close it, with the
# sample workspace already filled in: press Scan or Clean.
# Without one, it starts a virtual X server, lets the page scan the sample
# workspace on its own, saves a screenshot of the screen (taken again while
# it shows no painted window, an error after a few tries), prints its path,
# closes the app and stops everything it started.
#
#   scripts/demo.sh [SCREENSHOT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

screenshot=${1:-$repo/build/demo/tessaly-demo.png}
port=1430
scan_timeout=120

say() { printf 'demo: %s\n' "$*"; }
fail() { printf 'demo: %s\n' "$*" >&2; exit 1; }

# ---- packages and build ------------------------------------------------------

if [ "$(id -u)" -eq 0 ]; then
  scripts/install-deps.sh
else
  say "not root: skipping the package check (scripts/install-deps.sh needs root)"
fi

cmake --preset release
cmake --build --preset release

app=$(find "$repo/build/release" -type f -name tessaly-desktop -perm -u+x -print -quit)
[ -n "$app" ] || fail "the build produced no tessaly-desktop executable"

# ---- everything the run needs, in one temporary folder -------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-demo.XXXXXX")
pids=()
cleanup() {
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The page is served from a copy so the automation file never lands in the
# repository (its page-api.js, a link to the page API package's module, copied
# as the file it names); the app runs where the engine is found as
# ./tessaly.bundle.cjs.
cp -rL tools/sample-ui "$work/ui"
mkdir "$work/run"
cp tools/sample-engine/tessaly.bundle.cjs "$work/run/"
workspace="$repo/tools/sample-workspace"

headless=1
[ -n "${DISPLAY:-}" ] && headless=0
autoscan=$([ "$headless" -eq 1 ] && echo true || echo false)
# The page hands "run" back with its report, so a report from any other page
# that happens to reach this server is not taken for ours.
run_id=$(basename "$work")
node -e 'const [workspace, autoscan, run] = process.argv.slice(1);
process.stdout.write(JSON.stringify({workspace, autoscan: autoscan === "true", report: true, run}))' \
  "$workspace" "$autoscan" "$run_id" > "$work/ui/demo.json"

# Waits up to $1 seconds for the command in $2.. to succeed.
wait_for() {
  local seconds=$1
  shift
  for ((tick = 0; tick < seconds * 10; tick++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# ---- dev server ------------------------------------------------------------------

: > "$work/report.log"
# The window loads exactly this port, so a port still held by something else
# (say, a previous run that is stopping) is waited for, for a while; the
# server says so on standard error.
port_wait=60
node tools/dev-server/server.mjs --root "$work/ui" --port "$port" --report "$work/report.log" \
  --wait-port "$port_wait" > "$work/server.log" &
server=$!
pids+=("$server")
server_up() { grep -q "listening on $port" "$work/server.log" || ! kill -0 "$server" 2>/dev/null; }
wait_for $((port_wait + 10)) server_up || true
grep -q "listening on $port" "$work/server.log" || fail "the dev server did not start on port $port"
say "dev server on http://localhost:$port/ serving the sample UI"

# ---- virtual display when there is none --------------------------------------------

if [ "$headless" -eq 1 ]; then
  # On a free display, with a compositing manager so that the transparent
  # window blends with the desktop behind it as it would on a real one.
  scripts/virtual-display.sh --compositor > "$work/display" 2> "$work/display.log" &
  display_script=$!
  pids+=("$display_script")
  display_known() { grep -q '^:[0-9]' "$work/display" || ! kill -0 "$display_script" 2>/dev/null; }
  wait_for 30 display_known || true
  grep -q '^:[0-9]' "$work/display" || fail "no virtual display: $(cat "$work/display.log")"
  display=$(head -n 1 "$work/display")
  export DISPLAY=$display
  say "virtual display $DISPLAY"
fi

# ---- the app ---------------------------------------------------------------------------

say "starting $app in $work/run"
if [ "$headless" -eq 0 ]; then
  (cd "$work/run" && exec "$app")
  say "the app has closed"
  exit 0
fi

(cd "$work/run" && exec "$app") > "$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")

ours="\"run\":\"$run_id\""
scan_done() { grep -qF "$ours" "$work/report.log" || ! kill -0 "$app_pid" 2>/dev/null; }
wait_for "$scan_timeout" scan_done || true
kill -0 "$app_pid" 2>/dev/null || fail "the app ended early: $(cat "$work/app.log")"
grep -qF "$ours" "$work/report.log" ||
  fail "the page reported no scan within ${scan_timeout} s (is the app loading http://localhost:$port/index.html?)"
outcome=$(grep -F "$ours" "$work/report.log" | head -n 1)
say "page reported: $outcome"

# Let the page paint the report before the picture is taken.
sleep 2
title="Tessaly : Sovereign Code Disinfectant"
find_window() { window=$(xdotool search --name "^${title}\$" | head -n 1 || true); [ -n "$window" ]; }
wait_for 10 find_window || fail "no window titled \"$title\" on $DISPLAY"
say "window \"$title\": $(xdotool getwindowgeometry "$window" | tr -s ' \n' ' ')"

# The window's place on the screen, as ImageMagick's WIDTHxHEIGHT+X+Y.
window_region() {
  xwininfo -id "$window" | awk -F: '
    /Absolute upper-left X/ { x = $2 + 0 } /Absolute upper-left Y/ { y = $2 + 0 }
    /^ *Width/ { w = $2 + 0 } /^ *Height/ { h = $2 + 0 }
    END { printf "%dx%d+%d+%d", w, h, x, y }'
}
# The number of distinct colours in the picture $1, or in its region $2.
colours() {
  if [ -n "${2:-}" ]; then
    convert "$1" -crop "$2" +repage -format %k info:
  else
    convert "$1" -format %k info:
  fi
}

# A picture of one colour (a compositor that has not drawn yet, a window not
# painted) is no picture of the app: taken again a few times, then an error.
mkdir -p "$(dirname "$screenshot")"
attempts=5
for ((attempt = 1; ; attempt++)); do
  import -window root "$screenshot"
  region=$(window_region)
  screen_colours=$(colours "$screenshot")
  window_colours=$(colours "$screenshot" "$region")
  if [ "$screen_colours" -gt 1 ] && [ "$window_colours" -gt 1 ]; then
    break
  fi
  [ "$attempt" -lt "$attempts" ] ||
    fail "the screenshot shows no painted window after $attempts tries (screen: $screen_colours colours, window $region: $window_colours): $screenshot"
  say "the screenshot is not painted yet (screen: $screen_colours colours, window: $window_colours); taking it again"
  sleep 2
done
say "screenshot: $screenshot (window $region: $window_colours colours)"

case $outcome in
  *'"ok":true'*) ;;
  *) fail "the scan failed in the page: $outcome" ;;
esac
