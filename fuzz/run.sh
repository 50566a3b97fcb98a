#!/usr/bin/env bash
# Runs the fuzz targets side by side for a given time each and reports their executions.
#   fuzz/run.sh [seconds] [target...]     (default: 60 seconds; targets front copy_request paths search)
# Each target starts from its seed corpus in fuzz/corpus/<target>/ and grows a working corpus in
# build/fuzz/work/<target>/. A crash, leak, time-out or out-of-memory input is copied into
# fuzz/regressions/<target>/, where the test suite replays it, and the script fails.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
seconds=${1:-60}
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(front copy_request paths search)
fuzz/build.sh || exit 1

declare -A max_len=([front]=6000 [copy_request]=300 [paths]=300 [search]=4096)
status=0
for target in "${targets[@]}"; do
  work=build/fuzz/work/$target
  artifacts=build/fuzz/artifacts/$target
  mkdir -p "$work" "$artifacts" build/fuzz/logs
  dict=()
  [ -f "fuzz/dict/$target.dict" ] && dict=(-dict="fuzz/dict/$target.dict")
  # -handle_xfsz=0: a copy that reaches the targets' file-size limit is a full disk (a short
  # write) to the program, not a crash of the target.
  build/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -handle_xfsz=0 \
    -max_len="${max_len[$target]:-4096}" -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$target" \
    >"build/fuzz/logs/$target.log" 2>&1 &
done
wait

for target in "${targets[@]}"; do
  log=build/fuzz/logs/$target.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  found=$(find "build/fuzz/artifacts/$target" -type f 2>/dev/null)
  if [ -n "$found" ]; then
    status=1
    mkdir -p "fuzz/regressions/$target"
    echo "fuzz $target: FAILED after ${execs:-?} executions; log: $log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz check failed)|runtime error' "$log" | head -n 5
    for input in $found; do
      cp "$input" "fuzz/regressions/$target/"
      echo "  input kept as fuzz/regressions/$target/$(basename "$input"):"
      od -An -c "$input" | head -n 8
      rm -f "$input"
    done
  elif [ -z "$execs" ]; then
    status=1
    echo "fuzz $target: FAILED to run; log: $log"
    tail -n 5 "$log"
  else
    echo "fuzz $target: $execs executions in ${seconds} s (${rate:-?}/s), no failure"
  fi
done
exit "$status"
