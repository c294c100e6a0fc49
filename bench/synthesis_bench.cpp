// One synthesis of ondulis on a 301-shot, 301-receiver, 1024-sample survey, for 1 and 64
// focal points. Reports the multiply-adds as GFLOP/s (8 flops per complex multiply-add)
// and the band of R streamed per second.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <random>
#include <vector>

#include "focusing.h"

namespace {

struct Case {
    int nshots = 301, nx = 301, nxs = 301, ntfft = 1024, Nfoc;
    float dt = 0.004f, dx = 10.0f, dxs = 10.0f, fxsb = 0.0f, fxse;
    int nw_low = 1, nw_high, nw;
    std::vector<FloatComplex> R, O;
    std::vector<float> oper, result, focalX, shotXrcv, shotXsrc;
    std::vector<int> ixpossyn, shotpossyn, traces;

    explicit Case(int nfoc) : Nfoc(nfoc)
    {
        fxse = fxsb + dxs * (nxs - 1);
        nw_high = std::min((int)(70.0f * dt * ntfft), ntfft / 2);
        nw = nw_high - nw_low + 1;
        std::mt19937 gen(7);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        R.resize((size_t)nshots * nx * synthesisBandStride(nw));
        for (auto &c : R) c = FloatComplex{u(gen), u(gen)};
        O.resize((size_t)Nfoc * nxs * synthesisBandStride(nw));
        oper.resize((size_t)Nfoc * nxs * ntfft);
        for (auto &v : oper) v = u(gen);
        result.resize(oper.size());
        focalX.assign((size_t)Nfoc, 1500.0f);
        shotXsrc.resize((size_t)nshots);
        shotXrcv.resize((size_t)nshots * nx);
        for (int s = 0; s < nshots; s++) {
            shotXsrc[s] = s * dx;
            for (int i = 0; i < nx; i++) shotXrcv[(size_t)s * nx + i] = i * dx;
        }
        ixpossyn.resize((size_t)nshots);
        shotpossyn.resize((size_t)nshots);
        traces.assign((size_t)nshots, nx);
        for (int s = 0; s < nshots; s++) ixpossyn[s] = shotpossyn[s] = s;
    }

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
