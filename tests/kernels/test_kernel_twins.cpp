// Each kernel against a plain, obviously correct twin written from the update
// formulas (one step from random fields, no sources, no edge conditions), bit for
// bit; and every kernel giving the same bits with 1 and with many threads.
#include "kernel_grid.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Starts two copies of one randomly filled grid, advances one with the kernel under test and the
// other with a scalar loop, then compares all nine wavefield and memory arrays. The twins update
// in place and run the velocity loops before the stress or pressure loops, which must read the new
// velocities. The SH, visco-acoustic and qr twins share one velocity stage, and the first and last
// also share a pressure stage, with the material arrays passed in. The thread test needs no twin:
// it repeats a 25-step run from the same start with different team sizes.
const float c41 = 9.0f / 8.0f, c42 = -1.0f / 24.0f;
// Each set is exact on a linear field, where the paired differences span 1, 3 and 5 cells: 9/8 -
// 3/24 = 1 and 75/64 - 75/384 + 15/640 = 1.
const float c61 = 75.0f / 64.0f, c62 = -25.0f / 384.0f, c63 = 3.0f / 640.0f;

// One generator feeds every array in turn, so changing the order of these loops changes the data
// for a given seed. Whole arrays are filled, halo included, so stencils reaching past the update
// range read nonzero values.
void randomise(KernelGrid &g, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), pos(0.05f, 0.4f), rel(50.0f, 400.0f),
        eps(0.002f, 0.02f);
    for (auto *a : {&g.vx, &g.vz, &g.tzz, &g.txx, &g.txz, &g.memP, &g.memTxx, &g.memTzz, &g.memTxz})
        for (auto &v : *a) v = u(rng);
    for (auto *a : {&g.buoyVx, &g.buoyVz, &g.modP, &g.modMu})
        for (auto &v : *a) v = pos(rng);
    // Lambda may come out negative (modP 0.05 with modMu 0.4 gives -0.19). The comparison only
    // needs identical inputs on both sides, not a physical medium.
    for (size_t i = 0; i < g.modP.size(); i++) g.modLambda[i] = g.modP[i] - 2 * g.modMu[i] * 0.3f;
    // Multiplied by the strains below, this gives products from about 50 * 0.002 = 0.1 to 400 *
    // 0.02 = 8, so the factors 1 - tp and 1 - ts take both signs.
    for (auto &v : g.relaxSigma) v = rel(rng);
    for (auto &v : g.relaxEpsP) v = eps(rng);
    for (auto &v : g.relaxEpsS) v = eps(rng);
}

