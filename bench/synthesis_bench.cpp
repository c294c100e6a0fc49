// One synthesis of ondulis on a 301-shot, 301-receiver, 1024-sample survey, for 1 and 64
// focal points. Reports the multiply-adds as GFLOP/s (8 flops per complex multiply-add)
// and the band of R streamed per second.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <random>
#include <vector>

#include "focusing.h"
#include "synthesis_survey.h"

namespace {

struct Case : bench::SynthesisSurvey {
    using SynthesisSurvey::SynthesisSurvey;

    void run(double *tfft)
    {
        synthesis(R.data(), O.data(), oper.data(), result.data(), nx, ntfft, dt, fxse, fxsb, dxs, dx, dx, nxs,
                  ntfft, focalX.data(), Nfoc, shotXrcv.data(), shotXsrc.data(), 0, 0, ntfft, nw, nw_low, nw_high, 1,
                  0, nshots, ixpossyn.data(), nshots, tfft, 0, 0, traces.data(), shotpossyn.data());
    }
};

void BM_synthesis(benchmark::State &state)
{
    const int nfoc = (int)state.range(0);
    const int threads = (int)state.range(1);
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads > 0 ? threads : saved);
    Case c(nfoc);
    double tfft = 0.0;
    for (auto _ : state) {
        c.run(&tfft);
        benchmark::DoNotOptimize(c.result.data());
    }
    const double cmacs = (double)c.nshots * c.nx * c.nw * nfoc;
    state.counters["GFLOPS"] = benchmark::Counter(8.0 * cmacs * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["R_bytes_per_s"] = benchmark::Counter((double)c.R.size() * sizeof(FloatComplex),
                                                     benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = threads > 0 ? threads : saved;
    omp_set_num_threads(saved);
}

} // namespace

// {focal points, threads (0: all)}
BENCHMARK(BM_synthesis)->Args({1, 1})->Args({1, 0})->Args({64, 1})->Args({64, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
