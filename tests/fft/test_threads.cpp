// Transforms on many threads at once give the serial results bit for bit.
#include <gtest/gtest.h>

#include <omp.h>
#include <xmmintrin.h>

#include <cstring>
#include <vector>

#include "fft.h"
#include "fft_reference.h"

namespace {

enum Kind { RC, CR, CC };

struct Job {
    Kind kind;
    int n;
};

// Every path of every kind, with lengths that make the per-thread tables change.
const Job kJobs[] = {{RC, 1024}, {CR, 1024}, {CC, 1024}, {RC, 1008}, {CR, 1008}, {CC, 1008}, {RC, 34},
                     {CC, 34},   {CR, 38},   {RC, 38},   {CC, 96},   {RC, 192},  {CR, 192},  {CC, 480},
                     {RC, 4290}, {CR, 4290}, {CC, 4290}, {CC, 68640}, {RC, 131072}, {CR, 73920}};

std::vector<float> run(const Job &job, int sign)
{
    const int n = job.n;
    std::vector<float> out;
    if (job.kind == RC) {
        std::vector<float> r = random_reals(n, n);
        std::vector<FloatComplex> c(n / 2 + 1);
        rc1fft(r.data(), c.data(), n, sign);
        out.assign(reinterpret_cast<float *>(c.data()), reinterpret_cast<float *>(c.data() + c.size()));
    } else if (job.kind == CR) {
        std::vector<FloatComplex> c = random_complex(n / 2 + 1, n);
        std::vector<float> r(n);
        cr1fft(c.data(), r.data(), n, sign);
        out = r;
    } else {
        std::vector<FloatComplex> z = random_complex(n, n + 1);
        cc1_fft(z.data(), n, sign);
        out.assign(reinterpret_cast<float *>(z.data()), reinterpret_cast<float *>(z.data() + z.size()));
    }
    return out;
}

}  // namespace

TEST(Threads, ConcurrentTransformsEqualSerialOnesBitForBit)
{
    const int njobs = sizeof(kJobs) / sizeof(kJobs[0]);
    std::vector<std::vector<float>> serial[2];
    for (int s = 0; s < 2; s++)
        for (const Job &job : kJobs) serial[s].push_back(run(job, s ? 1 : -1));

    const int nth = 8;
    std::vector<int> mismatches(nth * 16, 0);  // one counter per thread, lines apart
#pragma omp parallel num_threads(nth)
    {
        const int id = omp_get_thread_num();
        // each thread walks the jobs from its own starting point, twice
        for (int rep = 0; rep < 2 * njobs; rep++) {
            const int j = (id * 3 + rep) % njobs, s = (id + rep) % 2;
            if (run(kJobs[j], s ? 1 : -1) != serial[s][j]) mismatches[id * 16]++;
        }
    }
    for (int id = 0; id < nth; id++) EXPECT_EQ(mismatches[id * 16], 0) << "thread " << id;
}

// The multi-trace forms share large calls among the threads; the result must not
// depend on how many there are.
TEST(Threads, MultiTraceResultsDoNotDependOnThreadCount)
{
    struct Case {
        int n, ntrc, ldr, ldc;
    };
    const Case cases[] = {{1008, 64, 1008, 505}, {1008, 64, 1011, 507}, {512, 100, 512, 257}, {480, 90, 480, 241}};
    const int saved = omp_get_max_threads();
    for (const Case &cs : cases) {
        std::vector<float> r = random_reals(cs.ldr * cs.ntrc, cs.n);
        std::vector<FloatComplex> z = random_complex(cs.ldr * cs.ntrc, cs.n);
        auto all = [&](int threads) {
            omp_set_num_threads(threads);
            std::vector<FloatComplex> c(static_cast<size_t>(cs.ldc) * cs.ntrc), zz = z;
            std::vector<float> back(r.size());
            rcmfft(r.data(), c.data(), cs.n, cs.ntrc, cs.ldr, cs.ldc, -1);
            crmfft(c.data(), back.data(), cs.n, cs.ntrc, cs.ldc, cs.ldr, 1);
            ccmfft(zz.data(), cs.n, cs.ntrc, cs.ldr, 1);
            std::vector<float> out(back);
            for (auto v : c) out.insert(out.end(), {v.re, v.im});
            for (auto v : zz) out.insert(out.end(), {v.re, v.im});
            return out;
        };
        std::vector<float> one = all(1), many = all(saved > 1 ? saved : 4);
        EXPECT_TRUE(one == many) << "n=" << cs.n << " ntrc=" << cs.ntrc;
    }
    omp_set_num_threads(saved);
}

// The programs set flush-to-zero and denormals-are-zero; a multi-trace call shared among
// threads must compute under the caller's modes even where the helper threads were
// started before the modes were set.
TEST(Threads, SharedCallsFollowTheCallersDenormalModes)
{
    const int saved = omp_get_max_threads();
    omp_set_num_threads(saved > 1 ? saved : 4);
    const unsigned csr = _mm_getcsr();
    std::vector<unsigned> modes(64 * 16, 0);
#pragma omp parallel
    {
        // start the helper threads with the default modes
        modes[(omp_get_thread_num() % 64) * 16] = _mm_getcsr();
    }
    ASSERT_EQ(modes[0], csr);
    const int n = 1008, ntrc = 64;
    std::vector<float> r = random_reals(n * ntrc, 3);
    for (int t = 0; t < ntrc; t += 3)
        for (int j = 0; j < n; j++) r[t * n + j] *= 1e-39f;  // denormal traces, made before flushing is on
    _mm_setcsr(csr | 0x8040);  // FTZ | DAZ on this thread only
    auto spectra = [&](int threads) {
        omp_set_num_threads(threads);
        std::vector<FloatComplex> c(static_cast<size_t>(n / 2 + 1) * ntrc);
        rcmfft(r.data(), c.data(), n, ntrc, n, n / 2 + 1, -1);
        return std::vector<float>(reinterpret_cast<float *>(c.data()), reinterpret_cast<float *>(c.data() + c.size()));
    };
    // the shared call first, while the helpers are those started above
    std::vector<float> many = spectra(saved > 1 ? saved : 4);
    std::vector<float> one = spectra(1);
    _mm_setcsr(csr);
    omp_set_num_threads(saved);
    EXPECT_TRUE(one == many);
}
