#!/usr/bin/env bash
# Figures for the engine report's way through the host, side by side with
# their references, from interleaved repetitions (medians). Reports figures
# only; it never fails on a time. Needs the release build:
#   cmake --preset release && cmake --build --preset release
# and a real node on PATH.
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
for tool in "$probe" "$ipc"; do
  [ -x "$tool" ] || { echo "data_path: build the release preset first ($tool)" >&2; exit 1; }
done
command -v node >/dev/null || { echo "data_path: no node on PATH" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The console looks for the bundle in its working directory.
cp "$root/bench/report_bundle.cjs" "$work/tessaly.bundle.cjs"
cd "$work"

# Reports: JSON text with a multi-byte character per line, and the same with
# every tenth byte made invalid.
python3 - "$mib" <<'PY'
import sys
size = int(sys.argv[1]) << 20
line = b'{"file":"src/caf\xc3\xa9.js","line":42,"rule":"no-eval","text":"eval(x)"},\n'
valid = (line * (size // len(line) + 1))[:size]
open("valid.json", "wb").write(valid)
broken = bytearray(valid)
broken[5::10] = b"\xff" * len(broken[5::10])
open("invalid.json", "wb").write(bytes(broken))
small = (line * 20)
open("small.json", "wb").write(small)
PY

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
peak_kib() { /usr/bin/time -f %M -o "$work/time.out" "$@" >/dev/null; cat "$work/time.out"; }
wall() {
  local start end
  start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
scan_line() { printf '{"cmd":"execute_scan","args":{"workspacePath":"%s"}}\n' "$1"; }
ipc_scan() { scan_line "$1" | "$ipc"; }
node_scan() { node tessaly.bundle.cjs scan "$1" --json | cat; }
report_bytes=$(stat -c %s valid.json)

echo "data path, ${mib} MiB report, $reps interleaved repetitions, medians; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# 1. Capture + decode of the report read from a pipe (cat), in one process.
for r in $(seq "$reps"); do
  for kind in valid invalid; do
    "$probe" text cat "$kind.json" >>"$work/probe.$kind"
    "$probe" bytes cat "$kind.json" >>"$work/raw.$kind"
  done
  # The pipe alone: cat into cat.
  wall sh -c "cat valid.json | cat" >>"$work/pipe"
done
pipe_gibs=$(echo "$report_bytes / $(median <"$work/pipe") / 1073741824" | bc -l)
printf '%-44s %10s %10s   %s\n' "capture + decode" "GiB/s" "peak RSS" "reference"
for kind in valid invalid; do
  # Peak RSS as a multiple of the report as the child wrote it.
  printf '%-44s %10.2f %9.2fx   pipe alone %.2f GiB/s; bytes only %.2f GiB/s, %.2fx\n' \
    "  $kind report" "$(awk '{print $3}' "$work/probe.$kind" | median)" \
    "$(echo "$(awk '{print $5}' "$work/probe.$kind" | median) / $report_bytes" | bc -l)" "$pipe_gibs" \
    "$(awk '{print $3}' "$work/raw.$kind" | median)" "$(awk '{print $4}' "$work/raw.$kind" | median)"
done
echo

# 2. The console answering the scan, against node writing into cat.
for r in $(seq "$reps"); do
  peak_kib sh -c "$(declare -f scan_line); scan_line valid.json | '$ipc'" >>"$work/ipc.rss"
  wall bash -c "$(declare -f scan_line ipc_scan); ipc=$ipc; ipc_scan valid.json" >>"$work/ipc.wall"
  wall bash -c "$(declare -f node_scan); node_scan valid.json" >>"$work/node.wall"
done
ipc_wall=$(median <"$work/ipc.wall")
node_wall=$(median <"$work/node.wall")
printf '%-44s %9.2fx   of the report (%s KiB peak)\n' "tessaly-ipc peak RSS answering the scan" \
  "$(echo "$(median <"$work/ipc.rss") * 1024 / $report_bytes" | bc -l)" "$(median <"$work/ipc.rss")"
printf '%-44s %9.2fx   %.2f s vs node | cat %.2f s\n' "console wall time" \
  "$(echo "$ipc_wall / $node_wall" | bc -l)" "$ipc_wall" "$node_wall"

# 3. Host overhead on a small scan.
for r in $(seq $((reps * 10))); do
  wall bash -c "$(declare -f scan_line ipc_scan); ipc=$ipc; ipc_scan small.json" >>"$work/small.ipc"
  wall bash -c "$(declare -f node_scan); node_scan small.json" >>"$work/small.node"
done
small_ipc=$(median <"$work/small.ipc")
small_node=$(median <"$work/small.node")
printf '%-44s %9.3fx   %.1f ms vs node | cat %.1f ms\n' "host overhead, small scan" \
  "$(echo "$small_ipc / $small_node" | bc -l)" "$(echo "$small_ipc * 1000" | bc -l)" \
  "$(echo "$small_node * 1000" | bc -l)"

# 4. The bridge in the real app (release build) under a virtual screen: the
# round trip from the page's scripts and large answers reaching the page. The
# app's dev server takes port 1430, so it runs in a network namespace of its
# own where that is allowed.
echo
app=$build/src/app/tessaly-desktop
if [ ! -x "$app" ]; then
  echo "in the app: build the release preset's tessaly-desktop first"
elif unshare -n true 2>/dev/null; then
  unshare -n bash -c 'ip link set lo up && exec python3 "$0/bench/in_app.py" --app "$1"' "$root" "$app"
  # The reference: the same program with no web process extension beside
  # it, so that every answer travels in the script message's reply.
  mkdir "$work/alone"
  cp "$app" "$work/alone/"
  echo "the same app without its web process extension (large answers in the reply):"
  unshare -n bash -c 'ip link set lo up && exec python3 "$0/bench/in_app.py" --app "$1" --calls 200' \
    "$root" "$work/alone/tessaly-desktop"
else
  echo "in the app: run bench/in_app.py --app $app in a network namespace of its own (unshare -n)"
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
