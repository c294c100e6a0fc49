#!/usr/bin/env bash
# Builds the project (Release) and runs every test. Usage: ./run_tests.sh [build-dir]
# TREMORA_SANITIZE=ON builds with AddressSanitizer and UndefinedBehaviorSanitizer;
# CTEST_EXCLUDE, when set, is a ctest -E pattern of tests to leave out.
set -euo pipefail
cd "$(dirname "$0")"
build=${1:-build}
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTREMORA_SANITIZE="${TREMORA_SANITIZE:-OFF}" >/dev/null
cmake --build "$build" -j "$jobs"
# Tests run side by side: each gets a small team unless it asks for more itself,
# and idle threads sleep instead of spinning, so the machine is not oversubscribed.
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-2}
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
ctest --test-dir "$build" --output-on-failure -j "$jobs" ${CTEST_EXCLUDE:+-E "$CTEST_EXCLUDE"}
