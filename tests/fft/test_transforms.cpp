// One-dimensional transforms against the definition, on every path the dispatchers take.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fft.h"
#include "fft_reference.h"

namespace {

// Lengths covering every path of both kinds: powers of two and the prime-factor table
// lengths of complex and of real data (SIMD passes), small others (direct) and larger
// others (chirp-z): 192 and 1000 are no table length, 96 is direct as complex and a table
// length as real, 480 chirp-z as complex and a table length as real. The powers of two
// from 128 to 4096 give every arrangement of paired radix-4 and radix-2 sweeps, for
// complex data and for real data of half length.
const int kLengths[] = {1, 2, 3, 4, 5, 8, 12, 16, 17, 34, 60, 64, 66, 96, 128, 192, 256, 480, 512,
                        1000, 1008, 1024, 2048, 4096, 4290};
constexpr double kTol = 4e-6;
constexpr float kGuard = -12345.5f;

std::vector<cld> to_cld(const std::vector<FloatComplex> &z)
{
    std::vector<cld> x(z.size());
    for (size_t i = 0; i < z.size(); i++) x[i] = cld(z[i].re, z[i].im);
    return x;
}

// A random half spectrum of a real sequence, and that whole Hermitian spectrum.
std::vector<FloatComplex> random_half(int n, unsigned seed, std::vector<cld> &full)
{
    std::vector<FloatComplex> c = random_complex(n / 2 + 1, seed);
    c[0].im = 0;
    if (n % 2 == 0) c[n / 2].im = 0;
    full.assign(n, 0);
    for (int k = 0; k <= n / 2; k++) {
        full[k] = cld(c[k].re, c[k].im);
        if (k > 0) full[n - k] = std::conj(full[k]);
    }
    return c;
}

bool guards_intact(const float *p, int count)
{
    for (int i = 0; i < count; i++)
        if (p[i] != kGuard) return false;
    return true;
}

}  // namespace

TEST(Transform, EveryPathMatchesDefinitionBothSigns)
{
    for (int n : kLengths) {
        for (int sign : {-1, +1}) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " sign=" << sign);
            const int h = n / 2 + 1;

            // complex, in place
            std::vector<FloatComplex> z = random_complex(n, 11 + n);
            std::vector<cld> want = ref_dft(to_cld(z), sign);
            double norm = l2c(z);
            cc1_fft(z.data(), n, sign);
            EXPECT_LT(rel_err(z.data(), want, n, norm), kTol);

            // real to complex: input untouched, nothing written past c[n/2]
            std::vector<float> r = random_reals(n, 7 + n), r0 = r;
            std::vector<cld> xr(r.begin(), r.end());
            want = ref_dft(xr, sign);
            std::vector<FloatComplex> c(h + 4, FloatComplex{kGuard, kGuard});
            rc1fft(r.data(), c.data(), n, sign);
            EXPECT_LT(rel_err(c.data(), want, h, l2(r)), kTol);
            EXPECT_EQ(c[0].im, 0.0f);
            EXPECT_TRUE(guards_intact(reinterpret_cast<float *>(c.data() + h), 8));
            EXPECT_EQ(r, r0);

            // complex to real
            std::vector<cld> full;
            std::vector<FloatComplex> half = random_half(n, 5 + n, full);
            std::vector<FloatComplex> half0 = half;
            want = ref_dft(full, sign);
            std::vector<float> out(n + 4, kGuard);
            cr1fft(half.data(), out.data(), n, sign);
            double e = 0;
            for (int j = 0; j < n; j++)
                e = std::max(e, std::abs(out[j] - static_cast<double>(want[j].real())));
            double fnorm = 0;
            for (auto &v : full) fnorm += static_cast<double>(std::norm(v));
            EXPECT_LT(e / std::sqrt(fnorm > 0 ? fnorm : 1), kTol);
            EXPECT_TRUE(guards_intact(out.data() + n, 4));
            EXPECT_EQ(std::memcmp(half.data(), half0.data(), sizeof(FloatComplex) * half.size()), 0);
        }
    }
}

TEST(Transform, AliasesAndByAddressFormsAgree)
{
    for (int n : {64, 60, 34}) {
        int sign = -1;
        std::vector<float> r = random_reals(n, 3);
        std::vector<FloatComplex> a(n / 2 + 1), b(n / 2 + 1), c(n / 2 + 1);
        rc1fft(r.data(), a.data(), n, sign);
        Rrc1fft(r.data(), b.data(), n, sign);
        rc1fftf(r.data(), c.data(), &n, &sign);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(FloatComplex) * a.size()), 0);
        EXPECT_EQ(std::memcmp(a.data(), c.data(), sizeof(FloatComplex) * a.size()), 0);
        std::vector<float> x(n), y(n), w(n);
        cr1fft(a.data(), x.data(), n, 1);
        Rcr1fft(a.data(), y.data(), n, 1);
        int plus = 1;
        cr1fftf(a.data(), w.data(), &n, &plus);
        EXPECT_EQ(x, y);
        EXPECT_EQ(x, w);
    }
}

