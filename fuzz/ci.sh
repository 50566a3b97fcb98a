#!/usr/bin/env bash
# CI: builds the fuzz targets and runs each for a short bounded time; fails on any crash.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
exec fuzz/run.sh "${FUZZ_SECONDS:-20}"
