// Physical properties of the elastic, visco, SH and scheme -1 kernels, driven
// directly on hand-built grids: conserved discrete energy in a closed box, P and S
// decoupling, propagation speeds against the scheme's own dispersion relation,
// the normal-incidence reflection coefficient and the limit of vanishing
// attenuation. Edges are switched off (type 0), so the fields outside the update
// ranges stay zero and the box is closed.
#include "kernel_grid.h"
#include "wave_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <functional>
#include <vector>

namespace {

using namespace wave;

using Field = std::vector<float> KernelGrid::*;

double sumSq(const KernelGrid &g, const std::vector<float> &a, const std::vector<float> &b,
             const std::vector<float> &coef)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); i++)
        if (coef[i] != 0.0f) s += double(a[i]) * double(b[i]) / coef[i];
    (void)g;
    return s;
}

// Discrete energy of the leapfrog pair (velocities at n+1/2, stresses at n and n+1):
// sum v^2 / buoyancy + sigma_n . C^-1 . sigma_{n+1}. It is an exact invariant of the
// staggered scheme in a closed box.
double elasticEnergy(const KernelGrid &g, const KernelGrid &prev)
{
    double e = sumSq(g, g.vx, g.vx, g.buoyVx) + sumSq(g, g.vz, g.vz, g.buoyVz);
    for (size_t i = 0; i < g.txx.size(); i++) {
        const double P = g.modP[i], l = g.modLambda[i], det = P * P - l * l;
        if (det > 0)
            e += (P * (double(prev.txx[i]) * g.txx[i] + double(prev.tzz[i]) * g.tzz[i]) -
                  l * (double(prev.txx[i]) * g.tzz[i] + double(prev.tzz[i]) * g.txx[i])) / det;
    }
    return e + sumSq(g, prev.txz, g.txz, g.modMu);
}

double acousticEnergy(const KernelGrid &g, const KernelGrid &prev, const std::vector<float> &cv,
                      const std::vector<float> &cp)
{
    return sumSq(g, g.vx, g.vx, cv) + sumSq(g, g.vz, g.vz, cv == g.modP ? g.modP : g.buoyVz) +
           sumSq(g, prev.tzz, g.tzz, cp);
}

// Two-layer medium with the interface below model row jInterface, coefficients
// placed and averaged as the medium reader does.
void layered(KernelGrid &g, int jInterface, float cp1, float cs1, float r1, float cp2, float cs2, float r2)
{
    const ModelGrid &m = g.mod;
    const float a = m.dt / m.dx;
    auto rho = [&](int j) { return j < jInterface ? r1 : r2; };
    auto cp = [&](int j) { return j < jInterface ? cp1 : cp2; };
    auto cs = [&](int j) { return j < jInterface ? cs1 : cs2; };
    for (int i = 0; i < m.nx; i++)
        for (int j = 0; j < m.nz; j++) {
            const float ro = rho(j), mu = ro * cs(j) * cs(j);
            g.buoyVx[g.at(m.ioXx + i, m.ioXz + j)] = a / ro;
            g.buoyVz[g.at(m.ioZx + i, m.ioZz + j)] = j < m.nz - 1 ? a / (0.5f * (ro + rho(j + 1))) : a / ro;
            g.modP[g.at(m.ioPx + i, m.ioPz + j)] = a * ro * cp(j) * cp(j);
            g.modLambda[g.at(m.ioPx + i, m.ioPz + j)] = a * (ro * cp(j) * cp(j) - 2 * mu);
            const float mu2 = j < m.nz - 1 ? rho(j + 1) * cs(j + 1) * cs(j + 1) : mu;
            g.modMu[g.at(m.ioTx + i, m.ioTz + j)] = a * float(2.0 / (1.0 / mu + 1.0 / mu2));
        }
}

}  // namespace