TEST(Transform, RoundTripGivesNTimesInput)
{
    for (int n : kLengths) {
        for (int sign : {-1, +1}) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " sign=" << sign);
            std::vector<float> r = random_reals(n, 99 + n), back(n);
            std::vector<FloatComplex> c(n / 2 + 1);
            rc1fft(r.data(), c.data(), n, sign);
            cr1fft(c.data(), back.data(), n, -sign);
            double e = 0;
            for (int j = 0; j < n; j++) e = std::max(e, std::abs(back[j] - static_cast<double>(n) * r[j]));
            EXPECT_LT(e / n, 4e-6);

            std::vector<FloatComplex> z = random_complex(n, 77 + n), z0 = z;
            cc1_fft(z.data(), n, sign);
            cc1_fft(z.data(), n, -sign);
            e = 0;
            for (int j = 0; j < n; j++)
                e = std::max(e, std::hypot(z[j].re - static_cast<double>(n) * z0[j].re,
                                           z[j].im - static_cast<double>(n) * z0[j].im));
            EXPECT_LT(e / n, 4e-6);
        }
    }
}

// Imaginary parts at frequency 0 and n/2 cannot come from real data: the fast paths
// must not let them into the output.
TEST(Transform, ComplexToRealIgnoresImagAtZeroAndNyquistOnFastPaths)
{
    for (int n : {2, 16, 64, 60, 1008, 4290, 4096}) {
        std::vector<cld> full;
        std::vector<FloatComplex> c = random_half(n, 4, full), d = c;
        d[0].im = 7.5f;
        d[n / 2].im = -3.25f;
        std::vector<float> a(n), b(n);
        cr1fft(c.data(), a.data(), n, 1);
        cr1fft(d.data(), b.data(), n, 1);
        EXPECT_EQ(a, b) << "n=" << n;
    }
}

// A direct length used after another must not see the other's table.
TEST(Transform, AlternatingDirectLengthsGiveUnalternatedResults)
{
    std::vector<float> r34 = random_reals(34, 1), r38 = random_reals(38, 2);
    auto once = [](std::vector<float> r, int n) {
        std::vector<FloatComplex> c(n / 2 + 1), z(n);
        std::vector<float> back(n);
        rc1fft(r.data(), c.data(), n, -1);
        for (int j = 0; j < n; j++) z[j] = {r[j], 0.5f * r[j]};
        cc1_fft(z.data(), n, 1);
        cr1fft(c.data(), back.data(), n, 1);
        std::vector<float> all(back);
        for (auto v : c) all.insert(all.end(), {v.re, v.im});
        for (auto v : z) all.insert(all.end(), {v.re, v.im});
        return all;
    };
    std::vector<float> a34 = once(r34, 34), a38 = once(r38, 38);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(once(r34, 34), a34);
        EXPECT_EQ(once(r38, 38), a38);
    }
}

namespace {

struct Tone {
    int n;
    bool complex_kind;  // else real: rc and cr
};

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// cos and sin of 2*pi*(f*j mod n)/n, exact for any n and j.
long double phase(long long f, long long j, int n) { return 2.0L * kPi * static_cast<long double>((f * j) % n) / n; }

}  // namespace

