#!/bin/sh
# with-xvfb.sh COMMAND...: runs COMMAND with DISPLAY set to an Xvfb of its
# own (Xvfb picks a free display number itself), and stops that Xvfb after.
set -eu
fifo_dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo_dir/display" 2>/dev/null &
xvfb=$!
if ! read -r display <"$fifo_dir/display" || [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  exit 1
fi
export TESSALY_TEST_DISPLAY=":$display"
"$@"
