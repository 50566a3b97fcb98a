#!/bin/sh
# Runs VORN with the arguments given, building it first (Release, in build/release) when the
# program is missing or older than its sources, with VORN_JOBS jobs (every core when unset).
# Build output goes to standard error, so that standard output carries only what VORN writes.
set -e
# The clone is where the script itself stands, however many symbolic links lead to it (a link in
# a directory of PATH, a link to that link): each is followed from the directory it stands in.
script=$0
while [ -L "$script" ]; do
  target=$(readlink "$script")
  case $target in
    /*) script=$target ;;
    *) script=$(dirname "$script")/$target ;;
  esac
done
root=$(cd "$(dirname "$script")" && pwd)
build="$root/build/release"
program="$build/src/front/vorn"

stale=yes
if [ -x "$program" ] && [ -z "$(find "$root/src" "$root/CMakeLists.txt" -newer "$program" -print -quit)" ]; then
  stale=no
fi
if [ "$stale" = yes ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF >&2
  fi
  cmake --build "$build" --target vorn -j "${VORN_JOBS:-$(nproc 2>/dev/null || echo 2)}" >&2
fi
exec "$program" "$@"
