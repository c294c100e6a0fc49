// Speed of the FFT library beside FFTW (single precision, FFTW_MEASURE plans) in the
// same run: one-trace transforms on 1 thread and on every core (each thread with its own
// arrays), and the multi-trace transforms with their traces shared among the threads.
// After the usual listing a table gives, per length, our time over FFTW's (below 1 is
// faster than FFTW) and the speed-up from 1 thread to all cores.
//
// Run: bench/run_fft_bench.sh   (or build with -DTREMORA_BUILD_BENCH=ON and run fft_bench)
// The whole run takes about a quarter of an hour, most of it FFTW planning; a filter
// such as bench/run_fft_bench.sh --benchmark_filter='1fft/.*threads:1$' is quicker.
// Without FFTW installed the bench still runs, without the reference columns.
#include <benchmark/benchmark.h>

#include <omp.h>
#include <xmmintrin.h>
#include <pmmintrin.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fft.h"

#ifdef TREMORA_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

const int kLengths[] = {1008, 1024, 2048, 4096, 4290, 120120, 131072, 262144};

int all_cores()
{
    static const int n = omp_get_num_procs();
    return n;
}

// Flush-to-zero and denormals-are-zero, as the programs set them on every thread.
void ftz() { _mm_setcsr(_mm_getcsr() | 0x8040); }

// Enough traces that every core gets several, and at least a few megabytes of data.
int traces_for(int n)
{
    int t = (1 << 21) / n;
    return t < 4 * all_cores() ? 4 * all_cores() : t;
}

