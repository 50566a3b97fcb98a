#!/usr/bin/env bash
# Checks that every include runs downward through the rooms (tools/check_includes.py), the
# formatting, the shell scripts (shellcheck) and the Python scripts (pyflakes), then builds VORN
# and runs every test three times: in a plain debug build, under AddressSanitizer and
# UndefinedBehaviorSanitizer, and built with clang; the tests labelled `threads` run a fourth
# time under ThreadSanitizer. Warnings are errors in every build. clang-tidy checks the program's
# sources. The last line is the combined summary. VORN_JOBS sets how many build and test jobs run
# at once (every core when unset).
set -uo pipefail
cd "$(dirname "$0")" || exit 1
jobs=${VORN_JOBS:-$(nproc 2>/dev/null || echo 2)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "test.sh: VORN_JOBS must be a number of jobs, 1 or more (it is '$jobs')" >&2
  exit 2
fi
status=0
summary=()

# Sets tool to the first of the commands that is installed; otherwise says which Debian package
# holds it, notes the check as missing and fails. Callers declare tool local.
require_tool() {  # check's label, the tool's name, its package, the commands to try...
  local label=$1 name=$2 package=$3 command
  shift 3
  for command in "$@"; do
    tool=$(command -v "$command") && return 0
  done
  echo "test.sh: $name is not installed (Debian package $package)" >&2
  if [ "$label" = "$name" ]; then
    summary+=("$label: missing")
  else
    summary+=("$label: $name missing")
  fi
  return 1
}

# The formatting that .clang-format describes, over every C++ file of the repository.
check_format() {
  local tool
  require_tool format clang-format clang-format clang-format-14 clang-format || return 1
  local files=()
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
  else
    mapfile -t files < <(find src tests bench fuzz -name '*.cpp' -o -name '*.h')
  fi
  if "$tool" --dry-run -Werror "${files[@]}"; then
    summary+=("format: ${#files[@]} files clean")
  else
    summary+=("format: FAILED")
    return 1
  fi
}

# clang-tidy's checks (.clang-tidy) over the program's sources, with the compile commands of the
# plain build, one file per run and as many at once as there are jobs; any finding fails.
check_tidy() {
  local tool
  require_tool tidy clang-tidy clang-tidy clang-tidy-14 clang-tidy || return 1
  local files=() log=build/test/tidy.log
  mapfile -t files < <(find src -name '*.cpp' | sort)
  if printf '%s\0' "${files[@]}" |
    xargs -0 -n 1 -P "$jobs" "$tool" -p build/test --quiet >"$log" 2>&1; then
    summary+=("tidy: ${#files[@]} files clean")
  else
    grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$log"
    summary+=("tidy: FAILED")
    return 1
  fi
}

# The repository's files: those git tracks, or outside a clone every file but the builds'.
tracked_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files
  else
    find . -path ./build -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||'
  fi
}

# The tracked files that are scripts of the named shell or interpreter: by their name's ending or
# by their first line.
scripts_of() {  # ending, pattern of the first line
  local file
  tracked_files | while read -r file; do
    [ -f "$file" ] || continue
    if [[ $file == *"$1" ]] || head -n 1 "$file" | grep -qE "$2"; then
      echo "$file"
    fi
  done
}

# Every shell script, checked by shellcheck; any finding fails.
check_shell() {
  local tool
  require_tool shellcheck shellcheck shellcheck shellcheck || return 1
  local files=()
  mapfile -t files < <(scripts_of .sh '^#!.*[/ ](ba)?sh( |$)')
  if "$tool" "${files[@]}"; then
    summary+=("shellcheck: ${#files[@]} scripts clean")
  else
    summary+=("shellcheck: FAILED")
    return 1
  fi
}

# The Python scripts of the tests, the benchmark, the fuzzers and the tools, checked by pyflakes.
check_python() {
  local tool
  require_tool pyflakes pyflakes pyflakes3 pyflakes3 pyflakes || return 1
  local files=()
  mapfile -t files < <(find tests bench fuzz tools -name '*.py' | sort)
  if "$tool" "${files[@]}"; then
    summary+=("pyflakes: ${#files[@]} files clean")
  else
    summary+=("pyflakes: FAILED")
    return 1
  fi
}

run_suite() {  # name, build directory, extra cmake arguments... [-- extra ctest arguments...]
  local name=$1 dir=$2
  shift 2
  local configure=() chosen=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    configure+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  chosen=("$@")
  if ! cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DVORN_WERROR=ON "${configure[@]}" >/dev/null ||
    ! cmake --build "$dir" -j"$jobs"; then
    summary+=("$name: BUILD FAILED")
    return 1
  fi
  local log="$dir/ctest.log"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure "${chosen[@]}" </dev/null | tee "$log"
  local rc=${PIPESTATUS[0]}
  summary+=("$name: $(grep -E 'tests passed|tests failed' "$log" | tail -n 1)")
  return "$rc"
}

# clang finds warnings and faults g++ does not.
run_clang_suite() {
  local tool
  require_tool clang clang++ clang clang++ || return 1
  run_suite clang build/clang -DCMAKE_CXX_COMPILER=clang++
}

if python3 tools/check_includes.py; then
  summary+=("includes: ok")
else
  summary+=("includes: FAILED")
  status=1
fi
check_format || status=1
check_shell || status=1
check_python || status=1
run_suite plain build/test || status=1
check_tidy || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite sanitized build/sanitize -DVORN_SANITIZE=ON || status=1
run_clang_suite || status=1
# Every test that runs threads (the label `threads`, tests/CMakeLists.txt) under ThreadSanitizer;
# the forward copy of 3 GiB among them runs no thread of its own and would take most of the time.
TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1 \
  run_suite threads build/tsan -DVORN_TSAN=ON -- -L threads -E '^WholeRun\.CopyOfThreeGibibytes$' ||
  status=1
echo
if [ "$status" -eq 0 ]; then verdict="all passed"; else verdict="FAILED"; fi
joined=$(IFS=';'; echo "${summary[*]}")
echo "test summary: ${joined//;/; } -- $verdict"
exit "$status"
