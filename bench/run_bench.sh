#!/usr/bin/env bash
# Builds the benchmarks in their own build directory, runs every one of them with
# its reference (triad bandwidth, FFTW, OpenBLAS, the bare kernel step) in the same
# run, times whole runs of tremora and ondulis, and prints one table: figure,
# reference, ratio, target.
#
# Usage: bench/run_bench.sh [--quick] [--threads 1,8,15]
#   --quick    one repetition of each figure instead of three (a rough table)
#   --threads  thread counts of the whole runs (default 1, 8 and all cores)
# Environment: PERF_BENCH_BUILD (build directory, default build-perf-bench),
#   PERF_BENCH_OUT (results, default <build>/results).
# The machine should be otherwise idle; the load average is printed with the table.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
reps=3
threads="1,8,$(nproc)"
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) reps=1 ;;
        --threads) [ $# -ge 2 ] || { echo "run_bench: --threads needs a list" >&2; exit 1; }; threads=$2; shift ;;
        *) sed -n '7,12p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 1 ;;
    esac
    shift
done
build=${PERF_BENCH_BUILD:-build-perf-bench}
out=${PERF_BENCH_OUT:-$build/results}
python=/usr/bin/python3
[ -x "$python" ] || { echo "run_bench: $python (with python3-numpy) is needed" >&2; exit 1; }

echo "run_bench: building in $build" >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTREMORA_BUILD_BENCH=ON -DTREMORA_BUILD_TESTS=OFF >/dev/null
targets="tremora ondulis layered_model engine_bench kernels_bench fft_bench"
cmake --build "$build" -j 4 --target $targets >/dev/null
blas=0
if cmake --build "$build" -j 4 --target ondulis_blas_bench >/dev/null 2>&1; then blas=1; fi
mkdir -p "$out"
rm -f "$out"/*.json "$out"/whole.jsonl

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
bench() {  # bench NAME PROGRAM [ARGS]: Google Benchmark JSON in $out/NAME.json
    local name=$1 prog=$2; shift 2
    echo "run_bench: $name" >&2
    local extra=()
    [ "$reps" -gt 1 ] && extra=(--benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true)
    "$prog" --benchmark_format=json --benchmark_out_format=json \
        --benchmark_out="$out/$name.json" "${extra[@]}" "$@" >/dev/null
}
bench engine "$build/bench/engine_bench"
bench kernels "$build/bench/kernels_bench"
# The FFT benchmark has over a hundred rows; one repetition of each keeps the run short.
reps_saved=$reps; reps=1
bench fft "$build/bench/fft_bench" --benchmark_min_time=0.1
reps=$reps_saved
if [ "$blas" = 1 ]; then
    bench blas "$build/bench/ondulis_blas_bench"
else
    echo "run_bench: ondulis_blas_bench not built (OpenBLAS missing: apt-get install libopenblas-dev)" >&2
fi
echo "run_bench: whole runs of tremora and ondulis" >&2
"$python" bench/whole_runs.py --tremora "$build/tremora" --ondulis "$build/ondulis" \
    --layered-model "$build/examples/layered_model" --work "$out/work" --threads "$threads" \
    --repeat "$reps" > "$out/whole.jsonl"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "Benchmark table ($(nproc) cores; load average $load_before before, $load_after after; $reps repetition(s))"
"$python" bench/bench_table.py "$out"
