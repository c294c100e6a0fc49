#!/usr/bin/env bash
# Builds the project (Release) and runs every test. Usage: ./run_tests.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")"
build=${1:-build}
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
