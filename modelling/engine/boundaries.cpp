// Absorbing-zone engine shared by boundariesP and boundariesV.
//
// Staggered cell (z down, x right); p, tzz and txx sit on the integer point:
//
//        txz(ix,iz) ---- vz(ix,iz)
//            |               |
//        vx(ix,iz) ----- p(ix,iz)
//
// vx is half a cell before p in x, vz half a cell before it in z, txz half a cell
// before it in both.
//
// A zone point's update reads neighbours up to two cells away. Next to the top
// and left edges of a grid padded for order 2 (one ghost layer) some of those
// neighbours lie outside the arrays; there they count as zero, which is what a
// ghost cell of the driver's zero-filled arrays would hold. Points whose stencil
// stays inside the grid take a fast path with the same arithmetic, so which path
// a point takes never changes its value.
#include "boundaries_internal.h"

#include <omp.h>

#include <algorithm>

namespace edges {

void threadBlock(int a, int b, int &lo, int &hi)
{
    const long n = b > a ? long(b) - a : 0;
    const long t = omp_get_thread_num(), nt = omp_get_num_threads();
    lo = a + int(n * t / nt);
    hi = a + int(n * (t + 1) / nt);
}

void ZoneList::add(const Zone &zone, int nzp, int nxp)
{
    Zone c = zone;
    c.x0 = std::max(c.x0, 0);
    c.z0 = std::max(c.z0, 0);
    c.x1 = std::min(c.x1, nxp);
    c.z1 = std::min(c.z1, nzp);
    if (c.x0 >= c.x1 || c.z0 >= c.z1 || n >= kMaxZones) return;
    z[n++] = c;
}

long ZoneList::points() const
{
    long s = 0;
    for (int i = 0; i < n; i++) s += long(z[i].x1 - z[i].x0) * (z[i].z1 - z[i].z0);
    return s;
}

namespace {

struct Fast {
    int nzp;
    float operator()(const float *f, int ix, int iz) const { return f[idx(ix, iz, nzp)]; }
};

struct Safe {
    int nzp, nxp;
    float operator()(const float *f, int ix, int iz) const
    {
        if (ix < 0 || ix >= nxp || iz < 0 || iz >= nzp) return 0.0f;
        return f[idx(ix, iz, nzp)];
    }
};

// Fourth-order differences, formed exactly as the interior kernels form them.
template <class G> inline float dxBack(const G &g, const float *f, int ix, int iz)
{
    return c1 * (g(f, ix, iz) - g(f, ix - 1, iz)) + c2 * (g(f, ix + 1, iz) - g(f, ix - 2, iz));
}
template <class G> inline float dzBack(const G &g, const float *f, int ix, int iz)
{
    return c1 * (g(f, ix, iz) - g(f, ix, iz - 1)) + c2 * (g(f, ix, iz + 1) - g(f, ix, iz - 2));
}
template <class G> inline float dxFwd(const G &g, const float *f, int ix, int iz)
{
    return c1 * (g(f, ix + 1, iz) - g(f, ix, iz)) + c2 * (g(f, ix + 2, iz) - g(f, ix - 1, iz));
}
template <class G> inline float dzFwd(const G &g, const float *f, int ix, int iz)
{
    return c1 * (g(f, ix, iz + 1) - g(f, ix, iz)) + c2 * (g(f, ix, iz + 2) - g(f, ix, iz - 1));
}

// Damped derivative: t = RA*(D - dt*psi), psi += sigmu*t.
inline float damp(const Damping &d, float dt, int ix, int iz, float D)
{
    const int k = d.ko + d.kx * ix + d.kz * iz;
    float &psi = d.mem[d.mo + d.mx * ix + d.mz * iz];
    const float t = d.RA[k] * (D - dt * psi);
    psi = psi + d.sigmu[k] * t;
    return t;
}

template <int OP, class G>
inline void point(const ZoneFields &f, const Zone &z, const G &g, int ix, int iz)
{
    const int i = idx(ix, iz, f.nzp);
    if (OP == VX_TAPER_AC) {
        const float v = f.vx[i] - f.bx[i] * dxBack(g, f.p, ix, iz);
        f.vx[i] = v * z.tab[z.ko + z.kx * ix + z.kz * iz];
    } else if (OP == VZ_TAPER_AC) {
        const float v = f.vz[i] - f.bz[i] * dzBack(g, f.p, ix, iz);
        f.vz[i] = v * z.tab[z.ko + z.kx * ix + z.kz * iz];
    } else if (OP == VX_TAPER_EL) {
        const float *xx = f.txx, *xz = f.txz;
        const float D = c1 * ((g(xx, ix, iz) - g(xx, ix - 1, iz)) + g(xz, ix, iz + 1) - g(xz, ix, iz)) +
                        c2 * ((g(xx, ix + 1, iz) - g(xx, ix - 2, iz)) + g(xz, ix, iz + 2) -
                              g(xz, ix, iz - 1));
        const float v = f.vx[i] - f.bx[i] * D;
        f.vx[i] = v * z.tab[z.ko + z.kx * ix + z.kz * iz];
    } else if (OP == VZ_TAPER_EL) {
        const float *zz = f.p, *xz = f.txz;
        const float D = c1 * ((g(zz, ix, iz) - g(zz, ix, iz - 1)) + g(xz, ix + 1, iz) - g(xz, ix, iz)) +
                        c2 * ((g(zz, ix, iz + 1) - g(zz, ix, iz - 2)) + g(xz, ix + 2, iz) -
                              g(xz, ix - 1, iz));
        const float v = f.vz[i] - f.bz[i] * D;
        f.vz[i] = v * z.tab[z.ko + z.kx * ix + z.kz * iz];
    } else if (OP == VX_PML_X) {
        f.vx[i] -= f.bx[i] * damp(z.d[0], f.dt, ix, iz, dxBack(g, f.p, ix, iz));
    } else if (OP == VZ_PML_Z) {
        f.vz[i] -= f.bz[i] * damp(z.d[0], f.dt, ix, iz, dzBack(g, f.p, ix, iz));
    } else if (OP == VX_PLAIN) {
        f.vx[i] -= f.bx[i] * dxBack(g, f.p, ix, iz);
    } else if (OP == VZ_PLAIN) {
        f.vz[i] -= f.bz[i] * dzBack(g, f.p, ix, iz);
    } else if (OP == P_STRIP_X) {
        const float dzv = dzFwd(g, f.vz, ix, iz);
        const float t = damp(z.d[0], f.dt, ix, iz, dxFwd(g, f.vx, ix, iz));
        f.p[i] -= f.mp[i] * (dzv + t);
    } else if (OP == P_STRIP_Z) {
        const float dxv = dxFwd(g, f.vx, ix, iz);
        const float t = damp(z.d[0], f.dt, ix, iz, dzFwd(g, f.vz, ix, iz));
        f.p[i] -= f.mp[i] * (dxv + t);
    } else if (OP == P_CORNER_XZ) {
        const float tx = damp(z.d[0], f.dt, ix, iz, dxFwd(g, f.vx, ix, iz));
        f.p[i] -= f.mp[i] * tx;
        const float tz = damp(z.d[1], f.dt, ix, iz, dzFwd(g, f.vz, ix, iz));
        f.p[i] -= f.mp[i] * tz;
    } else if (OP == P_CORNER_ZX) {
        const float tz = damp(z.d[1], f.dt, ix, iz, dzFwd(g, f.vz, ix, iz));
        f.p[i] -= f.mp[i] * tz;
        const float tx = damp(z.d[0], f.dt, ix, iz, dxFwd(g, f.vx, ix, iz));
        f.p[i] -= f.mp[i] * tx;
    }
}

// Rows [za, zb) of column ix. Every stencil reaches at most two cells in each
// direction, so rows two cells inside the grid take the fast path.
template <int OP> void segment(const ZoneFields &f, const Zone &z, int ix, int za, int zb)
{
    const Safe safe{f.nzp, f.nxp};
    if (ix < 2 || ix + 2 >= f.nxp) {
        for (int iz = za; iz < zb; iz++) point<OP>(f, z, safe, ix, iz);
        return;
    }
    const int fa = std::min(std::max(za, 2), zb);
    const int fb = std::max(std::min(zb, f.nzp - 2), fa);
    for (int iz = za; iz < fa; iz++) point<OP>(f, z, safe, ix, iz);
    const Fast fast{f.nzp};
#pragma omp simd
    for (int iz = fa; iz < fb; iz++) point<OP>(f, z, fast, ix, iz);
    for (int iz = fb; iz < zb; iz++) point<OP>(f, z, safe, ix, iz);
}

void dispatch(const ZoneFields &f, const Zone &z, int ix, int za, int zb)
{
    switch (z.op) {
    case VX_TAPER_AC: segment<VX_TAPER_AC>(f, z, ix, za, zb); break;
    case VZ_TAPER_AC: segment<VZ_TAPER_AC>(f, z, ix, za, zb); break;
    case VX_TAPER_EL: segment<VX_TAPER_EL>(f, z, ix, za, zb); break;
    case VZ_TAPER_EL: segment<VZ_TAPER_EL>(f, z, ix, za, zb); break;
    case VX_PML_X: segment<VX_PML_X>(f, z, ix, za, zb); break;
    case VZ_PML_Z: segment<VZ_PML_Z>(f, z, ix, za, zb); break;
    case VX_PLAIN: segment<VX_PLAIN>(f, z, ix, za, zb); break;
    case VZ_PLAIN: segment<VZ_PLAIN>(f, z, ix, za, zb); break;
    case P_STRIP_X: segment<P_STRIP_X>(f, z, ix, za, zb); break;
    case P_STRIP_Z: segment<P_STRIP_Z>(f, z, ix, za, zb); break;
    case P_CORNER_XZ: segment<P_CORNER_XZ>(f, z, ix, za, zb); break;
    case P_CORNER_ZX: segment<P_CORNER_ZX>(f, z, ix, za, zb); break;
    default: break;
    }
}

}  // namespace

void runZones(const ZoneFields &f, const ZoneList &list)
{
    const long total = list.points();
    if (total == 0) return;
    const long t = omp_get_thread_num(), nt = omp_get_num_threads();
    const long a = total * t / nt, b = total * (t + 1) / nt;
    long off = 0;
    for (int i = 0; i < list.n && off < b; i++) {
        const Zone &z = list.z[i];
        const long rows = z.z1 - z.z0;
        const long count = rows * (z.x1 - z.x0);
        const long la = std::max(a - off, 0L), lb = std::min(b - off, count);
        for (long q = la; q < lb;) {
            const int col = int(q / rows);
            const int r0 = int(q % rows);
            const int r1 = int(std::min<long>(rows, r0 + (lb - q)));
            dispatch(f, z, z.x0 + col, z.z0 + r0, z.z0 + r1);
            q += r1 - r0;
        }
        off += count;
    }
}

}  // namespace edges
