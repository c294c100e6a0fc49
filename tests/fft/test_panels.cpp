// Time-space <-> frequency-wavenumber panels.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "fft.h"
#include "fft_reference.h"

namespace {

// Checks the forward panel transform xt2wkx against closed forms, then the inverse wkx2xt and the
// by-address forms through a round trip, and last the arguments that end the process. Time panels
// hold sample t of trace x at x*ldr+t; spectra hold wavenumber k of frequency f at f*ldc+k, for
// nt/2+1 frequencies. The two closed-form tests fix the signs, the missing forward scale and the
// phase reference at trace xorig, which a round trip alone could not show.
struct Panel {
    int nt, nx, ldr, ldc, xorig;
};

// Power-of-two and prime-factor table lengths on both axes, tight and wide leading dimensions,
// the origin at the first, a middle and the last trace.
const Panel kPanels[] = {{64, 30, 64, 30, 0}, {64, 30, 67, 33, 7}, {60, 32, 63, 35, 31}, {1008, 16, 1010, 18, 5}};

}  // namespace

TEST(Panel, ImpulseAtOriginIsFlatAndNextTraceIsOneTurnPerPanel)
{
    for (const Panel &p : kPanels) {
        const int nf = (p.nt + 2) / 2;
        for (int shift : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "nt=" << p.nt << " nx=" << p.nx << " xorig=" << p.xorig << " shift=" << shift);
            std::vector<float> r(static_cast<size_t>(p.ldr) * p.nx, 0.0f);
            // The modulo wraps the neighbour of a last-trace origin: with nx=32, xorig=31 and
            // shift=1 the impulse sits on trace 0.
            r[static_cast<size_t>((p.xorig + shift) % p.nx) * p.ldr] = 1.0f;
            // The 9s mark the output, so that a write past k=nx in a frequency row shows up below.
            std::vector<FloatComplex> c(static_cast<size_t>(p.ldc) * nf, FloatComplex{9.0f, 9.0f});
            xt2wkx(r.data(), c.data(), p.nt, p.nx, p.ldr, p.ldc, p.xorig);
            double e = 0;
            for (int f = 0; f < nf; f++) {
                for (int k = 0; k < p.nx; k++) {
                    // The angle grows with +k although time uses the opposite sign; for shift=0 it
                    // is zero and the expected value is 1 everywhere.
                    double a = 2 * M_PI * shift * k / p.nx;
                    const FloatComplex v = c[static_cast<size_t>(f) * p.ldc + k];
                    e = std::max(e, std::hypot(v.re - std::cos(a), v.im - std::sin(a)));
                }
                for (int k = p.nx; k < p.ldc; k++) {
                    EXPECT_EQ(c[static_cast<size_t>(f) * p.ldc + k].re, 9.0f);
                    EXPECT_EQ(c[static_cast<size_t>(f) * p.ldc + k].im, 9.0f);
                }
            }
            EXPECT_LT(e, 1e-5);
        }
    }
}

// cos(2 pi (f0 t/nt - k0 x/nx)): a plane wave dipping by nt*k0/(nx*f0) samples per
// trace lands on the single point (f0, k0), with the phase of the origin's trace.
TEST(Panel, DippingPlaneWaveLandsOnItsFrequencyAndWavenumber)
{
    for (const Panel &p : kPanels) {
        // Integer division keeps both on the grid: nt=64, nx=30 gives f0=12, k0=10.
        const int nf = (p.nt + 2) / 2, f0 = p.nt / 5, k0 = p.nx / 3;
        std::vector<float> r(static_cast<size_t>(p.ldr) * p.nx, 0.0f);
        for (int x = 0; x < p.nx; x++)
            for (int t = 0; t < p.nt; t++)
                r[static_cast<size_t>(x) * p.ldr + t] =
                    static_cast<float>(std::cos(2 * M_PI * (double(f0) * t / p.nt - double(k0) * x / p.nx)));
        std::vector<FloatComplex> c(static_cast<size_t>(p.ldc) * nf);
        xt2wkx(r.data(), c.data(), p.nt, p.nx, p.ldr, p.ldc, p.xorig);
        // Half the cosine's amplitude goes to the mirror line at nt-f0, outside the stored half,
        // hence 0.5*64*30 = 960 for the first panel.
        const std::complex<double> peak =
            0.5 * p.nt * p.nx * std::exp(std::complex<double>(0, -2 * M_PI * k0 * p.xorig / p.nx));
        double e = 0;
        for (int f = 0; f < nf; f++)
            for (int k = 0; k < p.nx; k++) {
                std::complex<double> want = (f == f0 && k == k0) ? peak : 0.0;
                const FloatComplex v = c[static_cast<size_t>(f) * p.ldc + k];
                e = std::max(e, std::abs(std::complex<double>(v.re, v.im) - want));
            }
        // The bound scales with the unnormalised sums: 1e-5*1920 = 0.0192 against a peak of 960.
        EXPECT_LT(e, 1e-5 * p.nt * p.nx) << "nt=" << p.nt << " nx=" << p.nx << " xorig=" << p.xorig;
    }
}

