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

extern "C" void openblas_set_num_threads(int);

namespace {

float *alignedFloats(size_t n)
{
    void *p = std::aligned_alloc(64, (n * sizeof(float) + 63) / 64 * 64);
    if (!p) std::abort();
    return (float *)p;
}

double triadBandwidth(int threads)
{
    static std::map<int, double> cache;
    auto it = cache.find(threads);
    if (it != cache.end()) return it->second;
    const size_t n = (size_t)1 << 26;
    float *a = alignedFloats(n), *b = alignedFloats(n), *c = alignedFloats(n);
#pragma omp parallel for schedule(static) num_threads(threads)
    for (size_t i = 0; i < n; i++) { a[i] = 0.0f; b[i] = 1.0f; c[i] = 2.0f; }
    double best = 0.0;
    for (int rep = 0; rep < 8; rep++) {
        const float s = 0.5f + rep;
        const auto t0 = std::chrono::steady_clock::now();
#pragma omp parallel for schedule(static) num_threads(threads)
        for (size_t i = 0; i < n; i++) a[i] = b[i] + s * c[i];
        const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::max(best, 12.0 * n / sec);
    }
    benchmark::DoNotOptimize(a[n / 2]);
    std::free(a); std::free(b); std::free(c);
    cache[threads] = best;
    return best;
}

struct Survey {
    int nshots = 301, nx = 301, nxs = 301, ntfft = 1024, Nfoc;
    float dt = 0.004f, dx = 10.0f, dxs = 10.0f, fxsb = 0.0f, fxse;
    int nw_low = 1, nw_high, nw;
    std::vector<FloatComplex> R, O;
    std::vector<float> oper, result, focalX, shotXrcv, shotXsrc;
    std::vector<int> ixpossyn, shotpossyn, traces;

    explicit Survey(int nfoc) : Nfoc(nfoc)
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
    state.counters["triad_GBps"] = triadBandwidth(threads) / 1e9;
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
    std::vector<int> counts{1, 8, omp_get_num_procs()};
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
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