// Closed box, heterogeneous medium: the leapfrog energy stays constant to rounding.
TEST(KernelPhysics, ClosedBoxConservesEnergy)
{
    struct Case { Scheme s; int order; };
    for (Case c : {Case{kElastic4, 4}, Case{kElastic6, 6}, Case{kSH4, 4}, Case{kQr, 4}}) {
        KernelGrid g(90, 80, c.order);
        g.mod.ischeme = c.s == kQr ? -1 : (c.s == kSH4 ? 1 : 3);
        layered(g, 50, 2000, 1100, 1800, 3000, 1700, 2400);
        const double cx = 45, cz = 30;
        if (c.s == kSH4 || c.s == kQr)
            gaussian(g, g.tzz, cx, cz, 3.0);
        else {
            gaussian(g, g.txx, cx, cz, 3.0);
            gaussian(g, g.tzz, cx, cz, 3.0, 0.5f);
            gaussian(g, g.txz, cx + 4, cz, 3.0, 0.3f);
        }
        KernelGrid prev = g;
        double e0 = 0, emax = 0, emin = 1e300;
        for (int it = 0; it < 1500; it++) {
            prev.tzz = g.tzz; prev.txx = g.txx; prev.txz = g.txz;
            testing::internal::CaptureStderr();
            g.run(c.s, it, 1, 4);
            testing::internal::GetCapturedStderr();
            double e = (c.s == kSH4) ? acousticEnergy(g, prev, g.modP, g.buoyVx)
                       : (c.s == kQr) ? acousticEnergy(g, prev, g.buoyVx, g.modP)
                                      : elasticEnergy(g, prev);
            if (it == 0) e0 = e;
            emax = std::max(emax, e);
            emin = std::min(emin, e);
        }
        EXPECT_LT((emax - emin) / e0, 2e-5) << schemeName(c.s) << ": energy drifts between " << emin << " and " << emax;
    }
}

// With attenuation the same box loses energy, and never gains any.
TEST(KernelPhysics, ViscoBoxLosesEnergy)
{
    for (Scheme s : {kViscoElastic4, kViscoAcoustic4}) {
        KernelGrid g(90, 80, 4);
        g.mod.ischeme = s == kViscoAcoustic4 ? 2 : 4;
        layered(g, 50, 2000, 1100, 1800, 3000, 1700, 2400);
        g.relaxation(15.0f, 10.0f, 60.0f);
        gaussian(g, g.tzz, 45, 30, 3.0);
        if (s == kViscoElastic4) gaussian(g, g.txx, 45, 30, 3.0);
        KernelGrid prev = g;
        std::vector<double> e;
        for (int it = 0; it < 1500; it++) {
            prev.tzz = g.tzz; prev.txx = g.txx; prev.txz = g.txz;
            g.run(s, it, 1, 4);
            e.push_back(s == kViscoAcoustic4 ? acousticEnergy(g, prev, g.buoyVx, g.modP) : elasticEnergy(g, prev));
        }
        EXPECT_LT(e.back(), 0.5 * e[10]) << schemeName(s);
        EXPECT_LT(*std::max_element(e.begin() + 10, e.end()), 1.001 * e[10]) << schemeName(s);
    }
}

// An explosive start (isotropic stress) radiates no rotation and a rotational start
// no divergence, in homogeneous elastic and visco-elastic media.
TEST(KernelPhysics, PAndSStayDecoupled)
{
    for (Scheme s : {kElastic4, kElastic6, kViscoElastic4}) {
        for (bool explosive : {true, false}) {
            const int order = s == kElastic6 ? 6 : 4;
            KernelGrid g(120, 120, order);
            g.mod.ischeme = s == kViscoElastic4 ? 4 : 3;
            g.homogeneous(2000, 1150, 2000);
            g.relaxation(20.0f, 15.0f, 60.0f);
            if (explosive) {
                gaussian(g, g.txx, 62, 62, 3.0);
                gaussian(g, g.tzz, 62, 62, 3.0);
            } else {
                shearStart(g, 62, 62, 3.0);
            }
            g.run(s, 0, 150, 4);
            double curl, div;
            curlDiv(g, curl, div);
            const double unwanted = explosive ? curl / div : div / curl;
            EXPECT_LT(unwanted, 1e-4) << schemeName(s) << (explosive ? " explosive: curl/div " : " shear: div/curl ")
                                      << unwanted;
        }
    }
}

