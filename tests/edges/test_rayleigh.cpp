// The elastic free top against the Rayleigh wave of a Poisson solid: speed
// 0.9194 beta and surface ellipticity |vx/vz| = 0.681 (Lamb's problem).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "edge_fixture.h"

using namespace edgetest;

namespace {

struct Measured {
    double speed;       // c / beta
    double hv1, hv2;    // RMS |vx| / |vz| in the Rayleigh window, near and far receiver
};

// Vertical force on the surface, receivers on the surface 5 and 15 S wavelengths
// (at the peak frequency) away; speed from the cross-correlation lag between
// them, each trace cut to a window of the wave's expected arrival.
Measured rayleigh(int ppw)
{
    const float beta = 1000.0f, alpha = beta * std::sqrt(3.0f), rho = 2000.0f, dx = 5.0f;
    const float lam = ppw * dx, f0 = beta / lam, dt = 0.45f * dx / alpha;
    const double cR = 0.9194 * beta;
    const int src = 30, x1 = src + 5 * ppw, x2 = src + 15 * ppw, nx = x2 + 60, nz = 8 * ppw;
    const int nt = int((15 * lam / cR + 3.0 / f0) / dt);
    Model M = makeModel(nx, nz, 4, 3, {FREE, TAPER, TAPER, TAPER}, 40, dx, dt, nt, beta);
    Fields F;
    F.init(M);
    fillMedium(M, F, homogeneous(alpha, rho, beta));
    fillSurface(M, F);
    const int s0 = M.pz(0);
    Source s;
    s.field = 2;
    s.ix = M.px(src);
    s.iz = s0 + 1;
    s.amp = [&](int it) { return ricker(it * dt, f0); };
    // vz is half a cell below the surface row: extrapolated to it; vx is half a
    // cell before the pressure column: averaged onto it.
    std::vector<float> vz[2], vx[2];
    const int xs[2] = {x1, x2};
    runShot(M, F, {s}, nt, 4, [&](int) {
        for (int r = 0; r < 2; r++) {
            const int c = M.px(xs[r]);
            vz[r].push_back(1.5f * F.vz[M.idx(c, s0 + 1)] - 0.5f * F.vz[M.idx(c, s0 + 2)]);
            vx[r].push_back(0.5f * (F.vx[M.idx(c, s0)] + F.vx[M.idx(c + 1, s0)]));
        }
    });
    EXPECT_TRUE(F.guardsIntact());
    auto inWindow = [&](int r, size_t i) {
        const double tc = (xs[r] - src) * dx / cR + 1.2 / f0;
        return std::fabs(i * dt - tc) <= 0.75 / f0;
    };
    std::vector<double> w[2];
    Measured out{};
    double hv[2];
    for (int r = 0; r < 2; r++) {
        double ex = 0, ez = 0;
        for (size_t i = 0; i < vz[r].size(); i++) {
            const bool in = inWindow(r, i);
            w[r].push_back(in ? vz[r][i] : 0.0);
            if (in) ex += double(vx[r][i]) * vx[r][i], ez += double(vz[r][i]) * vz[r][i];
        }
        hv[r] = std::sqrt(ex / ez);
    }
    const int L = int(w[0].size());
    auto cc = [&](int lag) {
        double sum = 0;
        for (int i = 0; i + lag < L; i++) sum += w[0][i] * w[1][i + lag];
        return sum;
    };
    int best = 1;
    for (int lag = 1; lag < L - 1; lag++)
        if (cc(lag) > cc(best)) best = lag;
    const double ym = cc(best - 1), y0 = cc(best), yp = cc(best + 1);
    const double lag = (best + 0.5 * (ym - yp) / (ym - 2 * y0 + yp)) * dt;
    out.speed = (x2 - x1) * dx / lag / beta;
    out.hv1 = hv[0];
    out.hv2 = hv[1];
    return out;
}

}  // namespace

TEST(Rayleigh, FlatFreeTopOfPoissonSolid)
{
    const Measured m = rayleigh(20);
    std::printf("20 points per S wavelength: c/beta %.4f (0.9194), |vx/vz| %.3f and %.3f (0.681)\n", m.speed,
                m.hv1, m.hv2);
    EXPECT_NEAR(m.speed, 0.9194, 0.009194);
    EXPECT_NEAR(m.hv1, 0.681, 0.07);
    EXPECT_NEAR(m.hv2, 0.681, 0.07);
}
