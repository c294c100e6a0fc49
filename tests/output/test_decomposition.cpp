// Up/down decomposition on synthetic spectra: identities that hold whatever the
// operator looks like, the acoustic plane-wave relation, and the angle limit.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "common.h"
#include "decomposition.h"

namespace {

// Builds pressure and vertical-velocity spectra by hand, passes them to kxwdecomp and checks the
// up- and down-going parts it returns. Spectra are stored row by row, one row of nkx wavenumbers
// for each frequency, so an element sits at iw * nkx + ikx. Each test that decomposes calls
// setArgs first, because an angle limit is supplied through the parameter table and not as an
// argument. The last test checks the complex root helpers on their own.
const double kPi = 3.14159265358979323846;

// The defaults give 129 frequencies spaced 2 pi / 1.024 = 6.14 rad/s and wavenumbers spaced 2 pi /
// 1280 = 0.0049 rad/m; the worked values in the tests depend on them.
struct Grid {
    int nt = 256, nkx = 128;
    float dt = 0.004f, dx = 10.0f, cp = 2000.0f, rho = 1500.0f;
    int nfreq() const { return nt / 2 + 1; }
    float dw() const { return (float)(2.0 * kPi / (nt * dt)); }
    float dkx() const { return (float)(2.0 * kPi / (nkx * dx)); }
};

// The parameter table keeps the argument vector, so it must outlive the test.
void setArgs(std::vector<const char *> args)
{
    // Each call replaces the previous arguments. Only pointers are stored, so callers should pass
    // string literals or other strings that live as long.
    static std::vector<const char *> argv;
    argv = args;
    argv.insert(argv.begin(), "test_output");
    // The terminating null is not counted: one argument makes three entries and an argument count
    // of 2.
    argv.push_back(nullptr);
    initargs((int)argv.size() - 1, const_cast<char **>(argv.data()));
}

// Repeatable noise in [-0.5, 0.5) from a linear congruential generator that relies on unsigned
// wraparound. The lowest 8 bits are dropped because they repeat with short periods.
std::vector<FloatComplex> noise(const Grid &g, unsigned seed)
{
    std::vector<FloatComplex> v((size_t)g.nfreq() * g.nkx);
    unsigned s = seed;
    for (auto &c : v) {
        s = s * 1664525u + 1013904223u;
        c.re = (float)((s >> 8) & 0xffff) / 65536.0f - 0.5f;
        s = s * 1664525u + 1013904223u;
        c.im = (float)((s >> 8) & 0xffff) / 65536.0f - 0.5f;
    }
    return v;
}

TEST(Decomposition, UpPlusDownIsPressureInBandAndZeroOutside)
{
    setArgs({});
    Grid g;
    auto p = noise(g, 1), vz = noise(g, 2);
    std::vector<FloatComplex> up(p.size()), down(p.size());
    const float fmax = 60.0f;
    kxwdecomp(p.data(), vz.data(), up.data(), down.data(), g.nkx, g.dx, g.nt, g.dt, 0.0f, fmax, g.cp,
              g.rho, 0);
    // 60 Hz * 1.024 s = 61.44, truncated to 61: rows 1 to 61 are in the band, while row 0 and rows
    // 62 to 128 must be exactly zero.
    const int iomax = (int)(fmax * 2.0 * kPi / g.dw());
    for (int iw = 0; iw < g.nfreq(); iw++)
        for (int ikx = 0; ikx < g.nkx; ikx++) {
            size_t e = (size_t)iw * g.nkx + ikx;
            if (iw == 0 || iw > iomax) {
                EXPECT_EQ(up[e].re, 0.0f);
                EXPECT_EQ(up[e].im, 0.0f);
                EXPECT_EQ(down[e].re, 0.0f);
                EXPECT_EQ(down[e].im, 0.0f);
            } else {
                // up and down carry L*vz with opposite signs, which can dwarf p near
                // kz = 0: the identity holds to the rounding of the larger terms.
                const float scale = std::fabs(up[e].re) + std::fabs(down[e].re) +
                                    std::fabs(up[e].im) + std::fabs(down[e].im) + 1.0f;
                // The tolerance is a few float roundings of the summed magnitudes; the 1 added to
                // scale keeps it from vanishing where the values are small.
                EXPECT_NEAR(up[e].re + down[e].re, p[e].re, 4e-7f * scale);
                EXPECT_NEAR(up[e].im + down[e].im, p[e].im, 4e-7f * scale);
            }
        }
}

// A down-going plane wave p = exp(i(wt - kx x - kz z)) has vz = p kz/(w rho); an up-going
// one has vz = -p kz/(w rho). The decomposition must put each entirely on its side.
TEST(Decomposition, SeparatesPlaneWavesByTheImpedanceRelation)
{
    setArgs({"kangle=60"});
    Grid g;
    const size_t n = (size_t)g.nfreq() * g.nkx;
    for (int dir : {+1, -1}) {
        std::vector<FloatComplex> p(n, FloatComplex{0, 0}), vz(n, FloatComplex{0, 0});
        std::vector<FloatComplex> up(n), down(n);
        // The picks include a negative wavenumber (column 120 stands for 120 - 128 = -8) and
        // vertical incidence (column 0).
        struct Pick { int iw, ikx; } picks[] = {{20, 3}, {30, 5}, {40, 120}, {25, 0}};
        for (auto pk : picks) {
            float w = pk.iw * g.dw(), k = w / g.cp;
            int kxi = pk.ikx <= g.nkx / 2 ? pk.ikx : pk.ikx - g.nkx;
            double kx = kxi * (double)g.dkx();
            double kz = std::sqrt((double)k * k - kx * kx);
            ASSERT_LT(std::fabs(kx) / k, std::sin(40 * kPi / 180));  // well inside the angle limit
            size_t e = (size_t)pk.iw * g.nkx + pk.ikx;
            p[e] = FloatComplex{0.6f, -0.8f};
            // At vertical incidence kz = w / cp, so this is 1 / (2000 * 1500) = 3.3e-7 in size.
            // Its sign alone decides the direction of the wave.
            double a = dir * kz / (w * (double)g.rho);
            vz[e] = FloatComplex{(float)(0.6 * a), (float)(-0.8 * a)};
        }
        kxwdecomp(p.data(), vz.data(), up.data(), down.data(), g.nkx, g.dx, g.nt, g.dt, 0.0f, 100.0f,
                  g.cp, g.rho, 0);
        for (auto pk : picks) {
            size_t e = (size_t)pk.iw * g.nkx + pk.ikx;
            const FloatComplex &kept = dir > 0 ? down[e] : up[e];
            const FloatComplex &gone = dir > 0 ? up[e] : down[e];
            // The pressure amplitude is 1 (0.6 and 0.8), so the tolerance is 0.2 percent of the
            // wave.
            EXPECT_NEAR(kept.re, 0.6f, 2e-3f) << pk.iw << "," << pk.ikx;
            EXPECT_NEAR(kept.im, -0.8f, 2e-3f);
            EXPECT_NEAR(std::hypot(gone.re, gone.im), 0.0f, 2e-3f);
        }
    }
}

// Beyond the angle limit the operator is tapered to zero: the field is split in halves.
TEST(Decomposition, AngleLimitFromKangleSplitsSteepWavesInHalves)
{
    setArgs({"kangle=20"});
    Grid g;
    const size_t n = (size_t)g.nfreq() * g.nkx;
    std::vector<FloatComplex> p(n, FloatComplex{0, 0}), vz(n, FloatComplex{0, 0}), up(n), down(n);
    const int iw = 40;
    float w = iw * g.dw(), k = w / g.cp;
    // Rounds 21.65 to column 22, which is a wave at about 62 degrees, far beyond the limit of 20.
    // The column is below nkx / 2, so no wraparound is needed.
    int ikx = (int)std::lround(k * std::sin(60 * kPi / 180) / g.dkx());
    size_t e = (size_t)iw * g.nkx + ikx;
    p[e] = FloatComplex{1.0f, 0.5f};
    // Deliberately nonzero: the impedance w rho / kz is about 6e6 here, so an operator that was
    // not zero would move the results by hundreds instead of leaving p / 2.
    vz[e] = FloatComplex{1e-4f, -2e-4f};
    kxwdecomp(p.data(), vz.data(), up.data(), down.data(), g.nkx, g.dx, g.nt, g.dt, 0.0f, 100.0f, g.cp,
              g.rho, 0);
    EXPECT_FLOAT_EQ(up[e].re, 0.5f);
    EXPECT_FLOAT_EQ(up[e].im, 0.25f);
    EXPECT_FLOAT_EQ(down[e].re, 0.5f);
    EXPECT_FLOAT_EQ(down[e].im, 0.25f);
}

// With nothing in the sampled wavenumbers both angle estimates are 0: the operator
// vanishes and up = down = p/2 throughout the band.
TEST(Decomposition, EmptyHistogramsGiveHalves)
{
    setArgs({});
    Grid g;
    const size_t n = (size_t)g.nfreq() * g.nkx;
    std::vector<FloatComplex> p(n, FloatComplex{0, 0}), vz(n, FloatComplex{0, 0}), up(n), down(n);
    for (int iw = 0; iw < g.nfreq(); iw++) {
        // All energy goes into column 0, and the real part grows with iw so that a mixed-up row
        // would show.
        p[(size_t)iw * g.nkx] = FloatComplex{1.0f + iw, -2.0f};
        vz[(size_t)iw * g.nkx] = FloatComplex{0.001f, 0.0f};
    }
    kxwdecomp(p.data(), vz.data(), up.data(), down.data(), g.nkx, g.dx, g.nt, g.dt, 0.0f, 50.0f, g.cp,
              g.rho, 0);
    for (int iw = 1; iw < 20; iw++) {
        size_t e = (size_t)iw * g.nkx;
        EXPECT_FLOAT_EQ(up[e].re, 0.5f * p[e].re);
        EXPECT_FLOAT_EQ(down[e].im, 0.5f * p[e].im);
    }
}

TEST(Decomposition, InPlaceEqualsOutOfPlace)
{
    setArgs({});
    Grid g;
    auto p = noise(g, 7), vz = noise(g, 8);
    std::vector<FloatComplex> up(p.size()), down(p.size());
    kxwdecomp(p.data(), vz.data(), up.data(), down.data(), g.nkx, g.dx, g.nt, g.dt, 0.0f, 70.0f, g.cp,
              g.rho, 0);
    // Runs second because it destroys its inputs: p receives the up-going part and vz the
    // down-going part. Both must equal the separate outputs exactly.
    kxwdecomp(p.data(), vz.data(), p.data(), vz.data(), g.nkx, g.dx, g.nt, g.dt, 0.0f, 70.0f, g.cp,
              g.rho, 0);
    for (size_t e = 0; e < p.size(); e++) {
        ASSERT_EQ(p[e].re, up[e].re);
        ASSERT_EQ(p[e].im, up[e].im);
        ASSERT_EQ(vz[e].re, down[e].re);
        ASSERT_EQ(vz[e].im, down[e].im);
    }
}

// EXPECT_EXIT runs each call in a child process, so the test continues after the exit and can try
// every bad value.
TEST(DecompositionDeathTest, UnusableLevelPropertiesAreRefused)
{
    setArgs({});
    Grid g;
    auto p = noise(g, 3), vz = noise(g, 4);
    std::vector<FloatComplex> up(p.size()), down(p.size());
    for (float cp : {0.0f, INFINITY, NAN}) {
        EXPECT_EXIT(kxwdecomp(p.data(), vz.data(), up.data(), down.data(), g.nkx, g.dx, g.nt, g.dt,
                              0.0f, 50.0f, cp, g.rho, 0),
                    ::testing::ExitedWithCode(1), "P velocity and density");
        // The loop value is passed as the density this time, with a valid velocity.
        EXPECT_EXIT(kxwdecomp(p.data(), vz.data(), up.data(), down.data(), g.nkx, g.dx, g.nt, g.dt,
                              0.0f, 50.0f, g.cp, cp, 0),
                    ::testing::ExitedWithCode(1), "P velocity and density");
    }
}

TEST(Decomposition, ComplexRootsAgreeWithTheLibrary)
{
    // Covers all four quadrants, both axes and points close to an axis, where picking the wrong
    // branch flips a sign: -4 must give 2i, and 3 - 4i must give 2 - i.
    const std::complex<double> zs[] = {{4, 0}, {-4, 0}, {3, 4}, {3, -4}, {-3, 4}, {-3, -4},
                                       {1e-3, 7}, {0, 2}, {0, -2}, {-5, 1e-3}};
    for (auto z : zs) {
        FloatComplex r = nwr_csqrt(FloatComplex{(float)z.real(), (float)z.imag()});
        std::complex<double> ref = std::sqrt(z);
        EXPECT_NEAR(r.re, ref.real(), 1e-5 * std::abs(ref)) << z;
        EXPECT_NEAR(r.im, ref.imag(), 1e-5 * std::abs(ref)) << z;
    }
    // Checked separately because the relative tolerance above would be zero here.
    FloatComplex zero = nwr_csqrt(FloatComplex{0, 0});
    EXPECT_EQ(zero.re, 0.0f);
    EXPECT_EQ(zero.im, 0.0f);
    // Expected values are 1/2 for 4, +i/2 for -4, and 0 instead of infinity for a zero argument.
    FloatComplex a = firoot(4.0f, 0.0f), b = firoot(-4.0f, 0.0f), c = firoot(0.0f, 1.0f);
    EXPECT_FLOAT_EQ(a.re, 0.5f);
    EXPECT_EQ(a.im, 0.0f);
    EXPECT_EQ(b.re, 0.0f);
    EXPECT_FLOAT_EQ(b.im, 0.5f);
    EXPECT_EQ(c.re, 0.0f);
    EXPECT_EQ(c.im, 0.0f);
    FloatComplex ci = ciroot(FloatComplex{3, 4}, 0.0f);  // sqrt = 2+i, |s|^2 = 5
    // The imaginary part keeps its sign: (2 + i) / 5, not the reciprocal (2 - i) / 5.
    EXPECT_FLOAT_EQ(ci.re, 0.4f);
    EXPECT_FLOAT_EQ(ci.im, 0.2f);
}

}  // namespace