std::vector<float> noise(size_t count)
{
    std::vector<float> v(count);
    unsigned s = 12345;
    for (auto &x : v) {
        s = s * 1664525u + 1013904223u;
        x = static_cast<float>(s >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

enum Kind { RC, CR, CC };
const char *kind_name[] = {"rc1fft", "cr1fft", "cc1fft", "rcmfft", "crmfft", "ccmfft"};

// ---- ours -----------------------------------------------------------------------------

void ours_one(benchmark::State &st, Kind kind)
{
    ftz();
    const int n = static_cast<int>(st.range(0));
    std::vector<float> r = noise(n + 2), out(n + 2);
    std::vector<float> z0 = noise(2 * n), z(2 * n);
    std::vector<FloatComplex> c(n / 2 + 1);
    // first calls build this thread's tables, outside the timing
    rc1fft(r.data(), c.data(), n, -1);
    cr1fft(c.data(), out.data(), n, 1);
    std::memcpy(z.data(), z0.data(), sizeof(float) * 2 * n);
    cc1_fft(reinterpret_cast<FloatComplex *>(z.data()), n, -1);
    for (auto _ : st) {
        if (kind == RC) rc1fft(r.data(), c.data(), n, -1);
        if (kind == CR) cr1fft(c.data(), out.data(), n, 1);
        if (kind == CC) {
            std::memcpy(z.data(), z0.data(), sizeof(float) * 2 * n);  // in place: start afresh
            cc1_fft(reinterpret_cast<FloatComplex *>(z.data()), n, -1);
        }
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations());
}

void ours_many(benchmark::State &st, Kind kind)
{
    const int n = static_cast<int>(st.range(0)), threads = static_cast<int>(st.range(1));
    omp_set_num_threads(threads);
#pragma omp parallel
    ftz();
    const int ntrc = traces_for(n), h = n / 2 + 1;
    std::vector<float> r = noise(static_cast<size_t>(n) * ntrc), out(r.size());
    std::vector<float> z0 = noise(2 * r.size()), z(z0.size());
    std::vector<FloatComplex> c(static_cast<size_t>(h) * ntrc);
    // first calls build every thread's tables, outside the timing
    rcmfft(r.data(), c.data(), n, ntrc, n, h, -1);
    crmfft(c.data(), out.data(), n, ntrc, h, n, 1);
    std::memcpy(z.data(), z0.data(), sizeof(float) * z.size());
    ccmfft(reinterpret_cast<FloatComplex *>(z.data()), n, ntrc, n, -1);
    for (auto _ : st) {
        if (kind == RC) rcmfft(r.data(), c.data(), n, ntrc, n, h, -1);
        if (kind == CR) crmfft(c.data(), out.data(), n, ntrc, h, n, 1);
        if (kind == CC) {
            std::memcpy(z.data(), z0.data(), sizeof(float) * z.size());
            ccmfft(reinterpret_cast<FloatComplex *>(z.data()), n, ntrc, n, -1);
        }
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * ntrc);
    omp_set_num_threads(all_cores());
}

#ifdef TREMORA_HAVE_FFTW
// ---- FFTW -----------------------------------------------------------------------------

std::mutex planner;  // FFTW's planner is not thread-safe; its plans are

void fftw_one(benchmark::State &st, Kind kind)
{
    ftz();
    const int n = static_cast<int>(st.range(0));
    float *r = fftwf_alloc_real(n + 2), *out = fftwf_alloc_real(n + 2);
    fftwf_complex *c = fftwf_alloc_complex(n / 2 + 1), *z = fftwf_alloc_complex(n);
    std::vector<float> r0 = noise(n + 2), z0 = noise(2 * n);
    fftwf_plan p = nullptr;
    {
        std::lock_guard<std::mutex> lock(planner);
        fftwf_plan_with_nthreads(1);
        if (kind == RC) p = fftwf_plan_dft_r2c_1d(n, r, c, FFTW_MEASURE);
        // our complex-to-real transform leaves its input alone; ask FFTW for the same
        if (kind == CR) p = fftwf_plan_dft_c2r_1d(n, c, out, FFTW_MEASURE | FFTW_PRESERVE_INPUT);
        if (kind == CC) p = fftwf_plan_dft_1d(n, z, z, FFTW_FORWARD, FFTW_MEASURE);
    }
    std::memcpy(r, r0.data(), sizeof(float) * n);
    {
        std::lock_guard<std::mutex> lock(planner);
        fftwf_plan rp = fftwf_plan_dft_r2c_1d(n, r, c, FFTW_ESTIMATE);
        fftwf_execute(rp);
        fftwf_destroy_plan(rp);
    }
    for (auto _ : st) {
        if (kind == CC) std::memcpy(z, z0.data(), sizeof(float) * 2 * n);
        fftwf_execute(p);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations());
    {
        std::lock_guard<std::mutex> lock(planner);
        fftwf_destroy_plan(p);
    }
    fftwf_free(r);
    fftwf_free(out);
    fftwf_free(c);
    fftwf_free(z);
}

void fftw_many(benchmark::State &st, Kind kind)
{
    const int n = static_cast<int>(st.range(0)), threads = static_cast<int>(st.range(1));
#ifdef TREMORA_HAVE_FFTW_OMP
    fftwf_plan_with_nthreads(threads);
#else
    if (threads > 1) {
        st.SkipWithError("FFTW built without threads");
        return;
    }
#endif
    omp_set_num_threads(threads);
#pragma omp parallel
    ftz();
    const int ntrc = traces_for(n), h = n / 2 + 1;
    const size_t total = static_cast<size_t>(n) * ntrc;
    float *r = fftwf_alloc_real(total), *out = fftwf_alloc_real(total);
    fftwf_complex *c = fftwf_alloc_complex(static_cast<size_t>(h) * ntrc), *z = fftwf_alloc_complex(total);
    std::vector<float> r0 = noise(total), z0 = noise(2 * total);
    fftwf_plan p = nullptr;
    if (kind == RC) p = fftwf_plan_many_dft_r2c(1, &n, ntrc, r, nullptr, 1, n, c, nullptr, 1, h, FFTW_MEASURE);
    if (kind == CR)
        p = fftwf_plan_many_dft_c2r(1, &n, ntrc, c, nullptr, 1, h, out, nullptr, 1, n,
                                    FFTW_MEASURE | FFTW_PRESERVE_INPUT);
    if (kind == CC) p = fftwf_plan_many_dft(1, &n, ntrc, z, nullptr, 1, n, z, nullptr, 1, n, FFTW_FORWARD, FFTW_MEASURE);
    std::memcpy(r, r0.data(), sizeof(float) * total);
    fftwf_plan rp = fftwf_plan_many_dft_r2c(1, &n, ntrc, r, nullptr, 1, n, c, nullptr, 1, h, FFTW_ESTIMATE);
    fftwf_execute(rp);
    fftwf_destroy_plan(rp);
    for (auto _ : st) {
        if (kind == CC) std::memcpy(z, z0.data(), sizeof(float) * 2 * total);
        fftwf_execute(p);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * ntrc);
    fftwf_destroy_plan(p);
    fftwf_free(r);
    fftwf_free(out);
    fftwf_free(c);
    fftwf_free(z);
    omp_set_num_threads(all_cores());
#ifdef TREMORA_HAVE_FFTW_OMP
    fftwf_plan_with_nthreads(1);
#endif
}
#endif

// ---- the summary table --------------------------------------------------------------------

struct Key {
    std::string kind;
    int n, threads;
    bool operator<(const Key &o) const
    {
        return std::tie(kind, n, threads) < std::tie(o.kind, o.n, o.threads);
    }
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<Key, double> ours, fftw;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            // names: "<lib>:<kind>/<n>[/<threads>][/real_time][/threads:<t>]"
            std::string name = run.benchmark_name();
            size_t colon = name.find(':'), slash = name.find('/');
            if (colon == std::string::npos || slash == std::string::npos) continue;
            std::string lib = name.substr(0, colon), kind = name.substr(colon + 1, slash - colon - 1);
            int n = 0, threads = static_cast<int>(run.threads);
            std::sscanf(name.c_str() + slash + 1, "%d", &n);
            size_t second = name.find('/', slash + 1);
            if (kind.find('m') == 2 && second != std::string::npos) std::sscanf(name.c_str() + second + 1, "%d", &threads);
            double t = run.GetAdjustedRealTime();
            (lib == "ours" ? ours : fftw)[Key{kind, n, threads}] = t;
        }
    }

    void print_table()
    {
        std::printf("\n%-8s %8s %7s %12s %12s %8s %14s\n", "kind", "n", "threads", "ours", "fftw", "ratio",
                    "speed-up o/f");
        for (const auto &[key, t] : ours) {
            auto f = fftw.find(key);
            double speed_o = 0, speed_f = 0;
            if (key.threads > 1) {
                auto o1 = ours.find(Key{key.kind, key.n, 1});
                auto f1 = fftw.find(Key{key.kind, key.n, 1});
                // both kinds of run report wall time over all calls made, so the ratio of the
                // times is the gain in throughput
                if (o1 != ours.end()) speed_o = o1->second / t;
                if (f != fftw.end() && f1 != fftw.end()) speed_f = f1->second / f->second;
            }
            std::printf("%-8s %8d %7d %12.3f %12.3f %8s", key.kind.c_str(), key.n, key.threads, t,
                        f != fftw.end() ? f->second : 0.0,
                        f != fftw.end() ? std::to_string(t / f->second).substr(0, 5).c_str() : "-");
            if (key.threads > 1)
                std::printf(" %6.1f / %-6.1f", speed_o, speed_f);
            std::printf("\n");
        }
        std::printf("(times in the units of the listing above; ratio = ours / fftw)\n");
    }
};

void register_all()
{
    const int nc = all_cores();
    const Kind kinds[] = {RC, CR, CC};
    for (Kind k : kinds) {
        for (int n : kLengths) {
            for (int t : {1, nc}) {
                benchmark::RegisterBenchmark((std::string("ours:") + kind_name[k]).c_str(), ours_one, k)
                    ->Arg(n)
                    ->Threads(t)
                    ->UseRealTime()
                    ->Unit(benchmark::kMicrosecond);
#ifdef TREMORA_HAVE_FFTW
                benchmark::RegisterBenchmark((std::string("fftw:") + kind_name[k]).c_str(), fftw_one, k)
                    ->Arg(n)
                    ->Threads(t)
                    ->UseRealTime()
                    ->Unit(benchmark::kMicrosecond);
#endif
            }
        }
    }
    for (Kind k : kinds) {
        for (int n : kLengths) {
            for (int t : {1, nc}) {
                std::string name = std::string(kind_name[k + 3]);
                benchmark::RegisterBenchmark(("ours:" + name).c_str(), ours_many, k)
                    ->Args({n, t})
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
#ifdef TREMORA_HAVE_FFTW
                benchmark::RegisterBenchmark(("fftw:" + name).c_str(), fftw_many, k)
                    ->Args({n, t})
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
#endif
            }
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
#ifdef TREMORA_HAVE_FFTW_OMP
    fftwf_init_threads();
#endif
#ifdef TREMORA_HAVE_FFTW
    // A few multi-trace plans of non-power-of-two lengths take FFTW many minutes to
    // measure; past this limit FFTW keeps the best plan measured so far.
    fftwf_set_timelimit(20.0);
#endif
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_table();
    benchmark::Shutdown();
    return 0;
}