// Large lengths, where an O(n^2) reference is out of reach: a single tone transforms to
// a single line. Covers the SIMD passes at powers of two up to 2^19 and at the largest
// prime-factor table lengths, and the chirp-z path at lengths the programs use.
TEST(Transform, LargeLengthsTurnOneToneIntoOneLine)
{
    const Tone tones[] = {{131072, true}, {262144, true}, {524288, true}, {720720, true}, {68640, true},
                          {131072, false}, {262144, false}, {524288, false}, {1441440, false}, {73920, false}};
    for (const Tone &t : tones) {
        const int n = t.n;
        const long long f0 = n / 7 + 3;  // not a round fraction of n
        const double A = 0.75, phi = 0.3;
        for (int sign : {-1, +1}) {
            SCOPED_TRACE(testing::Message() << "n=" << n << (t.complex_kind ? " complex" : " real") << " sign=" << sign);
            // input rounding spread over all lines, plus a few ulps of the line itself
            const double tol = 2e-6 * std::sqrt(static_cast<double>(n)) + 4e-7 * n * A;
            if (t.complex_kind) {
                std::vector<FloatComplex> z(n);
                for (int j = 0; j < n; j++) {
                    long double a = phase(f0, j, n) + phi;
                    z[j] = {static_cast<float>(A * std::cos(a)), static_cast<float>(A * std::sin(a))};
                }
                cc1_fft(z.data(), n, sign);
                const long long kline = ((-sign * f0) % n + n) % n;
                double e = 0;
                for (int k = 0; k < n; k++) {
                    double wr = 0, wi = 0;
                    if (k == kline) {
                        wr = n * A * std::cos(phi);
                        wi = n * A * std::sin(phi);
                    }
                    e = std::max(e, std::hypot(z[k].re - wr, z[k].im - wi));
                }
                EXPECT_LT(e, tol);
            } else {
                std::vector<float> r(n);
                for (int j = 0; j < n; j++) r[j] = static_cast<float>(A * std::cos(phase(f0, j, n) + phi));
                std::vector<FloatComplex> c(n / 2 + 1);
                rc1fft(r.data(), c.data(), n, sign);
                double e = 0;
                for (int k = 0; k <= n / 2; k++) {
                    double wr = 0, wi = 0;
                    if (k == f0) {
                        wr = 0.5 * n * A * std::cos(phi);
                        wi = -sign * 0.5 * n * A * std::sin(phi);
                    }
                    e = std::max(e, std::hypot(c[k].re - wr, c[k].im - wi));
                }
                EXPECT_LT(e, tol);

                // and back: one line (a, b) at f0 is the cosine 2(a cos - sign b sin)
                std::vector<FloatComplex> line(n / 2 + 1, FloatComplex{0, 0});
                const float a = 0.25f, b = -0.375f;
                line[f0] = {a, b};
                std::vector<float> out(n);
                cr1fft(line.data(), out.data(), n, sign);
                e = 0;
                for (int j = 0; j < n; j++) {
                    long double ph = phase(f0, j, n);
                    double w = 2.0 * (a * std::cos(ph) - sign * b * std::sin(ph));
                    e = std::max(e, std::abs(out[j] - w));
                }
                EXPECT_LT(e, 2e-6);
            }
        }
    }
}

TEST(Transform, MultiTraceFormsMatchDefinitionWithWideLeadingDimensions)
{
    // 1008 x 40, 4096 x 9 and 480 x 80 samples are enough to share the traces among threads.
    struct Case {
        int n, ntrc, pad;
    };
    // Against the definition: every trace of a few, the first, middle and last of many
    // (the round trip below still covers every trace).
    auto checked = [](int t, int ntrc) { return ntrc <= 5 || t == 0 || t == ntrc / 2 || t == ntrc - 1; };
    const Case cases[] = {{16, 3, 3}, {60, 4, 2}, {34, 3, 5}, {96, 3, 1}, {192, 2, 2}, {1008, 40, 0}, {1008, 5, 7}, {4096, 9, 0}, {480, 80, 1}};
    for (const Case &cs : cases) {
        const int n = cs.n, ntrc = cs.ntrc, h = n / 2 + 1;
        const int ldr = n + cs.pad, ldc = h + cs.pad, ldz = n + cs.pad;
        for (int sign : {-1, +1}) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " ntrc=" << ntrc << " pad=" << cs.pad << " sign=" << sign);
            std::vector<float> r = random_reals(ldr * ntrc, 21 + n), r0 = r;
            std::vector<FloatComplex> c(static_cast<size_t>(ldc) * ntrc, FloatComplex{kGuard, kGuard});
            rcmfft(r.data(), c.data(), n, ntrc, ldr, ldc, sign);
            EXPECT_EQ(r, r0);
            for (int t = 0; t < ntrc; t++) {
                EXPECT_TRUE(guards_intact(reinterpret_cast<float *>(c.data() + t * ldc + h), 2 * cs.pad));
                if (!checked(t, ntrc)) continue;
                std::vector<cld> x(r.begin() + t * ldr, r.begin() + t * ldr + n);
                double norm = l2(std::vector<float>(r.begin() + t * ldr, r.begin() + t * ldr + n));
                EXPECT_LT(rel_err(c.data() + t * ldc, ref_dft(x, sign), h, norm), kTol) << "trace " << t;
            }

            // back: the spectra just made are Hermitian halves; crmfft must give n*r
            std::vector<FloatComplex> c0 = c;
            std::vector<float> back(static_cast<size_t>(ldr) * ntrc, kGuard);
            crmfft(c.data(), back.data(), n, ntrc, ldc, ldr, -sign);
            EXPECT_EQ(std::memcmp(c.data(), c0.data(), sizeof(FloatComplex) * c.size()), 0);
            for (int t = 0; t < ntrc; t++) {
                double e = 0;
                for (int j = 0; j < n; j++) e = std::max(e, std::abs(back[t * ldr + j] - double(n) * r[t * ldr + j]));
                EXPECT_LT(e / n, 4e-6) << "trace " << t;
                EXPECT_TRUE(guards_intact(back.data() + t * ldr + n, cs.pad));
            }

            std::vector<FloatComplex> z(static_cast<size_t>(ldz) * ntrc, FloatComplex{kGuard, kGuard});
            std::vector<FloatComplex> src = random_complex(n * ntrc, 5 + n);
            for (int t = 0; t < ntrc; t++)
                for (int j = 0; j < n; j++) z[t * ldz + j] = src[t * n + j];
            ccmfft(z.data(), n, ntrc, ldz, sign);
            for (int t = 0; t < ntrc; t++) {
                EXPECT_TRUE(guards_intact(reinterpret_cast<float *>(z.data() + t * ldz + n), 2 * cs.pad));
                if (!checked(t, ntrc)) continue;
                std::vector<FloatComplex> x(src.begin() + t * n, src.begin() + (t + 1) * n);
                EXPECT_LT(rel_err(z.data() + t * ldz, ref_dft(to_cld(x), sign), n, l2c(x)), kTol) << "trace " << t;
            }
        }
    }
    // no traces: nothing read or written
    rcmfft(nullptr, nullptr, 64, 0, 64, 33, -1);
    crmfft(nullptr, nullptr, 64, 0, 33, 64, 1);
    ccmfft(nullptr, 64, 0, 64, 1);
}