// Phase velocity of P (from the divergence of an explosive start) and S (from the
// rotation of a rotational start) between two points on a grid axis, against the
// scheme's dispersion relation; the 2-D radial dependence is H0(kr) exactly.
TEST(KernelPhysics, PAndSSpeedsFollowTheSchemeDispersion)
{
    const float cp = 2000, cs = 1150, rho = 2000, dx = 5, dt = 0.0005f;
    const int n = 360, c0 = n / 2 + 2, r1 = 40, r2 = 100, nsteps = 1300;
    for (Scheme s : {kElastic4, kElastic6}) {
        for (bool pwave : {true, false}) {
            KernelGrid g(n, n, s == kElastic6 ? 6 : 4, 0, 0, dx, dt);
            g.homogeneous(cp, cs, rho);
            if (pwave) {
                gaussian(g, g.txx, c0, c0, 3.0);
                gaussian(g, g.tzz, c0, c0, 3.0);
            } else {
                shearStart(g, c0, c0, 3.0);
            }
            std::vector<double> t1, t2;
            auto F = [&](const std::vector<float> &a, int ix, int iz) { return double(a[g.at(ix, iz)]); };
            auto probe = [&](int ix, int iz) {
                if (pwave) return F(g.txx, ix, iz) + F(g.tzz, ix, iz);
                return stag(g.mod.iorder, 0, [&](int k) { return F(g.vx, ix, iz + k); }) -
                       stag(g.mod.iorder, 0, [&](int k) { return F(g.vz, ix + k, iz); });
            };
            g.run(s, 0, nsteps, 4, [&](int) {
                t1.push_back(probe(c0 + r1, c0));
                t2.push_back(probe(c0 + r2, c0));
            });
            const double c = pwave ? cp : cs;
            // band where the start's spectrum is strong: k from 0.15 to 0.45 per cell
            std::vector<double> w;
            for (double k = 0.15; k <= 0.45; k += 0.05) w.push_back(k / dx * c);
            auto X1 = dft(windowed(t1), w, dt), X2 = dft(windowed(t2), w, dt);
            for (size_t i = 0; i < w.size(); i++) {
                const std::complex<double> ratio = X2[i] / X1[i];
                // solve arg(H0(w r2/v)/H0(w r1/v)) = arg(ratio) for v near c
                auto mismatch = [&](double v) {
                    const std::complex<double> h = hankel2_0(w[i] * r2 * dx / v) / hankel2_0(w[i] * r1 * dx / v);
                    return std::arg(ratio / h);
                };
                double lo = 0.98 * c, hi = 1.02 * c;
                for (int it = 0; it < 60; it++) {
                    const double mid = 0.5 * (lo + hi);
                    (mismatch(mid) > 0 ? lo : hi) = mid;
                }
                const double measured = 0.5 * (lo + hi);
                const double predicted = schemeVelocity(g.mod.iorder, w[i], c, dt, dx);
                EXPECT_NEAR(measured / predicted, 1.0, 1e-3)
                    << schemeName(s) << (pwave ? " P" : " S") << " at k dx = " << w[i] * dx / c << ": measured "
                    << measured << " m/s, scheme predicts " << predicted << " m/s (medium " << c << ")";
            }
        }
    }
}

