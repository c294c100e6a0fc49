#include "common.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The 48-bit linear congruential generator as POSIX defines it:
// X' = (0x5DEECE66D X + 0xB) mod 2^48, seeded with X = (seed << 16) + 0x330E;
// drand48 = X / 2^48, lrand48 = X >> 17.
struct Lcg48 {
    uint64_t x;
    explicit Lcg48(long seed) : x(((static_cast<uint64_t>(seed) & 0xffffffffULL) << 16) | 0x330EULL) {}
    uint64_t step()
    {
        x = (0x5DEECE66DULL * x + 0xBULL) & ((1ULL << 48) - 1);
        return x;
    }
    double drand() { return std::ldexp(static_cast<double>(step()), -48); }
    long lrand() { return static_cast<long>(step() >> 17); }
};

TEST(Lcg48Oracle, MatchesTheLibraryStream)
{
    srand48(12345);
    Lcg48 ref(12345);
    for (int k = 0; k < 1000; k++) ASSERT_EQ(drand48(), ref.drand()) << k;
    for (int k = 0; k < 1000; k++) ASSERT_EQ(lrand48(), ref.lrand()) << k;
}

// Seeded runs repeat only if every routine takes exactly its number of draws
// from the shared stream: two per polar attempt, 4096 for the lag table.
TEST(GaussGen, PolarFirstVariateWithTwoDrawsPerAttempt)
{
    for (long seed : {1L, 42L, 20260101L}) {
        srand48(seed);
        Lcg48 ref(seed);
        for (int k = 0; k < 2000; k++) {
            double p, q, s;
            do {
                p = 2 * ref.drand() - 1;
                q = 2 * ref.drand() - 1;
                s = p * p + q * q;
            } while (s >= 1 || s == 0);
            float expect = static_cast<float>(p * std::sqrt(-2 * std::log(s) / s));
            ASSERT_EQ(gaussGen(), expect) << "seed " << seed << " draw " << k;
        }
        EXPECT_EQ(drand48(), ref.drand()) << "stream position after the deviates";
    }
}

TEST(GaussGen, GaussianUsesTheSecondVariateScaled)
{
    srand48(99);
    Lcg48 ref(99);
    for (int k = 0; k < 2000; k++) {
        double p, q, s;
        do {
            p = 2 * ref.drand() - 1;
            q = 2 * ref.drand() - 1;
            s = p * p + q * q;
        } while (s > 1 || s == 0);
        float expect = static_cast<float>(2.5f * q * std::sqrt(-2 * std::log(s) / s));
        ASSERT_EQ(gaussian(2.5f), expect) << k;
    }
    EXPECT_EQ(drand48(), ref.drand());
}

TEST(GaussGen, StandardNormalStatistics)
{
    srand48(7);
    const int n = 400000;
    double sum = 0, sum2 = 0, sum4 = 0;
    int within1 = 0, within2 = 0;
    for (int k = 0; k < n; k++) {
        double g = gaussGen();
        sum += g;
        sum2 += g * g;
        sum4 += g * g * g * g;
        within1 += std::fabs(g) < 1.0;
        within2 += std::fabs(g) < 2.0;
    }
    double mean = sum / n, var = sum2 / n - mean * mean;
    // Bounds of about five standard errors for n = 400000.
    EXPECT_NEAR(mean, 0.0, 0.008);
    EXPECT_NEAR(var, 1.0, 0.012);
    EXPECT_NEAR(sum4 / n, 3.0, 0.06);
    EXPECT_NEAR(double(within1) / n, std::erf(1 / std::sqrt(2.0)), 0.004);
    EXPECT_NEAR(double(within2) / n, std::erf(2 / std::sqrt(2.0)), 0.002);

    double s2 = 0;
    for (int k = 0; k < n; k++) {
        double g = gaussian(3.0f);
        s2 += g * g;
    }
    EXPECT_NEAR(std::sqrt(s2 / n), 3.0, 0.02);
}

// One multiply-with-carry step from its definition (64-bit words).
uint64_t mwcStep(uint64_t q, uint64_t *carry)
{
    uint64_t t = 18782ULL * q + *carry;
    *carry = t >> 32;
    uint64_t x = t + *carry;
    if (x < *carry) {
        x++;
        (*carry)++;
    }
    return 0xfffffffeULL - x;
}

