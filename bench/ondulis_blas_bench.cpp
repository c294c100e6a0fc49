// ondulis' synthesis beside the same complex products done by OpenBLAS, in one run.
//
// The survey is the one of synthesis_bench: 301 shots of 301 receivers, 1024 samples at
// 4 ms, the band up to 70 Hz (286 bins), 1 or 64 focal points. The reference multiplies,
// for every frequency, the gathered R (shots x receivers) by the gathered operator
// (receivers x focal points) with cgemm; its inputs are laid out per frequency before the
// clock starts, so it is timed on the layout that suits it best, and without the transforms
// the synthesis does around its products. Two ways of threading it are timed and the faster
// is the reference: OpenMP over frequencies with one-thread cgemm calls, and OpenBLAS' own
// threads inside each cgemm.
//
// Also measured in the same run: the triad bandwidth, against which the synthesis of one
// focal point is rated by the bytes of R it streams (R is read once per synthesis).
//
// OpenBLAS is linked to this benchmark only (bench/perf.cmake), never to the programs.
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

#include "focusing.h"
#include "synthesis_survey.h"

extern "C" void openblas_set_num_threads(int);

#include "bench_support.h"

namespace {



struct Survey : bench::SynthesisSurvey {
    using SynthesisSurvey::SynthesisSurvey;

    void synthesize()
    {
        double tfft = 0.0;
        synthesis(R.data(), O.data(), oper.data(), result.data(), nx, ntfft, dt, fxse, fxsb, dxs, dx, dx, nxs,
                  ntfft, focalX.data(), Nfoc, shotXrcv.data(), shotXsrc.data(), 0, 0, ntfft, nw, nw_low, nw_high, 1,
                  0, nshots, ixpossyn.data(), nshots, &tfft, 0, 0, traces.data(), shotpossyn.data());
    }
};

// The products per frequency in cgemm's layout: A[w] shots x receivers, B[w] receivers x
// focal points, C[w] shots x focal points, all row-major.
struct Gathered {
    int nw, m, k, n;
    std::vector<std::complex<float>> A, B, C;
    explicit Gathered(const Survey &s) : nw(s.nw), m(s.nshots), k(s.nx), n(s.Nfoc)
    {
        A.resize((size_t)nw * m * k);
        B.resize((size_t)nw * k * n);
        C.resize((size_t)nw * m * n);
        for (int w = 0; w < nw; w++)
            for (int i = 0; i < m; i++)
                for (int r = 0; r < k; r++) {
                    const FloatComplex v = s.R[reflIndex(i, r, w, s.nx, s.nw)];
                    A[((size_t)w * m + i) * k + r] = {v.re, v.im};
                }
        std::mt19937 gen(11);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (auto &v : B) v = {u(gen), u(gen)};
    }
    void product(int w, int)
    {
        const std::complex<float> one(1.0f, 0.0f), zero(0.0f, 0.0f);
        cblas_cgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, n, k, &one, &A[(size_t)w * m * k], k,
                    &B[(size_t)w * k * n], n, &zero, &C[(size_t)w * m * n], n);
    }
};

int threadsOf(int arg) { return arg > 0 ? arg : omp_get_num_procs(); }

void setCounters(benchmark::State &state, const Survey &s, int threads)
{
    const double cmacs = (double)s.nshots * s.nx * s.nw * s.Nfoc;
    state.counters["GFLOPS"] = benchmark::Counter(8.0 * cmacs * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["R_bytes_per_s"] = benchmark::Counter((double)s.nshots * s.nx * s.nw * sizeof(FloatComplex),
                                                     benchmark::Counter::kIsIterationInvariantRate);
    state.counters["triad_GBps"] = bench::triadBandwidth(threads, 8, false) / 1e9;
    state.counters["threads"] = threads;
}

void BM_ondulis_synthesis(benchmark::State &state)
{
    const int threads = threadsOf((int)state.range(1));
    omp_set_dynamic(0);
    omp_set_num_threads(threads);
    Survey s((int)state.range(0));
    s.synthesize();
    for (auto _ : state) {
        s.synthesize();
        benchmark::DoNotOptimize(s.result.data());
    }
    setCounters(state, s, threads);
}

// OpenMP over frequencies, each cgemm on one thread.
void BM_cgemm_omp_frequencies(benchmark::State &state)
{
    const int threads = threadsOf((int)state.range(1));
    Survey s((int)state.range(0));
    Gathered g(s);
    openblas_set_num_threads(1);
    for (auto _ : state) {
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
        for (int w = 0; w < g.nw; w++) g.product(w, 1);
        benchmark::DoNotOptimize(g.C.data());
    }
    setCounters(state, s, threads);
}

// OpenBLAS' own threads inside every cgemm.
void BM_cgemm_blas_threads(benchmark::State &state)
{
    const int threads = threadsOf((int)state.range(1));
    Survey s((int)state.range(0));
    Gathered g(s);
    openblas_set_num_threads(threads);
    for (auto _ : state) {
        for (int w = 0; w < g.nw; w++) g.product(w, threads);
        benchmark::DoNotOptimize(g.C.data());
    }
    openblas_set_num_threads(1);
    setCounters(state, s, threads);
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<int> counts = bench::threadCounts(omp_get_num_procs());
    for (int nfoc : {1, 64})
        for (int t : counts) {
            for (auto [name, fn] : {std::pair{"ondulis_synthesis", BM_ondulis_synthesis},
                                    std::pair{"cgemm_omp_frequencies", BM_cgemm_omp_frequencies},
                                    std::pair{"cgemm_blas_threads", BM_cgemm_blas_threads}})
                benchmark::RegisterBenchmark(name, fn)
                    ->Args({nfoc, t})
                    ->ArgNames({"nfoc", "threads"})
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(0.5);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