// Reference step of the elastic kernels, order 4 or 6, straight from the formulas.
void elasticTwin(KernelGrid &g, int order)
{
    const ModelGrid &m = g.mod;
    auto F = [&](std::vector<float> &a, int ix, int iz) -> float & { return a[g.at(ix, iz)]; };
    const bool six = order == 6;
    // The third term is skipped for order 4 rather than multiplied by zero: evaluating it would
    // read one cell further out, and adding +0.0 can turn -0.0 into +0.0, which a bit comparison
    // sees.
    const float c1 = six ? c61 : c41, c2 = six ? c62 : c42, c3 = six ? c63 : 0.0f;
    for (int ix = m.ioXx; ix < m.ieXx; ix++)
        for (int iz = m.ioXz; iz < m.ieXz; iz++) {
            // The grouping is part of the reference: float addition is not associative, so
            // rearranging these terms can change the last bit. Here txx is differenced backward in
            // x and txz forward in z, which puts the result on the vx node.
            float s = c1 * ((F(g.txx, ix, iz) - F(g.txx, ix - 1, iz)) + F(g.txz, ix, iz + 1) - F(g.txz, ix, iz)) +
                      c2 * ((F(g.txx, ix + 1, iz) - F(g.txx, ix - 2, iz)) + F(g.txz, ix, iz + 2) - F(g.txz, ix, iz - 1));
            if (six) s = s + c3 * ((F(g.txx, ix + 2, iz) - F(g.txx, ix - 3, iz)) + F(g.txz, ix, iz + 3) - F(g.txz, ix, iz - 2));
            F(g.vx, ix, iz) -= F(g.buoyVx, ix, iz) * s;
        }
    for (int ix = m.ioZx; ix < m.ieZx; ix++)
        for (int iz = m.ioZz; iz < m.ieZz; iz++) {
            float s = c1 * ((F(g.tzz, ix, iz) - F(g.tzz, ix, iz - 1)) + F(g.txz, ix + 1, iz) - F(g.txz, ix, iz)) +
                      c2 * ((F(g.tzz, ix, iz + 1) - F(g.tzz, ix, iz - 2)) + F(g.txz, ix + 2, iz) - F(g.txz, ix - 1, iz));
            if (six) s = s + c3 * ((F(g.tzz, ix, iz + 2) - F(g.tzz, ix, iz - 3)) + F(g.txz, ix + 3, iz) - F(g.txz, ix - 2, iz));
            F(g.vz, ix, iz) -= F(g.buoyVz, ix, iz) * s;
        }
    // Must stay a separate loop after both velocity loops, because it reads velocities at ix + 1
    // and beyond; merged with them it would mix old and new values.
    for (int ix = m.ioPx; ix < m.iePx; ix++)
        for (int iz = m.ioPz; iz < m.iePz; iz++) {
            float dx = c1 * (F(g.vx, ix + 1, iz) - F(g.vx, ix, iz)) + c2 * (F(g.vx, ix + 2, iz) - F(g.vx, ix - 1, iz));
            float dz = c1 * (F(g.vz, ix, iz + 1) - F(g.vz, ix, iz)) + c2 * (F(g.vz, ix, iz + 2) - F(g.vz, ix, iz - 1));
            if (six) {
                dx = dx + c3 * (F(g.vx, ix + 3, iz) - F(g.vx, ix - 2, iz));
                dz = dz + c3 * (F(g.vz, ix, iz + 3) - F(g.vz, ix, iz - 2));
            }
            F(g.txx, ix, iz) -= F(g.modP, ix, iz) * dx + F(g.modLambda, ix, iz) * dz;
            F(g.tzz, ix, iz) -= F(g.modLambda, ix, iz) * dx + F(g.modP, ix, iz) * dz;
        }
    for (int ix = m.ioTx; ix < m.ieTx; ix++)
        for (int iz = m.ioTz; iz < m.ieTz; iz++) {
            float s = c1 * ((F(g.vx, ix, iz) - F(g.vx, ix, iz - 1)) + F(g.vz, ix, iz) - F(g.vz, ix - 1, iz)) +
                      c2 * ((F(g.vx, ix, iz + 1) - F(g.vx, ix, iz - 2)) + F(g.vz, ix + 1, iz) - F(g.vz, ix - 2, iz));
            if (six) s = s + c3 * ((F(g.vx, ix, iz + 2) - F(g.vx, ix, iz - 3)) + F(g.vz, ix + 2, iz) - F(g.vz, ix - 3, iz));
            F(g.txz, ix, iz) -= F(g.modMu, ix, iz) * s;
        }
}

