// The Hartley and prime-factor transforms on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fft.h"
#include "fft_reference.h"

// Tests the Hartley and prime-factor transforms directly, from single traces up to panels. Short
// lengths are compared with the defining sum, whose cost grows with n squared. Long lengths rely
// on properties that are cheap to check: a tone must give one line, and a transform followed by
// its inverse must give n times the input. The panel forms are then held to the one-trace forms,
// so they depend on the earlier tests for their correctness. Many transforms work in place, so
// inputs needed later are copied or measured first.
TEST(Hartley, MatchesDefinitionInDoublePrecision)
{
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int n = 1; n <= 4096; n *= 2) {
        std::vector<float> f = random_reals(n, n);
        std::vector<double> x(f.begin(), f.end());
        std::vector<long double> cas(n), want(n, 0.0L);
        // The Hartley kernel is cos + sin and has period n, so one table of n values serves all
        // products j * k. For n = 8, j = 3 and k = 5 the index is 15 mod 8 = 7.
        for (int e = 0; e < n; e++) cas[e] = std::cos(2 * pi * e / n) + std::sin(2 * pi * e / n);
        for (long long k = 0; k < n; k++)
            for (long long j = 0; j < n; j++) want[k] += x[j] * cas[(j * k) % n];
        double norm = l2(f);
        fht(x.data(), n);
        double e = 0;
        for (int k = 0; k < n; k++) e = std::max(e, std::abs(x[k] - static_cast<double>(want[k])));
        // This bound, relative to the input's norm, is far below float rounding, so the transform
        // has to compute in double throughout.
        EXPECT_LT(e / norm, 1e-14) << "n=" << n;
    }
    std::vector<double> imp(64, 0.0);
    imp[0] = 1;
    fht(imp.data(), 64);
    // An impulse at index 0 meets only cas(0) = 1, so each output must be exactly 1.
    EXPECT_EQ(imp, std::vector<double>(64, 1.0));
}

// Applied twice the transform gives n times the input; wrong trigonometric levels
// (as beyond 2^17 before the tables were extended) break this at once.
TEST(Hartley, TwiceGivesNTimesInputUpToLargeLengths)
{
    for (int m = 2; m <= 22; m++) {
        const int n = 1 << m;
        std::vector<float> f = random_reals(n, m);
        std::vector<double> x(f.begin(), f.end());
        fht(x.data(), n);
        fht(x.data(), n);
        double e = 0;
        // n is a power of two, so dividing by it adds no rounding error of its own.
        for (int j = 0; j < n; j++) e = std::max(e, std::abs(x[j] / n - f[j]));
        EXPECT_LT(e, 1e-13) << "n=" << n;
    }
}

TEST(PrimeFactor, SmallTableLengthsMatchDefinition)
{
    for (const NctabRow &row : nctab) {
        const int n = row.n;
        // Stopping at the first long row relies on nctab being sorted by length.
        if (n > 1200) break;
        for (int sign : {-1, 1}) {
            std::vector<FloatComplex> z = random_complex(n, n + sign);
            std::vector<cld> x(n);
            for (int j = 0; j < n; j++) x[j] = cld(z[j].re, z[j].im);
            // The reference and the norm must be taken before pfacc overwrites z.
            std::vector<cld> want = ref_dft(x, sign);
            double norm = l2c(z);
            pfacc(sign, n, z.data());
            EXPECT_LT(rel_err(z.data(), want, n, norm), 2e-6) << "n=" << n << " sign=" << sign;
        }
    }
}