// A plane P pulse at normal incidence on a flat interface reflects with
// (Z2 - Z1)/(Z2 + Z1), Z = rho*cp, whatever the S velocities.
TEST(KernelPhysics, NormalIncidenceReflectionCoefficient)
{
    struct Case { Scheme s; float cp2, cs2, rho2; };
    for (Case c : {Case{kElastic4, 3000, 1700, 2500}, Case{kElastic6, 1500, 600, 1600}, Case{kElastic4, 2600, 0, 2000}}) {
        const float cp1 = 2000, cs1 = 1150, rho1 = 2000;
        const int nz = 300, nx = 400, jI = 200, zs = 120, zr = 150;
        KernelGrid g(nz, nx, c.s == kElastic6 ? 6 : 4, 0, 0, 5.0f, 0.0005f);
        layered(g, jI, cp1, cs1, rho1, c.cp2, c.cs2, c.rho2);
        // a plane tzz/txx pulse: tzz carries the P modulus, txx the lambda share
        const double s = 4.0;
        for (int ix = 0; ix < g.mod.paddedNx; ix++)
            for (int iz = 0; iz < g.mod.paddedNz; iz++) {
                const double e = std::exp(-std::pow(iz - (g.mod.ioPz + zs), 2) / (2 * s * s));
                g.tzz[g.at(ix, iz)] = float(e);
                g.txx[g.at(ix, iz)] = float(e * (1 - 2 * cs1 * cs1 / (cp1 * cp1)));
            }
        std::vector<double> tr;
        const int xc = g.mod.ioPx + nx / 2, zrec = g.mod.ioPz + zr;
        g.run(c.s, 0, 800, 4, [&](int) { tr.push_back(g.tzz[g.at(xc, zrec)]); });
        // down-going half passes the receiver first, the reflection comes back later
        const double tInc = (zr - zs) * 5.0 / cp1, tRef = ((jI - zs) + (jI - zr)) * 5.0 / cp1;
        auto peak = [&](double t) {
            const int i0 = int(t / 0.0005) - 60, i1 = int(t / 0.0005) + 60;
            double best = 0;
            for (int i = std::max(i0, 0); i < std::min<int>(i1, tr.size()); i++)
                if (std::fabs(tr[i]) > std::fabs(best)) best = tr[i];
            return best;
        };
        const double z1 = rho1 * cp1, z2 = c.rho2 * c.cp2, expected = (z2 - z1) / (z2 + z1);
        EXPECT_NEAR(peak(tRef) / peak(tInc), expected, 0.01)
            << schemeName(c.s) << " cp2 " << c.cp2 << " rho2 " << c.rho2;
    }
}