// Velocity stage of the fourth-order acoustic-type kernels: v -= coef * D(p).
void acousticVelocityTwin(KernelGrid &g, std::vector<float> &cx, std::vector<float> &cz)
{
    const ModelGrid &m = g.mod;
    auto F = [&](std::vector<float> &a, int ix, int iz) -> float & { return a[g.at(ix, iz)]; };
    // The pressure lives in tzz. The loop reads only tzz and the coefficients while writing a
    // velocity, so the visiting order cannot affect the result.
    for (int ix = m.ioXx; ix < m.ieXx; ix++)
        for (int iz = m.ioXz; iz < m.ieXz; iz++)
            F(g.vx, ix, iz) -= F(cx, ix, iz) * (c41 * (F(g.tzz, ix, iz) - F(g.tzz, ix - 1, iz)) +
                                                c42 * (F(g.tzz, ix + 1, iz) - F(g.tzz, ix - 2, iz)));
    for (int ix = m.ioZx; ix < m.ieZx; ix++)
        for (int iz = m.ioZz; iz < m.ieZz; iz++)
            F(g.vz, ix, iz) -= F(cz, ix, iz) * (c41 * (F(g.tzz, ix, iz) - F(g.tzz, ix, iz - 1)) +
                                                c42 * (F(g.tzz, ix, iz + 1) - F(g.tzz, ix, iz - 2)));
}

// The casts mark where a term is evaluated in double and where it is rounded to float. They belong
// to the expected result, since the same formula in another precision gives other bits.
void viscoElasticTwin(KernelGrid &g)
{
    const ModelGrid &m = g.mod;
    auto F = [&](std::vector<float> &a, int ix, int iz) -> float & { return a[g.at(ix, iz)]; };
    // velocity stage of elastic4 only
    KernelGrid tmp = g;
    // The elastic step also overwrites stresses, so it runs on a copy from which only the
    // velocities are taken; g keeps the old stresses for the loops below.
    elasticTwin(tmp, 4);
    g.vx = tmp.vx;
    g.vz = tmp.vz;
    const float ddt = 1.0f / m.dt;
    for (int ix = m.ioPx; ix < m.iePx; ix++)
        for (int iz = m.ioPz; iz < m.iePz; iz++) {
            float Dx = c41 * (F(g.vx, ix + 1, iz) - F(g.vx, ix, iz)) + c42 * (F(g.vx, ix + 2, iz) - F(g.vx, ix - 1, iz));
            float Dz = c41 * (F(g.vz, ix, iz + 1) - F(g.vz, ix, iz)) + c42 * (F(g.vz, ix, iz + 2) - F(g.vz, ix, iz - 1));
            float A = F(g.relaxSigma, ix, iz);
            float tp = A * F(g.relaxEpsP, ix, iz), ts = A * F(g.relaxEpsS, ix, iz);
            float Pe = F(g.modP, ix, iz) * tp, Me = F(g.modMu, ix, iz) * ts;
            float Pr = (float)(0.5 * (1.0 - (double)tp) * (double)A * (double)F(g.modP, ix, iz));
            // Stress subtracts the memory variable before and after its update, so the half of
            // that average is built into Pr. Mr has no half because the normal stresses use twice
            // modMu and the factors cancel; the shear loop puts the 0.5 back.
            float Mr = (float)((1.0 - (double)ts) * (double)A * (double)F(g.modMu, ix, iz));
            // Centred-in-time decay of the memory variable. With dt = 0.001 and A = 200, Fa =
            // 1/1100 and Fb = 900, so without strain the memory shrinks by 900/1100 = 0.82 per
            // step.
            float Fa = (float)(1.0 / ((double)ddt + 0.5 * (double)A));
            float Fb = (float)((double)ddt - 0.5 * (double)A);
            double lam = (double)Pe - 2.0 * (double)Me;
            // Subtracts the memory of the previous step, so this has to come before memTxx is
            // overwritten; the updated value is subtracted afterwards.
            F(g.txx, ix, iz) = (float)((double)F(g.txx, ix, iz) -
                                       ((double)(Pe * Dx) + lam * (double)Dz + (double)F(g.memTxx, ix, iz)));
            F(g.tzz, ix, iz) = (float)((double)F(g.tzz, ix, iz) -
                                       (lam * (double)Dx + (double)(Pe * Dz) + (double)F(g.memTzz, ix, iz)));
            F(g.memTxx, ix, iz) = Fa * (Fb * F(g.memTxx, ix, iz) + Pr * (Dx + Dz) - Mr * Dz);
            F(g.txx, ix, iz) -= F(g.memTxx, ix, iz);
            F(g.memTzz, ix, iz) = Fa * (Fb * F(g.memTzz, ix, iz) + Pr * (Dx + Dz) - Mr * Dx);
            F(g.tzz, ix, iz) -= F(g.memTzz, ix, iz);
        }
    for (int ix = m.ioTx; ix < m.ieTx; ix++)
        for (int iz = m.ioTz; iz < m.ieTz; iz++) {
            float Sx = c41 * (F(g.vx, ix, iz) - F(g.vx, ix, iz - 1)) + c42 * (F(g.vx, ix, iz + 1) - F(g.vx, ix, iz - 2));
            float Sz = c41 * (F(g.vz, ix, iz) - F(g.vz, ix - 1, iz)) + c42 * (F(g.vz, ix + 1, iz) - F(g.vz, ix - 2, iz));
            float A = F(g.relaxSigma, ix, iz);
            float ts = A * F(g.relaxEpsS, ix, iz);
            float Me = F(g.modMu, ix, iz) * ts;
            float Mr = (float)((1.0 - (double)ts) * (double)A * (double)F(g.modMu, ix, iz));
            float Fa = (float)(1.0 / ((double)ddt + 0.5 * (double)A));
            float Fb = (float)((double)ddt - 0.5 * (double)A);
            F(g.txz, ix, iz) -= Me * (Sx + Sz) + F(g.memTxz, ix, iz);
            F(g.memTxz, ix, iz) = (float)((double)Fa * ((double)(Fb * F(g.memTxz, ix, iz)) +
                                                        0.5 * (double)Mr * (double)(Sx + Sz)));
            F(g.txz, ix, iz) -= F(g.memTxz, ix, iz);
        }
}