TEST(Panel, RoundTripReturnsTheInputAndScalesOnlyThePadding)
{
    for (const Panel &p : kPanels) {
        SCOPED_TRACE(testing::Message() << "nt=" << p.nt << " nx=" << p.nx << " xorig=" << p.xorig);
        const int nf = (p.nt + 2) / 2;
        // Random values fill the padding too, so the comparison with r0 covers whole rows.
        std::vector<float> r = random_reals(p.ldr * p.nx, 8), r0 = r;
        std::vector<FloatComplex> c(static_cast<size_t>(p.ldc) * nf, FloatComplex{9.0f, 9.0f});
        int nt = p.nt, nx = p.nx, ldr = p.ldr, ldc = p.ldc, xorig = p.xorig;
        xt2wkxf(r.data(), c.data(), &nt, &nx, &ldr, &ldc, &xorig);
        EXPECT_EQ(r, r0);
        std::vector<float> back(r.size(), 2.0f);
        // Odd origins (7, 31, 5) take the by-address inverse, origin 0 the by-value one; both
        // expect ldc before ldr.
        if (p.xorig % 2)
            wkx2xtf(c.data(), back.data(), &nt, &nx, &ldc, &ldr, &xorig);
        else
            wkx2xt(c.data(), back.data(), p.nt, p.nx, p.ldc, p.ldr, p.xorig);
        // The inverse multiplies full rows of ldr by 1/(nt*nx), so the initial 2.0 becomes 2/1920
        // for nt=64, nx=30. Doubling is exact in floating point, which permits the equality test.
        const float pad = 2.0f * (1.0f / static_cast<float>(p.nt * p.nx));
        for (int x = 0; x < p.nx; x++) {
            for (int t = 0; t < p.nt; t++)
                EXPECT_NEAR(back[static_cast<size_t>(x) * p.ldr + t], r[static_cast<size_t>(x) * p.ldr + t], 1e-5);
            for (int t = p.nt; t < p.ldr; t++) EXPECT_EQ(back[static_cast<size_t>(x) * p.ldr + t], pad);
        }
        // Checked after both directions, so neither may touch the spectrum's padding.
        for (int f = 0; f < nf; f++)
            for (int k = p.nx; k < p.ldc; k++) EXPECT_EQ(c[static_cast<size_t>(f) * p.ldc + k].re, 9.0f);
    }
}

TEST(Panel, OriginOutsideThePanelOrNoSamplesEndsWithMessage)
{
    std::vector<float> r(64 * 8);
    std::vector<FloatComplex> c(33 * 8);
    // The values just outside the valid range 0..7 for nx=8.
    for (int xorig : {-1, 8}) {
        // EXPECT_EXIT runs the call in a child process, so the exit does not stop the tests.
        EXPECT_EXIT(xt2wkx(r.data(), c.data(), 64, 8, 64, 8, xorig), testing::ExitedWithCode(1),
                    "xt2wkx.*\\(xorig >= 0\\) && \\(xorig < nx\\)");
        EXPECT_EXIT(wkx2xt(c.data(), r.data(), 64, 8, 8, 64, xorig), testing::ExitedWithCode(1),
                    "wkx2xt.*\\(xorig >= 0\\) && \\(xorig < nx\\)");
    }
    // Origin 0 is valid here, so only nt can trigger the message.
    EXPECT_EXIT(xt2wkx(r.data(), c.data(), 0, 8, 64, 8, 0), testing::ExitedWithCode(1), "xt2wkx: nt=0");
    EXPECT_EXIT(wkx2xt(c.data(), r.data(), 0, 8, 8, 64, 0), testing::ExitedWithCode(1), "wkx2xt: nt=0");
}
