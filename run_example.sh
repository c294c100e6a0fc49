#!/usr/bin/env bash
# Builds the programs and runs the example job. Usage: ./run_example.sh [output-dir]
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs" --target tremora ondulis
echo "The example job is not built yet: modelling and focusing are still being written." >&2
exit 1
