// Limits in which a kernel must reproduce another one: vanishing attenuation, the
// SH/acoustic correspondence, scheme -1 without blending; plus the blend's growth
// law and the refusals and reports of scheme -1.
#include "kernel_grid.h"
#include "wave_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using wave::gaussian;

// Largest |a - scale*b| relative to the largest |a|.
double relDiff(const std::vector<float> &a, const std::vector<float> &b, double scale = 1.0)
{
    double d = 0, m = 0;
    for (size_t i = 0; i < a.size(); i++) {
        d = std::max(d, std::fabs(a[i] - scale * b[i]));
        m = std::max(m, std::fabs(double(a[i])));
    }
    return m > 0 ? d / m : d;
}

// Heterogeneous elastic medium: a smooth lens in a background.
void lens(KernelGrid &g, bool fluid)
{
    const float a = g.mod.dt / g.mod.dx;
    for (int ix = 0; ix < g.mod.paddedNx; ix++)
        for (int iz = 0; iz < g.mod.paddedNz; iz++) {
            const double r = std::hypot(ix - 0.6 * g.mod.paddedNx, iz - 0.5 * g.mod.paddedNz);
            const float w = float(std::exp(-r * r / 200.0));
            const float cp = 2000 + 800 * w, cs = fluid ? 0.0f : 1100 + 500 * w, ro = 1900 + 300 * w;
            const size_t k = g.at(ix, iz);
            g.buoyVx[k] = g.buoyVz[k] = a / ro;
            g.modP[k] = a * ro * cp * cp;
            g.modMu[k] = a * ro * cs * cs;
            g.modLambda[k] = g.modP[k] - 2 * g.modMu[k];
        }
}

}  // namespace

// Q = 1e6: the visco kernels reduce to their elastic and acoustic counterparts.
TEST(KernelLimits, VanishingAttenuationGivesTheElasticAndAcousticSteps)
{
    {
        KernelGrid ve(80, 90, 4, EDGE_TAPER, 10), el(80, 90, 4, EDGE_TAPER, 10);
        ve.mod.ischeme = 4;
        el.mod.ischeme = 3;
        lens(ve, false);
        lens(el, false);
        ve.relaxation(1e6f, 1e6f, 30.0f);
        gaussian(ve, ve.txx, 40, 40, 3.0);
        gaussian(ve, ve.tzz, 40, 40, 3.0, 0.7f);
        el.txx = ve.txx;
        el.tzz = ve.tzz;
        ve.run(kViscoElastic4, 0, 300, 4);
        el.run(kElastic4, 0, 300, 4);
        for (auto f : {&KernelGrid::vx, &KernelGrid::vz, &KernelGrid::txx, &KernelGrid::tzz, &KernelGrid::txz})
            EXPECT_LT(relDiff(ve.*f, el.*f), 2e-4) << "viscoelastic4 against elastic4";
    }
    {
        KernelGrid va(80, 90, 4, EDGE_TAPER, 10), ac(80, 90, 4, EDGE_TAPER, 10);
        va.mod.ischeme = 2;
        ac.mod.ischeme = 1;
        lens(va, true);
        lens(ac, true);
        va.relaxation(1e6f, 1e6f, 30.0f);
        gaussian(va, va.tzz, 40, 40, 3.0);
        ac.tzz = va.tzz;
        va.run(kViscoAcoustic4, 0, 300, 4);
        ac.run(kAcoustic4, 0, 300, 4);
        for (auto f : {&KernelGrid::vx, &KernelGrid::vz, &KernelGrid::tzz})
            EXPECT_LT(relDiff(va.*f, ac.*f), 2e-4) << "viscoacoustic4 against acoustic4";
    }
}

