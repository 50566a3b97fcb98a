#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build/fuzz, installing clang and its runtime
# when they are missing. Extra arguments go to `cmake --build` (e.g. --target fuzz_paths).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null 2>&1 ||
   { command -v dpkg >/dev/null 2>&1 && ! dpkg -s libclang-rt-14-dev >/dev/null 2>&1; }; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
fi
cmake -S fuzz -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz -j"$(nproc 2>/dev/null || echo 2)" "$@" >build/fuzz/build.log 2>&1 || {
  tail -n 40 build/fuzz/build.log >&2
  exit 1
}
