#!/usr/bin/env bash
# The engine report's way through the host, each figure beside a reference
# measured in the same run (interleaved repetitions, medians), printed as one
# Markdown table: figure, reference, ratio, goal. Reports figures only; it
# never fails on a time. Needs the release build:
#   cmake --preset release && cmake --build --preset release
# and a real node on PATH. The in-app rows run the app under a virtual
# screen in a network namespace of its own (unshare -n).
#
#   bench/data_path.sh [MIB] [REPS]    (defaults: 256 MiB, 3 repetitions)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mib=${1:-256}
reps=${2:-3}
build=$root/build/release
probe=$build/bench/capture_probe
ipc=$build/tools/ipc/tessaly-ipc
# The app with a reference handler beside the bridge's (bench/CMakeLists.txt),
# for the round trip's reference; otherwise it is the app.
app=$build/bench/tessaly-desktop-bench
for tool in "$probe" "$ipc"; do
  [ -x "$tool" ] || { echo "data_path: build the release preset first ($tool)" >&2; exit 1; }
done
command -v node >/dev/null || { echo "data_path: no node on PATH" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The console looks for the bundle in its working directory.
cp "$root/bench/report_bundle.cjs" "$work/tessaly.bundle.cjs"
cd "$work"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)

# Reports: JSON text with a multi-byte character per line, the same with
# every tenth byte made invalid, a small one, and 3 MB and 100 MB ones as the
# in-app answers are.
python3 - "$mib" <<'PY'
import sys
size = int(sys.argv[1]) << 20
line = b'{"file":"src/caf\xc3\xa9.js","line":42,"rule":"no-eval","text":"eval(x)"},\n'
def report(size):
    return (line * (size // len(line) + 1))[:size].decode("utf-8", "ignore").encode()
valid = report(size)
open("valid.json", "wb").write(valid)
broken = bytearray(valid)
broken[5::10] = b"\xff" * len(broken[5::10])
open("invalid.json", "wb").write(bytes(broken))
open("small.json", "wb").write(line * 20)
open("3mb.json", "wb").write(report(3_000_000))
open("100mb.json", "wb").write(report(100_000_000))
PY
report_bytes=$(stat -c %s valid.json)

# A stand-in node for the memory figures: cat, whose own memory is nothing
# beside the console's. "error:FILE" writes FILE to standard error and
# fails with a blank standard output.
mkdir fake
cat >fake/node <<'SH'
#!/bin/sh
case "$3" in
  error:*) cat "${3#error:}" >&2; echo; exit 2 ;;
  *) exec cat "$3" ;;
esac
SH
chmod +x fake/node

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
calc() { echo "$*" | bc -l; }
wall() {
  local start end
  start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N)
  calc "$end - $start"
}
scan_line() { printf '{"cmd":"execute_scan","args":{"workspacePath":"%s"}}\n' "$1"; }
# Both answers go through a pipe into cat, as a caller reading them would
# have them: the pipe's cost is part of the figure and of its reference.
ipc_scan() { scan_line "$1" | "$ipc" | cat; }
node_scan() { node tessaly.bundle.cjs scan "$1" --json | cat; }
peak_kib() { /usr/bin/time -f %M -o "$work/time.out" "$@" >/dev/null; cat "$work/time.out"; }
rows=()
row() { rows+=("| $1 | $2 | $3 | $4 |"); }

echo "data path, ${mib} MiB report, $reps interleaved repetitions, medians"
echo "load average at the start: $load_start"
echo

# 1. Capture + decode from a pipe (cat), one process: valid and broken
# reports; and the window's way into a sealed memory file (captured into
# it from the start) against reading the pipe straight into one, and the
# way it went before (captured in pieces, then written into the file).
for r in $(seq "$reps"); do
  for kind in valid invalid; do "$probe" text cat "$kind.json" >>"probe.$kind"; done
  "$probe" store cat valid.json >>probe.store
  "$probe" sealed cat valid.json >>probe.sealed
  "$probe" straight cat valid.json >>probe.straight
  for size in 3mb 100mb; do "$probe" text cat "$size.json" >>"probe.$size"; done
  wall sh -c "cat valid.json | cat" >>pipe