// On a homogeneous grid the SH step is the acoustic step with the two coefficient
// roles exchanged: v_y equals the acoustic pressure, and the stresses equal the
// acoustic velocities times modP/buoyancy, up to rounding.
TEST(KernelLimits, SHMatchesAcousticUnderTheFieldMapping)
{
    const float cp = 1800, rho = 2100;
    KernelGrid sh(100, 100, 4, EDGE_TAPER, 15), ac(100, 100, 4, EDGE_TAPER, 15);
    sh.mod.ischeme = ac.mod.ischeme = 1;
    sh.mod.sh = 1;
    sh.homogeneous(cp, cp, rho);
    ac.homogeneous(cp, cp, rho);
    gaussian(sh, sh.tzz, 65, 65, 3.0);
    ac.tzz = sh.tzz;
    sh.run(kSH4, 0, 120, 4);
    ac.run(kAcoustic4, 0, 120, 4);
    const double ratio = double(sh.modP[0]) / sh.buoyVx[0];
    EXPECT_LT(relDiff(sh.tzz, ac.tzz), 1e-5);
    EXPECT_LT(relDiff(sh.vx, ac.vx, ratio), 1e-5);
    EXPECT_LT(relDiff(sh.vz, ac.vz, ratio), 1e-5);
}

// SH waves leave through taper and PML edges as acoustic waves do: after the
// direct wave has gone, what is left inside is as small in both schemes.
TEST(KernelLimits, SHWavesLeaveThroughAbsorbingEdges)
{
    const float cp = 1800, rho = 2100;
    for (int edge : {EDGE_TAPER, EDGE_PML}) {
        double left[2] = {0, 0};
        for (int shMode = 0; shMode < 2; shMode++) {
            KernelGrid g(100, 100, 4, edge, 20);
            g.mod.ischeme = 1;
            g.mod.sh = shMode;
            g.mod.nt = 1205;
            g.homogeneous(cp, cp, rho);
            gaussian(g, g.tzz, 70, 70, 3.0);
            const std::vector<float> &cv = shMode ? g.modP : g.buoyVx, &cq = shMode ? g.buoyVx : g.modP;
            auto energy = [&]() {
                double e = 0;
                const ModelGrid &m = g.mod;
                for (int ix = m.ioXx; ix < m.ieXx; ix++)
                    for (int iz = m.ioZz; iz < m.ieZz; iz++) {
                        const size_t k = g.at(ix, iz);
                        e += double(g.vx[k]) * g.vx[k] / cv[k] + double(g.vz[k]) * g.vz[k] / cv[k] +
                             double(g.tzz[k]) * g.tzz[k] / cq[k];
                    }
                return e;
            };
            g.run(shMode ? kSH4 : kAcoustic4, 0, 5, 4);
            const double e0 = energy();
            g.run(shMode ? kSH4 : kAcoustic4, 5, 1200, 4);
            left[shMode] = energy() / e0;
        }
        const char *kind = edge == EDGE_PML ? "PML" : "taper";
        EXPECT_LT(left[0], 0.02) << "acoustic waves stay inside the " << kind << " box";
        EXPECT_LT(left[1], 2 * left[0] + 1e-6)
            << kind << ": SH keeps " << left[1] << " of its energy, acoustic " << left[0];
    }
}

// Scheme -1 with qr = 0 and tapers on every edge is the fourth-order acoustic step
// with taper edges, except where the corner factors differ (its vz corners take
// the product of two half-point profiles): compared after the wave has run
// through the side zones, away from what has come back from the corners.
TEST(KernelLimits, QrZeroMatchesAcousticWithTaperEdges)
{
    const int nt = 15;
    KernelGrid qr(90, 110, 4, EDGE_TAPER, nt), ac(90, 110, 4, EDGE_TAPER, nt);
    qr.mod.ischeme = -1;
    ac.mod.ischeme = 1;
    lens(qr, true);
    lens(ac, true);
    const int cx = 60, cz = 50, steps = 250;
    gaussian(qr, qr.tzz, cx, cz, 3.0);
    ac.tzz = qr.tzz;
    testing::internal::CaptureStderr();
    qr.run(kQr, 0, steps, 4);
    testing::internal::GetCapturedStderr();
    ac.run(kAcoustic4, 0, steps, 4);
    const ModelGrid &m = ac.mod;
    // The fastest wave (2800 m/s) reaches a corner block at radius rc from the start;
    // what the corner sends back has travelled no further than the rest of the run.
    const double cells = 2800.0 * m.dt / m.dx * steps;
    const int cornerX[] = {m.ioXx, m.ieXx}, cornerZ[] = {m.ioZz, m.ieZz};
    double d = 0, mx = 0;
    int compared = 0, zonePoints = 0;
    for (int ix = 2; ix < m.paddedNx - 2; ix++)
        for (int iz = 2; iz < m.paddedNz - 2; iz++) {
            bool nearCorner = false;
            for (int X : cornerX)
                for (int Z : cornerZ) {
                    const double rc = std::hypot(X - cx, Z - cz);
                    if (std::hypot(ix - X, iz - Z) <= cells - rc + 4) nearCorner = true;
                }
            if (nearCorner) continue;
            const size_t k = ac.at(ix, iz);
            d = std::max(d, double(std::fabs(qr.tzz[k] - ac.tzz[k])));
            mx = std::max(mx, double(std::fabs(ac.tzz[k])));
            compared++;
            if (ix < m.ioXx || ix >= m.ieXx || iz < m.ioZz || iz >= m.ieZz) zonePoints++;
        }
    EXPECT_GT(zonePoints, 500) << "the comparison must cover the side zones";
    EXPECT_LT(d, 1e-6 * mx) << "pressure differs by " << d << " of " << mx << " over " << compared << " points";
}

