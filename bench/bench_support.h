// Pieces shared by the benchmark programs: float arrays with tremora's page policy
// and the triad bandwidth that the rooflines are measured against.
#ifndef TREMORA_BENCH_SUPPORT_H
#define TREMORA_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace bench {

// The thread counts the tables compare: 1, 8 and all cores, each once (all may be 1 or 8).
inline std::vector<int> threadCounts(int all)
{
    std::vector<int> counts{1, 8, all};
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

// 64-byte aligned floats. hugePages: the page policy of tremora's own grid arrays
// (2 MB pages from 64 MB up), so a kernel and its triad reference see the same TLB.
inline float *alignedFloats(size_t n, bool hugePages = true)
{
    const size_t huge = (size_t)2 << 20;
    size_t bytes = (n * sizeof(float) + 63) / 64 * 64;
    const bool large = hugePages && bytes >= 32 * huge;
    if (large) bytes = (bytes + huge - 1) / huge * huge;
    void *p = std::aligned_alloc(large ? huge : 64, bytes);
    if (!p) std::abort();
    if (large) madvise(p, bytes, MADV_HUGEPAGE);
    return (float *)p;
}

// Best triad bandwidth [bytes/s] of `reps` passes of a = b + s*c on arrays far beyond
// cache (256 MB each), counted the STREAM way: 12 bytes per element. Measured once per
// thread count and allocation policy.
inline double triadBandwidth(int threads, int reps, bool hugePages = true)
{
    static std::map<std::pair<int, bool>, double> cache;
    auto it = cache.find({threads, hugePages});
    if (it != cache.end()) return it->second;
    const size_t n = (size_t)1 << 26;
    float *a = alignedFloats(n, hugePages), *b = alignedFloats(n, hugePages), *c = alignedFloats(n, hugePages);
#pragma omp parallel for schedule(static) num_threads(threads)
    for (size_t i = 0; i < n; i++) { a[i] = 0.0f; b[i] = 1.0f; c[i] = 2.0f; }
    double best = 0.0;
    for (int rep = 0; rep < reps; rep++) {
        const float s = 0.5f + rep;
        const auto t0 = std::chrono::steady_clock::now();
#pragma omp parallel for schedule(static) num_threads(threads)
        for (size_t i = 0; i < n; i++) a[i] = b[i] + s * c[i];
        const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::max(best, 12.0 * n / sec);
    }
    benchmark::DoNotOptimize(a[n / 2]);
    std::free(a); std::free(b); std::free(c);
    cache[{threads, hugePages}] = best;
    return best;
}

// Times repeated chunks of work. On a shared or virtual machine a chunk can lose
// its cores to other tenants for a while, and with a barrier per stage one slow
// thread holds up all; like STREAM, the figures are taken from the best chunk,
// with the mean kept beside it.
struct ChunkTimer {
    double total = 0.0, best = 1e300;
    long chunks = 0;
    template <class F> void run(F &&work)
    {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        total += sec;
        best = std::min(best, sec);
        chunks++;
    }
    double mean() const { return chunks ? total / chunks : 0.0; }
    // a chunk timed from outside
    void add(double sec)
    {
        total += sec;
        best = std::min(best, sec);
        chunks++;
    }
};

}  // namespace bench

#endif