done
seconds() { awk '{print $2}' "$1" | median; }
t_valid=$(seconds probe.valid)
t_invalid=$(seconds probe.invalid)
t_store=$(seconds probe.store)
t_sealed=$(seconds probe.sealed)
t_straight=$(seconds probe.straight)
gibs() { calc "$report_bytes / $1 / 1073741824"; }
printf 'capture + decode, %s MiB: valid %.3f s (%.2f GiB/s), every tenth byte invalid %.3f s (%.2f GiB/s); pipe alone %.3f s\n' \
  "$mib" "$t_valid" "$(gibs "$t_valid")" "$t_invalid" "$(gibs "$t_invalid")" "$(median <pipe)"
printf 'into a sealed memory file: captured into it %.3f s, the pipe straight into the file %.3f s, capture + writev (before) %.3f s\n' \
  "$t_store" "$t_straight" "$t_sealed"
row "capture + decode, every tenth byte invalid (${mib} MiB as written, bytes per second)" \
  "the valid report: $(printf '%.2f' "$(gibs "$t_valid")") GiB/s against $(printf '%.2f' "$(gibs "$t_invalid")")" \
  "$(printf '%.2f×' "$(calc "$t_valid / $t_invalid")")" "≥ 0.6×"
row "${mib} MiB report captured into the sealed memory file (the window's way); before: captured, then written into it with writev, $(printf '%.3f s' "$t_sealed")" \
  "the pipe read straight into a memory file, checked, sealed, nothing decoded: $(printf '%.3f s against %.3f s' "$t_straight" "$t_store")" \
  "$(printf '%.2f×' "$(calc "$t_store / $t_straight")")" "the faster kept"

# 2. The console answering the scan into cat, against node writing into cat, both
# with an engine that writes from one reused buffer.
for r in $(seq "$reps"); do
  wall bash -c "$(declare -f scan_line ipc_scan); ipc=$ipc; ipc_scan reuse:$mib" >>ipc.wall
  wall bash -c "$(declare -f node_scan); node_scan reuse:$mib" >>node.wall
  wall bash -c "$(declare -f scan_line ipc_scan); ipc=$ipc; ipc_scan valid.json" >>ipc.file.wall
  wall bash -c "$(declare -f node_scan); node_scan valid.json" >>node.file.wall
done
ipc_wall=$(median <ipc.wall)
node_wall=$(median <node.wall)
printf 'console wall time: %.2f s against node | cat %.2f s (reused buffer); %.2f s against %.2f s (node reading the file)\n' \
  "$ipc_wall" "$node_wall" "$(median <ipc.file.wall)" "$(median <node.file.wall)"
row "console wall time, ${mib} MiB report" \
  "\`node bundle … \\| cat > /dev/null\`, engine writing from one reused buffer: $(printf '%.2f s against %.2f s' "$node_wall" "$ipc_wall")" \
  "$(printf '%.2f×' "$(calc "$ipc_wall / $node_wall")")" "≤ 1.15×"

# 3. The console's peak memory answering a report (streamed) and an error
# of the same size (held: it is the answer only once the engine has ended).
for r in $(seq "$reps"); do
  PATH=$work/fake:$PATH peak_kib sh -c "$(declare -f scan_line); scan_line valid.json | '$ipc'" >>ipc.rss
  PATH=$work/fake:$PATH peak_kib sh -c "$(declare -f scan_line); scan_line error:valid.json | '$ipc'" >>ipc.error.rss
done
bound_kib=$(calc "65536 + 0.1 * $report_bytes / 1024")
for kind in report error; do
  file=ipc.rss
  [ "$kind" = error ] && file=ipc.error.rss
  peak=$(median <"$file")
  printf 'console peak RSS answering a %s MiB %s: %.1f MiB\n' "$mib" "$kind" "$(calc "$peak / 1024")"
  row "console peak RSS, ${mib} MiB $kind" \
    "64 MiB + 0.1× the text = $(printf '%.1f' "$(calc "$bound_kib / 1024")") MiB; peak $(printf '%.1f' "$(calc "$peak / 1024")") MiB" \
    "$(printf '%.2f×' "$(calc "$peak / $bound_kib")")" "≤ 1×"
