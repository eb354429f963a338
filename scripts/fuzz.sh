#!/usr/bin/env bash
# Builds the fuzz targets (the `fuzz` preset: clang 16, ASan + UBSan,
# libFuzzer) and runs each for FUZZ_SECONDS seconds (default 60) on its
# committed seed corpus (fuzz/corpus/<target>, only read) and a working
# corpus that grows from run to run (build/fuzz/corpus/<target>).
# A finding stops the script: the input that shows it is saved in
# build/fuzz/findings/<target>/ and the end of the fuzzer's log is printed.
#
#   scripts/fuzz.sh                                       # about a minute per target
#   FUZZ_SECONDS=3600 FUZZ_TARGETS="console" scripts/fuzz.sh
#   FUZZ_FLAGS="-jobs=2 -workers=2" scripts/fuzz.sh        # more libFuzzer flags
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-call_decoding console url utf8 image}
read -r -a extra_flags <<< "${FUZZ_FLAGS:-}"

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz

build=build/fuzz
for target in $targets; do
  program=$build/fuzz/${target}_fuzz
  [ -x "$program" ] || { echo "fuzz: no target $target" >&2; exit 1; }
  corpus=$build/corpus/$target
  findings=$build/findings/$target
  log=$build/logs/$target.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  flags=(-max_total_time="$seconds" -timeout=25 -print_final_stats=1
         -artifact_prefix="$findings/")
  # The targets that read JSON start from its tokens and our call members.
  case $target in call_decoding | console) flags+=(-dict=fuzz/json.dict) ;; esac

  echo "fuzz: $target for $seconds s"
  if ! "$program" "${flags[@]}" "${extra_flags[@]}" "$corpus" "fuzz/corpus/$target" > "$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fuzz: $target found a fault; its input is in $findings/ (log: $log)" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  # Fork mode prints no final stats, only its progress lines.
  [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -n 1)
  inputs=$(find "$corpus" -type f | wc -l)
  echo "fuzz: $target: ${runs:-?} runs, no finding; working corpus $inputs inputs"
done
