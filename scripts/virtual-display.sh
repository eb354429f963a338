#!/usr/bin/env bash
# Starts a virtual X server on a display nobody else uses (Xvfb picks a free
# number itself), optionally with openbox as window manager or xcompmgr as
# compositing manager, or with xfwm4, which composites itself and shows the
# shadows GTK draws around its windows; and prints the display (":N") on standard output once
# everything answers. Then it stays until it is signalled or the X server
# ends, and stops what it started. The demo and the end-to-end tests both
# start their X server this way.
#
#   scripts/virtual-display.sh [--size WIDTHxHEIGHT] [--window-manager] [--compositor] [--xfwm4]
#
# The programs it starts write to its standard error.
set -euo pipefail

size=1920x1080
window_manager=0
compositor=0
xfwm4=0
while [ $# -gt 0 ]; do
  case $1 in
    --size) size=$2; shift 2 ;;
    --window-manager) window_manager=1; shift ;;
    --compositor) compositor=1; shift ;;
    --xfwm4) xfwm4=1; shift ;;
    *) printf 'virtual-display: unknown argument %s\n' "$1" >&2; exit 2 ;;
  esac
done

fail() { printf 'virtual-display: %s\n' "$*" >&2; exit 1; }

pids=()
stop() {
  trap - EXIT
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}
trap stop EXIT
trap 'exit 0' INT TERM HUP

# Xvfb writes the number of the display it took to fd 1 of the coprocess once
# it accepts connections.
coproc XVFB { exec Xvfb -displayfd 1 -screen 0 "${size}x24" -nolisten tcp 2>&3; } 3>&2
xvfb=$XVFB_PID
pids+=("$xvfb")
number=
read -r -t 20 -u "${XVFB[0]}" number || true
[[ $number =~ ^[0-9]+$ ]] || fail "Xvfb did not report a display"
display=:$number

# Waits until the window manager started last manages the display.
wait_for_window_manager() {
  local name=$1 tick
  for ((tick = 0; ; tick++)); do
    xprop -display "$display" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "${pids[-1]}" 2>/dev/null || fail "$name ended on $display"
    [ "$tick" -lt 200 ] || fail "$name did not manage $display within 10 s"
    sleep 0.05
  done
}

if [ "$window_manager" -eq 1 ]; then
  DISPLAY=$display openbox --sm-disable >&2 &
  pids+=("$!")
  wait_for_window_manager openbox
fi

if [ "$xfwm4" -eq 1 ]; then
  # xfwm4 reads its settings over a session bus: it gets one of its own,
  # stopped with the rest.
  coproc BUS { exec dbus-daemon --session --nofork --print-address 1 2>&3; } 3>&2
  pids+=("$BUS_PID")
  bus=
  read -r -t 20 -u "${BUS[0]}" bus || true
  [ -n "$bus" ] || fail "no session bus for xfwm4"
  DISPLAY=$display DBUS_SESSION_BUS_ADDRESS=$bus NO_AT_BRIDGE=1 xfwm4 --compositor=on >&2 &
  pids+=("$!")
  wait_for_window_manager xfwm4
fi

if [ "$compositor" -eq 1 ]; then
  # So that a transparent window blends with what is behind it, as on a real desktop.
  DISPLAY=$display xcompmgr >&2 &
  pids+=("$!")
fi

printf '%s\n' "$display"
wait "$xvfb" || true
fail "Xvfb on $display ended"