// The generator's index and carry start at fixed values when the program
// starts; a fresh process is needed to see them.
TEST(CMWC4096Death, FirstDrawsAfterStartUseTheTableFromItsStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            srand48(5);
            seedCMWC4096();
            Lcg48 ref(5);
            uint64_t table[4096];
            for (uint64_t &w : table) w = static_cast<uint64_t>(ref.lrand());
            bool ok = lrand48() == ref.lrand();  // exactly 4096 draws taken
            uint64_t carry = 362436;
            // Two full turns of the table: the second turn reads the words the first wrote.
            for (int k = 0; k < 8192 + 5 && ok; k++) {
                uint64_t expect = mwcStep(table[k & 4095], &carry);
                table[k & 4095] = expect;
                if (k % 2 == 0) ok = CMWC4096() == expect;
                else ok = dcmwc4096() == std::min(static_cast<double>(expect) * 0x1p-64, 0x1.fffffffffffffp-1);
            }
            exit(ok ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CMWC4096, StaysInTheUnitInterval)
{
    srand48(11);
    seedCMWC4096();
    for (int k = 0; k < 200000; k++) {
        double u = dcmwc4096();
        ASSERT_GE(u, 0.0) << k;
        ASSERT_LT(u, 1.0) << k;
    }
}

bool firstXorshiftMatches()
{
    uint64_t x = 123456789, v = 886756453;
    uint64_t t = x ^ (x >> 7);
    t ^= t << 13;
    uint64_t newv = (v ^ (v << 6)) ^ t;
    return xorshift() == (2ULL * 521288629ULL + 1) * newv;
}

TEST(XorshiftDeath, FirstValueAtStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(firstXorshiftMatches() ? 0 : 2), ::testing::ExitedWithCode(0), "");
}

TEST(Spline3, HermiteEndConditions)
{
    struct Case {
        float x1, x2, y1, y2, dy1, dy2;
    } cases[] = {
        {0, 10, 0, 5, 0, 0.75f}, {1, 3, 2, -1, 0.5f, -2}, {-2, 5, 1, 1, 0, 0},
        {0.1f, 0.35f, 0, 1, 4, 0}, {100, 140, 3, -3, 0.01f, 0.2f}, {4, 2, 1, 0, 0, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.x1 << ".." << k.x2);
        float a, b, c, d;
        spline3(k.x1, k.x2, k.y1, k.y2, k.dy1, k.dy2, &a, &b, &c, &d);
        auto y = [&](double x) { return ((double(a) * x + b) * x + c) * x + d; };
        auto dy = [&](double x) { return (3.0 * a * x + 2.0 * b) * x + c; };
        // The coefficients are single precision: the tolerance follows the size
        // of the terms that cancel at the larger end.
        double xm = std::max(std::fabs(k.x1), std::fabs(k.x2));
        double terms = std::fabs(a) * xm * xm * xm + std::fabs(b) * xm * xm + std::fabs(c) * xm + std::fabs(d);
        double dterms = 3 * std::fabs(a) * xm * xm + 2 * std::fabs(b) * xm + std::fabs(c);
        double h = std::fabs(k.x2 - k.x1);
        EXPECT_NEAR(y(k.x1), k.y1, 1e-6 * terms + 1e-6);
        EXPECT_NEAR(y(k.x2), k.y2, 1e-6 * terms + 1e-6);
        EXPECT_NEAR(dy(k.x1), k.dy1, 1e-6 * (dterms + terms / h) + 1e-6);
        EXPECT_NEAR(dy(k.x2), k.dy2, 1e-6 * (dterms + terms / h) + 1e-6);
    }
    float a, b, c, d;
    spline3(0, 10, 0, 5, 0, 0.75f, &a, &b, &c, &d);
    EXPECT_FLOAT_EQ(a, -0.0025f);
    EXPECT_FLOAT_EQ(b, 0.075f);
    EXPECT_NEAR(c, 0.0f, 1e-6f);
    EXPECT_NEAR(d, 0.0f, 1e-6f);
}

TEST(Spline3, CoincidentEnds)
{
    float a = 9, b = 9, c = 9, d = 9;
    spline3(2, 2, 1, 1, 3, 3, &a, &b, &c, &d);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(c, 3.0f);
    EXPECT_EQ(d, -5.0f);
    // Ends that disagree (in value, then in slope) define no cubic: the caller's values stay.
    const float ends[2][2] = {{2, 3}, {1, 4}};  // y2, dy2
    for (const auto &e : ends) {
        a = b = c = d = 9;
        spline3(2, 2, 1, e[0], 3, e[1], &a, &b, &c, &d);
        EXPECT_EQ(a, 9.0f);
        EXPECT_EQ(b, 9.0f);
        EXPECT_EQ(c, 9.0f);
        EXPECT_EQ(d, 9.0f);
    }
}

}  // namespace
