#!/bin/sh
# Runs a Windows program under Wine: wine-run.sh PREFIX LOADER PROGRAM [ARGS...]
# The prefix is a throwaway one in the build folder; Wine's own chatter is
# silenced, and no display is used (the programs are console programs)
# unless TESSALY_TEST_DISPLAY names one for programs that open windows
# (tests/windows/with-xvfb.sh sets it to an Xvfb of its own).
set -eu
prefix=$1
loader=$2
shift 2
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d}"
unset DISPLAY WAYLAND_DISPLAY
if [ -n "${TESSALY_TEST_DISPLAY:-}" ]; then
  export DISPLAY="$TESSALY_TEST_DISPLAY"
fi
exec "$loader" "$@"