// Rayleigh wave on a flat free top of a Poisson solid (lambda = mu): a vertical
// impulse at the surface, two surface points 20 and 42 wavelengths out (nearer in,
// the tail of the S arrival still pulls the measured speed down). The Rayleigh
// speed is 0.9194 cs and the surface motion has |vx/vz| = 0.681 (the two
// components are a Hilbert pair, so their RMS ratio is the amplitude ratio).
TEST(KernelPhysics, RayleighWaveOnAFlatFreeSurface)
{
    const float cs = 1000, cp = cs * std::sqrt(3.0f), rho = 2000, dx = 5, dt = 0.001f;
    const int nz = 110, nx = 860, ntaper = 40, xs = 50;
    for (Scheme s : {kElastic4}) {  // the free surface is of fourth order in both schemes
        KernelGrid g(nz, nx, s == kElastic6 ? 6 : 4, EDGE_TAPER, ntaper, dx, dt);
        g.bnd.top = EDGE_FREE;
        // no rows above the model with a free top
        const int h = g.mod.iorder / 2, L = ntaper, R = ntaper, T = 0, B = ntaper;
        g.mod.paddedNz = nz + g.mod.iorder + T + B;
        g.mod.ioXz = h - 1 + T; g.mod.ieXz = nz - 1 + h + T;
        g.mod.ioZz = h + T;     g.mod.ieZz = nz + h + T;
        g.mod.ioPz = h - 1;     g.mod.iePz = nz - 1 + h + T + B;
        g.mod.ioTz = h;         g.mod.ieTz = nz + h + T + B;
        (void)L; (void)R;
        const size_t cells = size_t(g.mod.paddedNz) * g.mod.paddedNx;
        for (auto *a : {&g.vx, &g.vz, &g.tzz, &g.txx, &g.txz, &g.buoyVx, &g.buoyVz, &g.modP, &g.modLambda, &g.modMu})
            a->assign(cells, 0.0f);
        g.surface.assign(g.mod.paddedNz + g.mod.paddedNx, h - 1);
        g.bnd.surface = g.surface.data();
        g.mod.ischeme = 3;
        g.homogeneous(cp, cs, rho);
        g.mod.nt = 1 << 20;
        const int x0 = g.mod.ioPx + L + xs, zsurf = h - 1;
        // vertical impulse just below the surface; vz, half a cell below it, is
        // extrapolated to the surface row, where vx lies
        for (int ix = 0; ix < g.mod.paddedNx; ix++)
            for (int iz = g.mod.ioZz; iz < g.mod.ieZz; iz++) {
                const double r2 = (ix - x0) * (ix - x0) + (iz - zsurf - 1) * (iz - zsurf - 1);
                g.vz[g.at(ix, iz)] = float(std::exp(-r2 / (2 * 2.5 * 2.5)));
            }
        const double lambda = 2 * kPi * 2.5;  // dominant wavelength of the impulse [cells]
        const int d1 = int(20 * lambda), d2 = int(42 * lambda);
        std::vector<double> z1, z2, xr1;
        g.run(s, 0, 3700, 4, [&](int) {
            z1.push_back(1.5 * g.vz[g.at(x0 + d1, zsurf + 1)] - 0.5 * g.vz[g.at(x0 + d1, zsurf + 2)]);
            z2.push_back(1.5 * g.vz[g.at(x0 + d2, zsurf + 1)] - 0.5 * g.vz[g.at(x0 + d2, zsurf + 2)]);
            xr1.push_back(g.vx[g.at(x0 + d1, zsurf)]);  // vx on the surface row
        });
        const double cr = 0.9194 * cs;
        auto window = [&](const std::vector<double> &t, int d) {
            std::vector<double> w(t.size(), 0.0);
            const double tc = d * dx / cr / dt, half = 1.5 * lambda * dx / cr / dt;
            for (size_t i = 0; i < t.size(); i++)
                if (std::fabs(i - tc) < half) w[i] = t[i] * std::pow(std::cos(kPi / 2 * (i - tc) / half), 2);
            return w;
        };
        const std::vector<double> w1 = window(z1, d1), w2 = window(z2, d2);
        // cross-correlation peak, refined by a parabola
        const int maxLag = int(w1.size());
        double best = -1e300;
        int lag = 0;
        std::vector<double> cc(maxLag, 0.0);
        for (int l = 0; l < maxLag; l++) {
            for (size_t i = 0; i + l < w2.size(); i++) cc[l] += w1[i] * w2[i + l];
            if (cc[l] > best) { best = cc[l]; lag = l; }
        }
        double frac = 0;
        if (lag > 0 && lag < maxLag - 1)
            frac = 0.5 * (cc[lag - 1] - cc[lag + 1]) / (cc[lag - 1] - 2 * cc[lag] + cc[lag + 1]);
        const double speed = (d2 - d1) * dx / ((lag + frac) * dt);
        EXPECT_NEAR(speed / cs, 0.9194, 0.009) << schemeName(s) << ": Rayleigh speed " << speed << " m/s";
        const std::vector<double> wx = window(xr1, d1);
        double sx = 0, sz = 0;
        for (size_t i = 0; i < wx.size(); i++) { sx += wx[i] * wx[i]; sz += w1[i] * w1[i]; }
        EXPECT_NEAR(std::sqrt(sx / sz), 0.681, 0.07) << schemeName(s) << ": surface |vx/vz|";
    }
}
