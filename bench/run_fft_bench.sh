#!/usr/bin/env bash
# Builds and runs the FFT benchmark beside FFTW; extra arguments go to the benchmark
# (e.g. --benchmark_filter=rc1fft). Usage: bench/run_fft_bench.sh [benchmark args]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FFT_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTREMORA_BUILD_BENCH=ON -DTREMORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fft_bench -j 4
"$build/bench/fft_bench" --benchmark_min_time=0.2 "$@"
