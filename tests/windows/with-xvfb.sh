#!/bin/sh
# with-xvfb.sh WINE-RUN PREFIX LOADER PROGRAM [ARGS...]: runs PROGRAM under
# Wine (through WINE-RUN, cmake/wine-run.sh) with DISPLAY set to an Xvfb of
# its own (Xvfb picks a free display number itself) and in a throwaway
# prefix of its own in place of PREFIX, and stops both after.
#
# The shared prefix of the other tests is served by one Wine server whose
# desktop process may have been started by a program with no display; a
# window made there can then fail to be created. A prefix of its own starts
# its desktop with this display.
set -eu
wine_run=$1
loader=$3
shift 3
work=$(mktemp -d)
prefix="$work/prefix"
wineserver="$(dirname "$loader")/wineserver"
[ -x "$wineserver" ] || wineserver="$(dirname "$loader")/wineserver64"
cleanup() {
  WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
if ! read -r display <"$work/display" || [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  exit 1
fi
export TESSALY_TEST_DISPLAY=":$display"
mkdir -p "$prefix"
"$wine_run" "$prefix" "$loader" wineboot --init >/dev/null 2>&1
status=0
"$wine_run" "$prefix" "$loader" "$@" || status=$?
exit "$status"
