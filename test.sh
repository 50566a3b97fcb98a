#!/usr/bin/env bash
# Checks that every include runs downward through the rooms (tools/check_includes.py), then builds
# VORN and runs every test twice: in a plain debug build, and under AddressSanitizer and
# UndefinedBehaviorSanitizer. The last line is the combined summary of all three.
set -uo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)
status=0
summary=()
run_suite() {  # name, build directory, extra cmake arguments...
  local name=$1 dir=$2
  shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null || return 1
  cmake --build "$dir" -j"$jobs" || return 1
  local log="$dir/ctest.log"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure </dev/null | tee "$log"
  local rc=${PIPESTATUS[0]}
  summary+=("$name: $(grep -E 'tests passed|tests failed' "$log" | tail -n 1)")
  return "$rc"
}
if python3 tools/check_includes.py; then
  summary+=("includes: ok")
else
  summary+=("includes: FAILED")
  status=1
fi
run_suite plain build/test || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite sanitized build/sanitize -DVORN_SANITIZE=ON || status=1
echo
if [ "$status" -eq 0 ]; then verdict="all passed"; else verdict="FAILED"; fi
echo "test summary: ${summary[*]} -- $verdict"
exit "$status"