// The velocity stage can work directly on g because it leaves tzz and memP alone. The pressure
// then follows the same old memory, update, new memory sequence as the viscoelastic stresses, but
// with its sums in float.
void viscoAcousticTwin(KernelGrid &g)
{
    const ModelGrid &m = g.mod;
    auto F = [&](std::vector<float> &a, int ix, int iz) -> float & { return a[g.at(ix, iz)]; };
    acousticVelocityTwin(g, g.buoyVx, g.buoyVz);
    const float ddt = 1.0f / m.dt;
    for (int ix = m.ioPx; ix < m.iePx; ix++)
        for (int iz = m.ioPz; iz < m.iePz; iz++) {
            float Dx = c41 * (F(g.vx, ix + 1, iz) - F(g.vx, ix, iz)) + c42 * (F(g.vx, ix + 2, iz) - F(g.vx, ix - 1, iz));
            float Dz = c41 * (F(g.vz, ix, iz + 1) - F(g.vz, ix, iz)) + c42 * (F(g.vz, ix, iz + 2) - F(g.vz, ix, iz - 1));
            float A = F(g.relaxSigma, ix, iz);
            float tp = A * F(g.relaxEpsP, ix, iz);
            float Pe = F(g.modP, ix, iz) * tp;
            float Pr = (float)(0.5 * (1.0 - (double)tp) * (double)A * (double)F(g.modP, ix, iz));
            float Fa = (float)(1.0 / ((double)ddt + 0.5 * (double)A));
            float Fb = (float)((double)ddt - 0.5 * (double)A);
            F(g.tzz, ix, iz) -= Pe * (Dz + Dx) + F(g.memP, ix, iz);
            F(g.memP, ix, iz) = Fa * (Fb * F(g.memP, ix, iz) + Pr * (Dx + Dz));
            F(g.tzz, ix, iz) -= F(g.memP, ix, iz);
        }
}

