#!/usr/bin/env bash
# CI's short run of the benchmark: small files, one round, no ripgrep installed. It keeps the
# benchmark from rotting: every run's result is checked, no time is judged. Quiet when it passes.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build/bench-ci
log=build/bench-ci/ci.log
: >"$log"
# Peak memory is read through /usr/bin/time, which a fresh machine may lack.
if [ ! -x /usr/bin/time ]; then
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get install -y time || { apt-get update && apt-get install -y time; }; } \
    >>"$log" 2>&1; then
    echo "bench/ci.sh: FAILED: cannot install the Debian package time" >&2
    cat "$log" >&2
    exit 1
  fi
fi
if ! python3 bench/run.py --tiny --rounds 1 --no-install --quiet >"$log" 2>&1; then
  echo "bench/ci.sh: FAILED: bench/run.py --tiny" >&2
  cat "$log" >&2
  exit 1
fi
