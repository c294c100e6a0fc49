#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in their own build directory,
# away from the normal build. Usage: tests/fuzz/build.sh [build-dir]
# Run them all with tests/fuzz/run.sh, which also sets the sanitizer options they need; one
# by hand: ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
#   build-fuzz/fuzz_params -max_total_time=600 corpus-dir tests/fuzz/corpus/params
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-fuzz}
cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${JOBS:-4}"