// The x and z differences of equal reach are added before weighting, whereas the elastic twin
// weights each axis first; the two round differently. Bounds are arguments because the qr twin
// covers another range than the model's.
void pressureTwin(KernelGrid &g, std::vector<float> &coef, int x0, int x1, int z0, int z1)
{
    auto F = [&](std::vector<float> &a, int ix, int iz) -> float & { return a[g.at(ix, iz)]; };
    for (int ix = x0; ix < x1; ix++)
        for (int iz = z0; iz < z1; iz++) {
            float d1 = (F(g.vx, ix + 1, iz) - F(g.vx, ix, iz)) + (F(g.vz, ix, iz + 1) - F(g.vz, ix, iz));
            float d2 = (F(g.vx, ix + 2, iz) - F(g.vx, ix - 1, iz)) + (F(g.vz, ix, iz + 2) - F(g.vz, ix, iz - 1));
            F(g.tzz, ix, iz) -= F(coef, ix, iz) * (c41 * d1 + c42 * d2);
        }
}

// Same stages with the material arrays exchanged: modP scales both velocity updates and buoyVx
// scales the update of tzz.
void shTwin(KernelGrid &g)
{
    acousticVelocityTwin(g, g.modP, g.modP);
    pressureTwin(g, g.buoyVx, g.mod.ioPx, g.mod.iePx, g.mod.ioPz, g.mod.iePz);
}

// Scheme -1: own bounds, blend after every update, tapers of the velocities.
void qrTwin(KernelGrid &g)
{
    const ModelGrid m = g.mod;
    const int h = m.iorder / 2, nt = g.bnd.ntaper;
    // Only PML and taper edges widen the update range. The damping loops further down depend on
    // ntaper alone.
    auto ab = [&](int t) { return (t == EDGE_PML || t == EDGE_TAPER) ? nt : 0; };
    const int LR = ab(g.bnd.left) + ab(g.bnd.right), TB = ab(g.bnd.top) + ab(g.bnd.bottom);
    // With nx = 37, order 4 and 6 taper cells on both sides, h = 2 and LR = 12: vx runs over
    // columns 2 to 50, which is 37 + 12 = 49 columns.
    const int ieXx = m.nx + h + LR, ieXz = m.nz + h - 1 + TB, ieZx = m.nx + h - 1 + LR,
              ieZz = m.nz + h + TB, iePx = m.nx + h - 1 + LR, iePz = m.nz + h - 1 + TB;
    const double q = 0.5 * m.qr;
    // Expects old to hold the field from before the update. With qr = 0.1, a new value 2 and an
    // old value 1 give 2 + 0.05 * (2 + 1) = 2.15; qr = 0 leaves the new value as it is.
    auto blend = [&](std::vector<float> &f, const std::vector<float> &old, int x0, int x1, int z0, int z1) {
        for (int ix = x0; ix < x1; ix++)
            for (int iz = z0; iz < z1; iz++) {
                size_t k = g.at(ix, iz);
                f[k] = (float)((double)f[k] + q * (double)(f[k] + old[k]));
            }
    };
    // The bounds are replaced in a copy so the shared velocity stage covers the qr range while g
    // keeps its own.
    KernelGrid b = g;
    b.mod.ioXx = h; b.mod.ieXx = ieXx; b.mod.ioXz = h - 1; b.mod.ieXz = ieXz;
    b.mod.ioZx = h - 1; b.mod.ieZx = ieZx; b.mod.ioZz = h; b.mod.ieZz = ieZz;
    std::vector<float> ovx = g.vx, ovz = g.vz;
    acousticVelocityTwin(b, b.buoyVx, b.buoyVz);
    blend(b.vx, ovx, h, ieXx, h - 1, ieXz);
    blend(b.vz, ovz, h - 1, ieZx, h, ieZz);
    auto F = [&](std::vector<float> &a, int ix, int iz) -> float & { return a[g.at(ix, iz)]; };
    const float *tp = g.bnd.taperProfile, *th = g.bnd.taperProfileHalf;
    for (int ix = h; ix < ieXx; ix++)
        for (int i = 0; i < nt; i++) {
            // The profile index grows towards the edge on both sides. For nt = 6 the outermost top
            // row uses tp[5] and the sixth uses tp[0]; the last bottom row again uses tp[5].
            F(b.vx, ix, h - 1 + i) *= tp[nt - 1 - i];
            F(b.vx, ix, ieXz - nt + i) *= tp[i];
        }
    for (int ix = h - 1; ix < ieZx; ix++)
        for (int i = 0; i < nt; i++) {
            F(b.vz, ix, h + i) *= th[nt - 1 - i];
            F(b.vz, ix, ieZz - nt + i) *= th[i];
        }
    for (int k = 0; k < nt; k++) {
        // These columns span the full height, so corner cells are damped twice, first by the z
        // factor and then by the x factor. Swapping the passes could change the rounding.
        for (int iz = h - 1; iz < ieXz; iz++) F(b.vx, h + k, iz) *= tp[nt - 1 - k];
        for (int iz = h; iz < ieZz; iz++) F(b.vz, h - 1 + k, iz) *= th[nt - 1 - k];
        for (int iz = h - 1; iz < ieXz; iz++) F(b.vx, ieXx - nt + k, iz) *= tp[k];
        for (int iz = h; iz < ieZz; iz++) F(b.vz, ieZx - nt + k, iz) *= th[k];
    }
    std::vector<float> op = b.tzz;
    // Pressure is computed from velocities already blended and damped, and is itself blended but
    // not damped.
    pressureTwin(b, b.modP, h - 1, iePx, h - 1, iePz);
    blend(b.tzz, op, h - 1, iePx, h - 1, iePz);
    g.vx = b.vx; g.vz = b.vz; g.tzz = b.tzz;
}