// The blend multiplies the energy of a slowly varying field by (1+qr)^2 per step.
TEST(KernelLimits, QrBlendGrowsOrDampsEnergyByOnePlusQrSquared)
{
    for (float q : {0.002f, -0.002f, 0.01f}) {
        KernelGrid g(120, 120, 4);
        g.mod.ischeme = -1;
        g.mod.qr = q;
        g.homogeneous(2000, 0, 2000);
        gaussian(g, g.tzz, 62, 62, 12.0);
        auto energy = [&]() {
            double e = 0;
            for (size_t k = 0; k < g.tzz.size(); k++)
                e += double(g.vx[k]) * g.vx[k] / g.buoyVx[k] + double(g.vz[k]) * g.vz[k] / g.buoyVz[k] +
                     double(g.tzz[k]) * g.tzz[k] / g.modP[k];
            return e;
        };
        testing::internal::CaptureStderr();
        g.run(kQr, 0, 20, 2);
        const double e1 = energy();
        g.run(kQr, 20, 100, 2);
        testing::internal::GetCapturedStderr();
        const double perStep = std::pow(energy() / e1, 1.0 / 100);
        EXPECT_NEAR(std::log(perStep) / (2 * std::log1p(double(q))), 1.0, 0.03)
            << "qr " << q << ": energy factor per step " << perStep << ", (1+qr)^2 = " << (1 + q) * (1 + q);
    }
}

// Every thread reports the kernel's own bounds once, at step 0, in one block.
TEST(KernelLimits, QrBoundLinesAppearOncePerThread)
{
    KernelGrid g(30, 40, 4, EDGE_TAPER, 5);
    g.mod.ischeme = -1;
    g.bnd.top = EDGE_FREE;  // no rows added on top: h-1 = 1 is the first row
    g.homogeneous(2000, 0, 2000);
    const std::string block =
        "ioXx=2 ieXx=52\nioZx=1 ieZx=51\nioPx=1 iePx=51\nioTx=2 ieTx=52\n"
        "ioXz=1 ieXz=36\nioZz=2 ieZz=37\nioPz=1 iePz=36\nioTz=2 ieTz=37\n";
    testing::internal::CaptureStderr();
    g.run(kQr, 0, 3, 3);
    const std::string out = testing::internal::GetCapturedStderr();
    size_t count = 0;
    for (size_t pos = out.find(block); pos != std::string::npos; pos = out.find(block, pos + 1)) count++;
    EXPECT_EQ(count, 3u) << out;
    EXPECT_EQ(out.size(), 3 * block.size()) << "nothing else, and nothing after step 0:\n" << out;
}

// Order 2 leaves one ghost cell, too few for the fourth-order stencils: refused.
TEST(KernelLimitsDeathTest, QrRefusesOrderTwo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KernelGrid g(30, 40, 2, EDGE_TAPER, 5);
    g.mod.ischeme = -1;
    g.homogeneous(2000, 0, 2000);
    EXPECT_EXIT(g.run(kQr, 0, 1, 4), testing::ExitedWithCode(1), "ischeme=-1 needs iorder=4 or 6");
}
