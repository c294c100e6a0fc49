// Wave-measurement helpers of the kernel tests: Gaussian starts, staggered
// differences of the kernels' orders, a rotational start, rotation and divergence,
// the 2-D Hankel functions and a direct Fourier sum.
#ifndef TREMORA_TESTS_WAVE_TOOLS_H
#define TREMORA_TESTS_WAVE_TOOLS_H

#include "kernel_grid.h"

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace wave {

const float c1 = 9.0f / 8.0f, c2 = -1.0f / 24.0f;
const double kPi = 3.14159265358979323846;

inline void gaussian(KernelGrid &g, std::vector<float> &f, double cx, double cz, double s, float amp = 1.0f)
{
    for (int ix = 0; ix < g.mod.paddedNx; ix++)
        for (int iz = 0; iz < g.mod.paddedNz; iz++) {
            const double r2 = (ix - cx) * (ix - cx) + (iz - cz) * (iz - cz);
            f[g.at(ix, iz)] = float(amp * std::exp(-r2 / (2 * s * s)));
        }
}

// Staggered difference of the kernel's order: sum_m c_m (f(i+m-1+s) - f(i-m+s)),
// s = 0 for a result half a cell before i, s = 1 for one half a cell after.
inline double stag(int order, int s, const std::function<double(int)> &f)
{
    const double c4[] = {c1, c2}, c6[] = {75.0f / 64.0f, -25.0f / 384.0f, 3.0f / 640.0f};
    const double *c = order == 6 ? c6 : c4;
    double d = 0;
    for (int m = 1; m <= order / 2; m++) d += c[m - 1] * (f(m - 1 + s) - f(-m + s));
    return d;
}

// Rotational start: velocity = curl of a Gaussian stream function on the shear points.
inline void shearStart(KernelGrid &g, double cx, double cz, double s)
{
    std::vector<float> psi(g.vx.size());
    gaussian(g, psi, cx, cz, s);
    const ModelGrid &m = g.mod;
    auto P = [&](int ix, int iz) { return double(psi[g.at(ix, iz)]); };
    const int o = m.iorder;
    for (int ix = m.ioXx; ix < m.ieXx; ix++)
        for (int iz = m.ioXz; iz < m.ieXz; iz++)
            g.vx[g.at(ix, iz)] = float(stag(o, 1, [&](int k) { return P(ix, iz + k); }));
    for (int ix = m.ioZx; ix < m.ieZx; ix++)
        for (int iz = m.ioZz; iz < m.ieZz; iz++)
            g.vz[g.at(ix, iz)] = float(-stag(o, 1, [&](int k) { return P(ix + k, iz); }));
}

// Hankel function of the second kind of order nu by its asymptotic series (|z| >= 4):
// sqrt(2/(pi z)) exp(-i(z - nu pi/2 - pi/4)) sum_k (-i/z)^k a_k(nu), with
// a_k = prod_{j<=k} (4 nu^2 - (2j-1)^2) / (k! 8^k).
inline std::complex<double> hankel2(int nu, std::complex<double> z)
{
    std::complex<double> s = 0, t = 1;
    const std::complex<double> mi(0, -1);
    for (int k = 0; k < 6; k++) {
        s += t;
        t *= (4.0 * nu * nu - (2 * k + 1) * (2 * k + 1)) / (8.0 * (k + 1)) * mi / z;
    }
    return std::sqrt(2.0 / (kPi * z)) * std::exp(mi * (z - nu * kPi / 2 - kPi / 4)) * s;
}

inline std::complex<double> hankel2_0(std::complex<double> z) { return hankel2(0, z); }

inline std::vector<std::complex<double>> dft(const std::vector<double> &x, const std::vector<double> &w, double dt)
{
    std::vector<std::complex<double>> X(w.size());
    for (size_t k = 0; k < w.size(); k++) {
        std::complex<double> s = 0;
        for (size_t n = 0; n < x.size(); n++) s += x[n] * std::exp(std::complex<double>(0, -w[k] * n * dt));
        X[k] = s;
    }
    return X;
}

// Tukey window on the last quarter, so the traces end smoothly before any reflection.
inline std::vector<double> windowed(std::vector<double> x)
{
    const size_t n = x.size(), m = n / 4;
    for (size_t i = 0; i < m; i++) x[n - 1 - i] *= 0.5 * (1 - std::cos(kPi * i / m));
    return x;
}

// Phase velocity of the leapfrog scheme of the given order along a grid axis at
// angular frequency w: sin(w dt/2) = (c dt/dx) sum_m c_m sin((2m-1) k dx/2).
inline double schemeVelocity(int order, double w, double c, double dt, double dx)
{
    auto K = [&](double k) {
        return stag(order, 1, [&](int j) { return std::sin(k * dx * (j - 0.5)); }) / 2;
    };
    const double lhs = std::sin(w * dt / 2) / (c * dt / dx);
    double lo = 0, hi = 2.0 / dx;  // the operator grows monotonically up to k dx = 2
    for (int i = 0; i < 100; i++) {
        const double k = 0.5 * (lo + hi);
        (K(k) < lhs ? lo : hi) = k;
    }
    return w / (0.5 * (lo + hi));
}

// Rotation of the velocity at the shear-stress point (ix, iz) and divergence at the
// pressure point (ix, iz), with the kernel's own operators.
inline double curlAt(const KernelGrid &g, int ix, int iz)
{
    auto F = [&](const std::vector<float> &a, int x, int z) { return double(a[g.at(x, z)]); };
    const int o = g.mod.iorder;
    return stag(o, 0, [&](int k) { return F(g.vx, ix, iz + k); }) -
           stag(o, 0, [&](int k) { return F(g.vz, ix + k, iz); });
}

inline double divAt(const KernelGrid &g, int ix, int iz)
{
    auto F = [&](const std::vector<float> &a, int x, int z) { return double(a[g.at(x, z)]); };
    const int o = g.mod.iorder;
    return stag(o, 1, [&](int k) { return F(g.vx, ix + k, iz); }) +
           stag(o, 1, [&](int k) { return F(g.vz, ix, iz + k); });
}

// Root-sum-square of the rotation and of the divergence over the grid.
inline void curlDiv(const KernelGrid &g, double &curl, double &div)
{
    const ModelGrid &m = g.mod;
    curl = div = 0;
    for (int ix = m.ioTx + 3; ix < m.ieTx - 3; ix++)
        for (int iz = m.ioTz + 3; iz < m.ieTz - 3; iz++) curl += std::pow(curlAt(g, ix, iz), 2);
    for (int ix = m.ioPx + 3; ix < m.iePx - 3; ix++)
        for (int iz = m.ioPz + 3; iz < m.iePz - 3; iz++) div += std::pow(divAt(g, ix, iz), 2);
    curl = std::sqrt(curl);
    div = std::sqrt(div);
}

}  // namespace wave

#endif