done

# 4. Host overhead on a small scan.
for r in $(seq $((reps * 10))); do
  wall bash -c "$(declare -f scan_line ipc_scan); ipc=$ipc; ipc_scan small.json" >>small.ipc
  wall bash -c "$(declare -f node_scan); node_scan small.json" >>small.node
done
small_ipc=$(median <small.ipc)
small_node=$(median <small.node)
row "console, small scan" "\`node bundle … \\| cat\`: $(printf '%.1f ms against %.1f ms' "$(calc "$small_node * 1000")" "$(calc "$small_ipc * 1000")")" \
  "$(printf '%.3f×' "$(calc "$small_ipc / $small_node")")" "—"

# 5. The app (release build) under a virtual screen: round trip, 3 MB and
# 100 MB answers beside what capturing them and the page's own copy and
# decode cost, and the app's peak memory for a 200 MiB error and a 500 MiB
# report.
echo
if [ ! -x "$app" ]; then
  echo "in the app: build the release preset's tessaly-desktop-bench first"
elif unshare -n true 2>/dev/null; then
  unshare -n bash -c 'ip link set lo up && exec python3 "$0/bench/in_app.py" --app "$1" --reps "$2" --peak-error 200 --peak-report 500' \
    "$root" "$app" "$reps" | tee in_app.out
  figures=$(tail -1 in_app.out)
  value() { python3 -c 'import json,sys; v=json.loads(sys.argv[1]); [v:=v[k] for k in sys.argv[2:]]; print(v)' "$figures" "$@"; }
  trip_median=$(value round_trip median)
  trip_p99=$(value round_trip p99)
  bare_median=$(value round_trip reference median)
  bare_p99=$(value round_trip reference p99)
  row "bridge round trip (get_engine_telemetry), median / p99" \
    "a bare round trip through the same web view's native channel, a handler that answers at once: $(printf '%.3f / %.3f ms against %.3f / %.3f ms' "$bare_median" "$bare_p99" "$trip_median" "$trip_p99")" \
    "$(printf '%.2f× / %.2f×' "$(calc "$trip_median / $bare_median")" "$(calc "$trip_p99 / $bare_p99")")" "≤ 1.3×"
  for size in 3 100; do
    extra=$(value "answer_$size" extra_ms)
    steps=$(value "answer_$size" page_steps_ms)
    capture=$(calc "$(seconds "probe.${size}mb") * 1000")
    reference=$(calc "$capture + $steps")
    row "$size MB text answer into the page, extra over a 1-byte answer" \
      "capturing it from a pipe $(printf '%.0f' "$capture") ms + the page's copy into a fresh Uint8Array and TextDecoder $(printf '%.0f' "$steps") ms = $(printf '%.0f' "$reference") ms; ours +$(printf '%.0f' "$extra") ms" \
      "$(printf '%.2f×' "$(calc "$extra / $reference")")" "≤ 1.3×"
  done
  for kind in peak-error peak-report; do
    bytes=$(value "$kind" bytes)
    peak=$(value "$kind" peak)
    what="200 MiB error"
    [ "$kind" = peak-report ] && what="500 MiB report"
    row "app peak RSS, $what (the UI process; the web process apart)" \
      "the text's size; peak $(printf '%.0f' "$(calc "$peak / 1048576")") MiB, of which $(printf '%.0f' "$(calc "$(value peak-before) / 1048576")") MiB before any large answer ($(printf '%.2f' "$(calc "($peak - $(value peak-before)) / $bytes")")× the text above that)" \
      "$(printf '%.2f×' "$(calc "$peak / $bytes")")" "≤ 1.3×"
  done
else
  echo "in the app: run bench/in_app.py --app $app in a network namespace of its own (unshare -n)"
fi
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "Load average $load_start at the start, $load_end at the end; $(nproc) processors, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo) of memory; $(uname -sr)."
echo
echo "| Figure | Reference measured beside it | Ratio | Goal |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
