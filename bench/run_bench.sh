#!/usr/bin/env bash
# Builds the benchmarks in their own build directory, runs every one of them with
# its reference (triad bandwidth, FFTW, OpenBLAS, the bare kernel step) in the same
# run, times whole runs of tremora and ondulis, times the bare step under each wait
# policy of the OpenMP runtime, quiet and beside a competing load it starts itself,
# and prints one table: figure, reference, ratio, target.
#
# Usage: bench/run_bench.sh [--quick] [--threads 1,8,15] [--full-fft]
#   --quick    one repetition of each figure instead of three (a rough table)
#   --threads  thread counts of the whole runs and the wait-policy rows (default 1,
#              8 and all cores; the wait-policy rows leave 1 out)
#   --full-fft every FFT row instead of a short selection (adds several minutes)
# Environment: PERF_BENCH_BUILD (build directory, default build-perf-bench),
#   PERF_BENCH_OUT (results, default <build>/results).
# The machine should be otherwise idle; the load average and the share of CPU time
# the hypervisor took (steal) are printed with the table.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
reps=3
threads="1,8,$(nproc)"
full_fft=0
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) reps=1 ;;
        --threads) [ $# -ge 2 ] || { echo "run_bench: --threads needs a list" >&2; exit 1; }; threads=$2; shift ;;
        --full-fft) full_fft=1 ;;
        *) sed -n '8,16p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 1 ;;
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
rm -f "$out"/*.json "$out"/*.jsonl "$out"/*.steal "$out"/wait.load

# On a virtual machine the host may run other guests on our cores: the kernel counts
# that time as steal. Spin barriers then wait for threads that are not running, so
# multi-thread figures say little about the code. Each section's share of steal goes to
# $out/NAME.steal as "fraction steal-jiffies all-jiffies", or "n/a" without a steal
# column. guest and guest_nice are left out of the sum: the kernel already counts them
# in user and nice.
cpu_jiffies() {  # prints "steal all" of /proc/stat's cpu line, nothing when there is no steal column
    [ -r /proc/stat ] || return 0
    awk '$1 == "cpu" { if (NF >= 9) { t = 0; for (i = 2; i <= 9; i++) t += $i; print $9, t }; exit }' /proc/stat
}
write_steal() {  # write_steal NAME BEFORE: the steal share since BEFORE (from cpu_jiffies) in $out/NAME.steal
    local name=$1 before=$2 after
    after=$(cpu_jiffies)
    if [ -n "$before" ] && [ -n "$after" ]; then
        echo "$before $after" | awk '{ d = $4 - $2; printf "%.4f %d %d\n", (d > 0 ? ($3 - $1) / d : 0), $3 - $1, d }' \
            > "$out/$name.steal"
    else
        echo "n/a" > "$out/$name.steal"
    fi
}
steal_text() {  # steal_text NAME: "steal 48%" or "steal n/a"
    local f
    f=$(cut -d' ' -f1 "$out/$1.steal" 2>/dev/null || true)
    case "$f" in
        ""|n/a) echo "steal n/a" ;;
        *) awk -v f="$f" 'BEGIN { printf "steal %.0f%%\n", 100 * f }' ;;
    esac
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
run_before=$(cpu_jiffies)
bench() {  # bench NAME PROGRAM [ARGS]: Google Benchmark JSON in $out/NAME.json, steal in $out/NAME.steal
    local name=$1 prog=$2; shift 2
    echo "run_bench: $name" >&2
    local extra=() before
    [ "$reps" -gt 1 ] && extra=(--benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true)
    before=$(cpu_jiffies)
    "$prog" --benchmark_format=json --benchmark_out_format=json \
        --benchmark_out="$out/$name.json" "${extra[@]}" "$@" >/dev/null
    write_steal "$name" "$before"
    echo "run_bench: $name done ($(steal_text "$name"))" >&2
}
bench engine "$build/bench/engine_bench"
bench kernels "$build/bench/kernels_bench"
# The whole FFT set takes about eight minutes, most of it FFTW planning (a multi-trace
# plan on all cores alone can take FFTW's 20 s limit). The short set keeps every
# transform kind at 1 thread and all cores: the one-trace kinds at a non-power-of-two,
# a power of two and a long length, the multi-trace kinds at the non-power-of-two and
# the long power of two. bench/run_fft_bench.sh runs every row on its own.
fft_filter='^(ours|fftw):((rc|cr|cc)1fft/(1008|1024|131072)|(rc|cr|cc)mfft/(1008|131072))/'
[ "$full_fft" = 1 ] && fft_filter='.'
reps_saved=$reps; reps=1  # one repetition of each FFT row keeps the run short
bench fft "$build/bench/fft_bench" --benchmark_min_time=0.1 --benchmark_filter="$fft_filter"
reps=$reps_saved
if [ "$blas" = 1 ]; then
    bench blas "$build/bench/ondulis_blas_bench"
else
    echo "run_bench: ondulis_blas_bench not built (OpenBLAS missing: apt-get install libopenblas-dev)" >&2
fi
echo "run_bench: whole runs of tremora and ondulis" >&2
whole_before=$(cpu_jiffies)
"$python" bench/whole_runs.py --tremora "$build/tremora" --ondulis "$build/ondulis" \
    --layered-model "$build/examples/layered_model" --engine-bench "$build/bench/engine_bench" \
    --work "$out/work" --threads "$threads" \
    --repeat "$reps" > "$out/whole.jsonl"
write_steal whole "$whole_before"

# The bare 1000^2 step under each wait policy of the OpenMP runtime, quiet and then
# beside busy processes on half the cores, started here and stopped on every way out.
# Figures are the mean of each run's chunks: a stalled chunk counts.
load_pids=()
stop_load() {
    if [ ${#load_pids[@]} -gt 0 ]; then kill "${load_pids[@]}" 2>/dev/null || true; fi
    load_pids=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM
busy=$(( $(nproc) / 2 ))
wait_threads=$(echo "$threads" | tr ',' '\n' | awk '$1 > 1' | sort -un | paste -sd'|')
echo "$(nproc) $busy" > "$out/wait.load"
# policy_env POLICY: sets `envs` to the env command that runs a program under it.
# engine_bench binds one thread per core unless told otherwise; the -unbound
# policies leave the threads free to move, as tremora runs them by default.
policy_env() {
    envs=(env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT)
    case $1 in
        passive*) envs+=(OMP_WAIT_POLICY=passive) ;;
        spin10000) envs+=(GOMP_SPINCOUNT=10000) ;;
    esac
    case $1 in *-unbound) envs+=(OMP_PROC_BIND=false) ;; esac
}
wait_bench() {  # wait_bench quiet|load
    local regime=$1 policy envs
    for policy in default passive spin10000 default-unbound passive-unbound; do
        policy_env "$policy"
        echo "run_bench: bare step, $regime, wait policy $policy" >&2
        "${envs[@]}" "$build/bench/engine_bench" --benchmark_format=json --benchmark_out_format=json \
            --benchmark_out="$out/wait_${regime}_${policy}.json" --benchmark_repetitions="$reps" \
            --benchmark_report_aggregates_only=true \
            --benchmark_filter="^acoustic4_step/n:1000/threads:($wait_threads)/" >/dev/null
    done
}
# ondulis' whole runs under the same two regimes, with the policy unset and passive
ondulis_wait() {  # ondulis_wait quiet|load
    local regime=$1 policy envs
    for policy in default passive; do
        policy_env "$policy"
        echo "run_bench: ondulis, $regime, wait policy $policy" >&2
        "${envs[@]}" "$python" bench/whole_runs.py --tremora "$build/tremora" --ondulis "$build/ondulis" \
            --layered-model "$build/examples/layered_model" --work "$out/work" --only ondulis \
            --threads "$(echo "$wait_threads" | tr '|' ',')" --repeat "$reps" > "$out/ondulis_${regime}_${policy}.jsonl"
    done
}
if [ -n "$wait_threads" ]; then
    wait_before=$(cpu_jiffies)
    wait_bench quiet
    ondulis_wait quiet
    for i in $(seq "$busy"); do
        sh -c 'while :; do :; done' &
        load_pids+=($!)
    done
    wait_bench load
    ondulis_wait load
    stop_load
    write_steal wait "$wait_before"
fi
write_steal run "$run_before"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "Benchmark table ($(nproc) cores; load average $load_before before, $load_after after;" \
    "$(steal_text run) during the run; $reps repetition(s))"
"$python" bench/bench_table.py "$out"