TEST(Transform, AllocationFailureEndsWithMessage)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space limits do not mix with the sanitizer's shadow memory";
#else
    // Caps the address space 256 MB above what the process holds now.
    auto cap = []() {
        rlimit lim{};
        getrlimit(RLIMIT_AS, &lim);
        FILE *f = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (!f || std::fscanf(f, "%lu", &pages) != 1) std::exit(4);
        std::fclose(f);
        lim.rlim_cur = pages * 4096UL + (256UL << 20);
        if (setrlimit(RLIMIT_AS, &lim) != 0) std::exit(5);
    };
    // Power-of-two lengths: the arrays are reserved but never touched; the cap leaves
    // no room for the half-gigabyte twiddle table of the SIMD path at this length.
    auto large = [&](int which) {
        const int n = 1 << 27;
        float *r = static_cast<float *>(std::malloc(sizeof(float) * n));
        FloatComplex *c = static_cast<FloatComplex *>(std::malloc(sizeof(FloatComplex) * (n / 2 + 1)));
        if (!r || !c) std::exit(3);
        cap();
        if (which == 0) rc1fft(r, c, n, -1);
        if (which == 1) cc1_fft(c, n / 2, 1);
        if (which == 2) rcmfft(r, c, n, 1, n, n / 2 + 1, -1);
        std::exit(0);
    };
    EXPECT_EXIT(large(0), testing::ExitedWithCode(1), "rc1_fft: memory allocation error");
    EXPECT_EXIT(large(1), testing::ExitedWithCode(1), "cc1_fft: memory allocation error");
    EXPECT_EXIT(large(2), testing::ExitedWithCode(1), "rcm_fft: memory allocation error");

    // Short lengths on the direct path (17 and 97: neither powers of two nor table
    // lengths). After a call of length 17, which sets up the per-thread tables, the
    // heap is used up, so the table for 97 cannot be made; the message names the
    // function that was called.
    auto direct = [&](int which) {
        const int n = 97;
        std::vector<float> r(2 * n, 1.0f);
        std::vector<FloatComplex> c(2 * n, FloatComplex{1.0f, 0.0f});
        rcmfft(r.data(), c.data(), 17, 2, n, n, -1);
        crmfft(c.data(), r.data(), 17, 2, n, n, 1);
        ccmfft(c.data(), 17, 2, n, -1);
        cap();
        void *held = nullptr;  // every block links to the one before, so none is dropped
        for (std::size_t size = 1 << 20; size >= 16; size /= 2)
            while (void *p = std::malloc(size)) {
                *static_cast<void **>(p) = held;
                held = p;
            }
        *static_cast<void *volatile *>(&held) = held;
        if (which == 0) rcmfft(r.data(), c.data(), n, 2, n, n, -1);
        if (which == 1) crmfft(c.data(), r.data(), n, 2, n, n, 1);
        if (which == 2) ccmfft(c.data(), n, 2, n, -1);
        if (which == 3) cr1fft(c.data(), r.data(), n, 1);
        std::exit(0);
    };
    EXPECT_EXIT(direct(0), testing::ExitedWithCode(1), "^rcm_fft: memory allocation error");
    EXPECT_EXIT(direct(1), testing::ExitedWithCode(1), "^crm_fft: memory allocation error");
    EXPECT_EXIT(direct(2), testing::ExitedWithCode(1), "^ccm_fft: memory allocation error");
    EXPECT_EXIT(direct(3), testing::ExitedWithCode(1), "^cr1_fft: memory allocation error");
#endif
}
