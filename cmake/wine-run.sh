#!/bin/sh
# Runs a Windows program under Wine: wine-run.sh PREFIX LOADER PROGRAM [ARGS...]
# The prefix is a throwaway one in the build folder; Wine's own chatter is
# silenced, and no display is used (the programs are console programs).
set -eu
prefix=$1
loader=$2
shift 2
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d}"
unset DISPLAY WAYLAND_DISPLAY
exec "$loader" "$@"