struct TwinCase {
    Scheme scheme;
    int iorder;
    int edge, ntaper;
    float qr;
};

// Comparing bytes tells +0.0 from -0.0 and accepts identical NaNs, unlike ==. The scan includes
// the halo, so a stray write outside the update range also counts.
void expectSameBits(const KernelGrid &a, const KernelGrid &b, const std::string &what)
{
    const std::vector<float> KernelGrid::*fields[] = {&KernelGrid::vx, &KernelGrid::vz, &KernelGrid::tzz,
                                                      &KernelGrid::txx, &KernelGrid::txz, &KernelGrid::memP,
                                                      &KernelGrid::memTxx, &KernelGrid::memTzz, &KernelGrid::memTxz};
    const char *names[] = {"vx", "vz", "tzz/p", "txx", "txz", "memoryP", "memoryTxx", "memoryTzz", "memoryTxz"};
    // The bound must match both tables above, which are read in parallel.
    for (int f = 0; f < 9; f++) {
        const auto &x = a.*fields[f], &y = b.*fields[f];
        size_t bad = 0, first = 0;
        for (size_t i = 0; i < x.size(); i++)
            if (std::memcmp(&x[i], &y[i], sizeof(float)) != 0) {
                if (!bad) first = i;
                bad++;
            }
        // Storage is column by column: with paddedNz = 50, index 123 is column 2, row 23.
        EXPECT_EQ(bad, 0u) << what << ": " << names[f] << " differs at " << bad << " points, first at column "
                           << first / a.mod.paddedNz << " row " << first % a.mod.paddedNz << " ("
                           << x[first] << " vs " << y[first] << ")";
    }
}

}  // namespace