// Every table length, through the in-place prime-factor transform and through the
// dispatcher (complex n, real 2n): a tone turns into one line (this exercises every
// combination of factors), and the round trip gives n times the input.
TEST(PrimeFactor, EveryTableLengthTurnsToneIntoLineAndRoundTrips)
{
    const long double pi = 3.141592653589793238462643383279502884L;
    for (const NctabRow &row : nctab) {
        const int n = row.n;
        // The tone sits about a third of the way up the spectrum, away from zero frequency when n
        // > 1: n = 16 gives f0 = 6.
        const long long f0 = n / 3 + 1;
        // The allowance follows the line's height n, because float rounding of the tone and of the
        // line scales with it. At n = 720720 it is about 0.29.
        const double tol = 2e-6 * std::sqrt(double(n)) + 4e-7 * n;
        for (int sign : {-1, 1}) {
            std::vector<FloatComplex> z(n);
            for (long long j = 0; j < n; j++) {
                // The product is reduced in 64 bits before it becomes an angle. At the longest
                // length f0 * j reaches about 1.7e11, too large for a 32-bit int, and an unreduced
                // angle would lose precision.
                long double a = 2 * pi * static_cast<long double>((f0 * j) % n) / n;
                z[j] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
            }
            std::vector<FloatComplex> d = z;
            pfacc(sign, n, z.data());
            cc1_fft(d.data(), n, sign);
            // The line lies where sign * k + f0 is a multiple of n. The added n keeps the index
            // from going negative: for n = 16 and f0 = 6 it is 6 with sign -1 and 10 with sign +1.
            const long long kline = ((-sign * f0) % n + n) % n;
            double e = 0, ed = 0;
            for (int k = 0; k < n; k++) {
                e = std::max(e, std::hypot(double(z[k].re) - (k == kline ? n : 0), double(z[k].im)));
                ed = std::max(ed, std::hypot(double(d[k].re) - (k == kline ? n : 0), double(d[k].im)));
            }
            EXPECT_LT(e, tol) << "pfacc n=" << n << " sign=" << sign;
            EXPECT_LT(ed, tol) << "cc1_fft n=" << n << " sign=" << sign;
        }
        // real data of length 2n: cos(2 pi f0 j/(2n)) has the single line n at f0 < n
        const int nr = 2 * n;
        // For n = 1 the tone would have f0 = n, the highest frequency of real data, where the line
        // is 2n high instead of n. From n = 2 on, f0 stays below n.
        if (n > 1) {
        std::vector<float> r(nr);
        for (long long j = 0; j < nr; j++)
            r[j] = static_cast<float>(std::cos(2 * pi * static_cast<long double>((f0 * j) % nr) / nr));
        std::vector<FloatComplex> c(n + 1);
        rc1fft(r.data(), c.data(), nr, -1);
        double e = 0;
        // The cosine shares its sum 2n between a positive and a negative frequency, and only the
        // positive one is stored, so the line has height n and no imaginary part.
        for (int k = 0; k <= n; k++) e = std::max(e, std::hypot(double(c[k].re) - (k == f0 ? n : 0), double(c[k].im)));
        EXPECT_LT(e, 2 * tol) << "rc1fft n=" << nr;
        }

        std::vector<FloatComplex> x = random_complex(n, n), z0 = x, y = x;
        pfacc(-1, n, x.data());
        pfacc(1, n, x.data());
        cc1_fft(y.data(), n, -1);
        cc1_fft(y.data(), n, 1);
        double ex = 0, ey = 0;
        for (int j = 0; j < n; j++) {
            // Neither direction scales, so the factor n is divided out before comparing with the
            // saved input.
            ex = std::max(ex, std::hypot(double(x[j].re) / n - z0[j].re, double(x[j].im) / n - z0[j].im));
            ey = std::max(ey, std::hypot(double(y[j].re) / n - z0[j].re, double(y[j].im) / n - z0[j].im));
        }
        EXPECT_LT(ex, 4e-6) << "pfacc n=" << n;
        EXPECT_LT(ey, 4e-6) << "cc1_fft n=" << n;
    }
}

TEST(PrimeFactor, RealTransformsOfConstantAndAlternatingTraces)
{
    for (int n : {2, 6, 10, 60, 1008, 4290}) {
        std::vector<float> r(n, 1.5f), alt(n);
        for (int j = 0; j < n; j++) alt[j] = (j % 2) ? -1.0f : 1.0f;
        // A real trace of even length n has n / 2 + 1 independent frequencies, from zero up to the
        // alternating one.
        std::vector<FloatComplex> c(n / 2 + 1), a(n / 2 + 1);
        pfarc(-1, n, r.data(), c.data());
        pfarc(1, n, alt.data(), a.data());
        // A constant trace collects at frequency 0 and an alternating one at n / 2: for n = 6
        // these are c[0] = 9 and a[3] = 6.
        EXPECT_NEAR(c[0].re, 1.5 * n, 1e-6 * n);
        EXPECT_NEAR(a[n / 2].re, n, 1e-6 * n);
        // The first and last frequencies of real data have no imaginary part, and the transform
        // must store an exact zero there.
        EXPECT_EQ(c[0].im, 0.0f);
        EXPECT_EQ(a[n / 2].im, 0.0f);
        for (int k = 1; k <= n / 2; k++) EXPECT_LT(std::hypot(c[k].re, c[k].im), 1e-5 * n) << n << " " << k;
        for (int k = 0; k < n / 2; k++) EXPECT_LT(std::hypot(a[k].re, a[k].im), 1e-5 * n) << n << " " << k;
    }
}

