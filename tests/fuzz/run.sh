#!/usr/bin/env bash
# Runs every fuzz target side by side, one core each, for the given seconds
# (default 600), growing a scratch corpus from the kept seeds. Findings land in
# <out>/<target>/ as crash-*, timeout-*, oom-* or slow-unit-* files; copy each into
# tests/fuzz/regressions/<target>/ once it is fixed. Exits 1 if any target found
# something (a crash, a sanitizer report, a hang, memory beyond the limit, a unit
# slower than a minute) or did not run to its end; .ci/run relies on this. The minute
# is that of the sanitized build, about ten times slower than the release build: a
# legal but enormous request (forty million receivers on a circle) takes half of it
# there before it is refused, and a hang still ends the unit.
# Usage: tests/fuzz/run.sh [seconds] [build-dir] [out-dir] [targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
secs=${1:-600}
build=${2:-$root/build-fuzz}
out=${3:-/tmp/tremora-fuzz}
shift $(( $# < 3 ? $# : 3 ))
targets=${*:-params su_probes gathers rcv_txt setup_args}
# One thread per target: the parsers' parallel loops would otherwise start a team on
# every core for each target, and the oversubscribed machine turns slow inputs into
# false timeouts.
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-1}
pids=()
for t in $targets; do
  mkdir -p "$out/$t/corpus"
  # Leaks are not findings here: the records' arrays are never freed by design,
  # and what a rejected input held is released by the harness itself. An allocation
  # too large for memory returns null, as without the sanitizer, so the parsers' own
  # out-of-memory messages are what the fuzzer sees: one of more than 3 GB fails at
  # once, below the 4 GB rss limit at which libFuzzer itself would call it a finding
  # (a legal request that large, say half a billion random sources, is no fault).
  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=3072 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz_$t" -max_total_time="$secs" -timeout=60 -report_slow_units=60 -rss_limit_mb=4096 \
      -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$out/$t/" \
      "$out/$t/corpus" "$root/tests/fuzz/corpus/$t" >"$out/$t.log" 2>&1 &
  pids+=($!)
done
status=0
i=0
for t in $targets; do
  rc=0
  wait "${pids[$i]}" || rc=$?
  i=$((i + 1))
  echo "== $t"
  grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units|==.*ERROR|SUMMARY)" "$out/$t.log" | tail -3 || true
  # libFuzzer ends with a non-zero status on every finding but a slow unit, which it
  # only writes out; "Test unit written to" names the file of each.
  written=$(grep -o "Test unit written to .*" "$out/$t.log" || true)
  if [ "$rc" -ne 0 ] || [ -n "$written" ]; then
    echo "FAILED: fuzz_$t ended with status $rc (log: $out/$t.log)"
    [ -z "$written" ] || echo "$written"
    status=1
  fi
done
exit $status