TEST(KernelTwins, OneStepMatchesPlainFormulasBitForBit)
{
    // The kQr rows cover a six-cell taper, sixth order with a negative qr and non-absorbing edges,
    // and a taper of zero width, for which the damping loops do nothing.
    const TwinCase cases[] = {
        {kElastic4, 4, 0, 0, 0}, {kElastic6, 6, 0, 0, 0},   {kViscoElastic4, 4, 0, 0, 0},
        {kViscoAcoustic4, 4, 0, 0, 0}, {kSH4, 4, 0, 0, 0},   {kQr, 4, EDGE_TAPER, 6, 0.1f},
        {kQr, 6, EDGE_FREE, 5, -0.3f},  {kQr, 4, EDGE_TAPER, 0, 0.1f},
    };
    for (const TwinCase &c : cases) {
        KernelGrid g(37, 29, c.iorder, c.edge, c.ntaper);
        g.mod.qr = c.qr;
        g.mod.ischeme = c.scheme == kQr ? -1 : (c.scheme == kViscoAcoustic4 ? 2 : 3);
        randomise(g, 7);
        // Copied after the fill and before the run, so both sides start from the same bits.
        KernelGrid ref = g;
        testing::internal::CaptureStderr();
        g.run(c.scheme, 1, 1, 3);
        testing::internal::GetCapturedStderr();
        switch (c.scheme) {
        case kElastic4: elasticTwin(ref, 4); break;
        case kElastic6: elasticTwin(ref, 6); break;
        case kViscoElastic4: viscoElasticTwin(ref); break;
        case kViscoAcoustic4: viscoAcousticTwin(ref); break;
        case kSH4: shTwin(ref); break;
        case kQr: qrTwin(ref); break;
        // A scheme added to the table without a twin would be compared with the unstepped fields.
        default: break;
        }
        expectSameBits(g, ref, std::string(schemeName(c.scheme)) + " order " + std::to_string(c.iorder));
    }
}

// Every kernel, heterogeneous medium, absorbing edges: 1 thread against 3 and 7.
TEST(KernelThreads, SameBitsForAnyTeamSize)
{
    const TwinCase cases[] = {
        {kElastic4, 4, EDGE_TAPER, 8, 0}, {kElastic6, 6, EDGE_TAPER, 8, 0},
        {kViscoElastic4, 4, EDGE_TAPER, 8, 0}, {kViscoAcoustic4, 4, EDGE_TAPER, 8, 0},
        {kSH4, 4, EDGE_TAPER, 8, 0}, {kQr, 4, EDGE_TAPER, 8, 0.05f}, {kElastic4, 4, EDGE_FREE, 0, 0},
        {kViscoElastic4, 4, EDGE_RIGID, 0, 0}, {kSH4, 4, EDGE_PML, 8, 0},
    };
    for (const TwinCase &c : cases) {
        KernelGrid base(61, 47, c.iorder, c.edge, c.ntaper);
        base.mod.qr = c.qr;
        // Resolves to -1 for kQr, 1 for kSH4, 2 for kViscoAcoustic4, 4 for kViscoElastic4 and 3
        // for the two elastic kernels.
        base.mod.ischeme = c.scheme == kQr ? -1 : (c.scheme == kViscoAcoustic4 || c.scheme == kSH4) ? (c.scheme == kSH4 ? 1 : 2) : (c.scheme == kViscoElastic4 ? 4 : 3);
        base.mod.sh = c.scheme == kSH4;
        base.mod.nt = 25;
        randomise(base, 11);
        // smooth the start a little so the run stays bounded
        for (auto *a : {&base.vx, &base.vz, &base.tzz, &base.txx, &base.txz})
            for (auto &v : *a) v *= 0.01f;
        KernelGrid one = base;
        // One capture spans all three runs. It has to be closed before the next case, because
        // GoogleTest allows a single stderr capture at a time.
        testing::internal::CaptureStderr();
        one.run(c.scheme, 0, 25, 1);
        for (int threads : {3, 7}) {
            // Restarts from base, since a run changes the grid it is called on.
            KernelGrid many = base;
            many.run(c.scheme, 0, 25, threads);
            expectSameBits(one, many, std::string(schemeName(c.scheme)) + " with " + std::to_string(threads) +
                                          " threads, edge " + std::to_string(c.edge));
        }
        testing::internal::GetCapturedStderr();
    }
}