// The panel forms against the one-trace forms, along rows and along columns.
TEST(PrimeFactor, PanelFormsMatchOneTraceForms)
{
    const int n1 = 60, n2 = 42;  // both even table lengths of real data
    std::vector<float> r = random_reals(n1 * n2, 1), r0 = r;
    for (int sign : {-1, 1}) {
        // 31 frequencies for traces of 60 samples and 22 for traces of 42.
        const int h1 = n1 / 2 + 1, h2 = n2 / 2 + 1;
        std::vector<FloatComplex> rows(h1 * n2), cols(h2 * n1);
        pfa2rc(sign, 1, n1, n2, r.data(), rows.data());
        // Mode 2 transforms across the rows, so frequency f of column i lies at f * n1 + i, with
        // the n1 columns side by side. Mode 1 keeps each spectrum contiguous, h1 values per row.
        pfa2rc(sign, 2, n1, n2, r.data(), cols.data());
        // Both calls must leave r unchanged, since it is the reference for the comparisons below
        // and for the next sign.
        EXPECT_EQ(r, r0);
        for (int i = 0; i < n2; i++) {
            std::vector<FloatComplex> one(h1);
            pfarc(sign, n1, r.data() + i * n1, one.data());
            for (int k = 0; k < h1; k++) {
                EXPECT_NEAR(rows[i * h1 + k].re, one[k].re, 1e-5);
                EXPECT_NEAR(rows[i * h1 + k].im, one[k].im, 1e-5);
            }
        }
        for (int i = 0; i < n1; i++) {
            std::vector<float> col(n2);
            // The one-trace form needs contiguous samples, so the column is gathered with stride
            // n1.
            for (int j = 0; j < n2; j++) col[j] = r[j * n1 + i];
            std::vector<FloatComplex> one(h2);
            pfarc(sign, n2, col.data(), one.data());
            for (int f = 0; f < h2; f++) {
                EXPECT_NEAR(cols[f * n1 + i].re, one[f].re, 1e-5);
                EXPECT_NEAR(cols[f * n1 + i].im, one[f].im, 1e-5);
            }
        }
        // and back to n times the panel
        std::vector<float> back1(n1 * n2), back2(n1 * n2);
        // The way back takes the opposite sign and is unscaled, so the result is n1 times the
        // panel along rows and n2 times along columns.
        pfa2cr(-sign, 1, n1, n2, rows.data(), back1.data());
        pfa2cr(-sign, 2, n1, n2, cols.data(), back2.data());
        for (int j = 0; j < n1 * n2; j++) {
            EXPECT_NEAR(back1[j], n1 * r[j], 1e-4);
            EXPECT_NEAR(back2[j], n2 * r[j], 1e-4);
        }
    }
    std::vector<FloatComplex> z = random_complex(n1 * n2, 3), zr = z, zc = z;
    pfa2cc(1, 1, n1, n2, zr.data());
    pfa2cc(1, 2, n1, n2, zc.data());
    for (int i = 0; i < n2; i++) {
        std::vector<FloatComplex> one(z.begin() + i * n1, z.begin() + (i + 1) * n1);
        pfacc(1, n1, one.data());
        // The complex forms are compared without tolerance, so the panel form must give exactly
        // the one-trace values.
        for (int k = 0; k < n1; k++) EXPECT_EQ(zr[i * n1 + k].re, one[k].re);
    }
    for (int i = 0; i < n1; i++) {
        std::vector<FloatComplex> one(n2);
        for (int j = 0; j < n2; j++) one[j] = z[j * n1 + i];
        pfacc(1, n2, one.data());
        for (int k = 0; k < n2; k++) EXPECT_EQ(zc[k * n1 + i].im, one[k].im);
    }
}
