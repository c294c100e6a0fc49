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

// Per-column views of a zone's row-dependent tables. The zones are built so that
// every table walks its rows with a stride S of -1, 0 or +1: taper factors and
// z-damping run along the rows of a top (-1) or bottom (+1) zone, x-damping is
// constant down a column and its memory is contiguous. With S a compile-time
// constant the column loops below have unit-stride (or reversed) accesses only.
template <int S> struct ZDamp {
    const float *RA, *sigmu;  // indexed by S*iz
    float *mem;               // indexed by S*iz
    ZDamp(const Damping &d, int ix)
        : RA(d.RA ? d.RA + d.ko + d.kx * ix : nullptr), sigmu(d.sigmu ? d.sigmu + d.ko + d.kx * ix : nullptr),
          mem(d.mem ? d.mem + d.mo + d.mx * ix : nullptr)
    {
    }
    float operator()(float dt, int iz, float D) const
    {
        const float psi = mem[S * iz];
        const float t = RA[S * iz] * (D - dt * psi);
        mem[S * iz] = psi + sigmu[S * iz] * t;
        return t;
    }
};

struct XDamp {
    float RA, sigmu;
    float *mem;  // indexed by iz
    XDamp(const Damping &d, int ix)
        : RA(d.RA ? d.RA[d.ko + d.kx * ix] : 1.0f), sigmu(d.sigmu ? d.sigmu[d.ko + d.kx * ix] : 0.0f),
          mem(d.mem ? d.mem + d.mo + d.mx * ix : nullptr)
    {
    }
    float operator()(float dt, int iz, float D) const
    {
        const float psi = mem[iz];
        const float t = RA * (D - dt * psi);
        mem[iz] = psi + sigmu * t;
        return t;
    }
};

// The arithmetic of one zone point, shared by the fast and the checked path.
template <int OP, int S> struct Column {
    const ZoneFields &f;
    int ix;
    const float *factor;  // taper factors, indexed by S*iz
    XDamp dx;
    ZDamp<S> dz;
    Column(const ZoneFields &f_, const Zone &z, int ix_)
        : f(f_), ix(ix_), factor(z.tab ? z.tab + z.ko + z.kx * ix_ : nullptr),
          dx(OP == VX_PML_X || OP == P_STRIP_X || OP == P_CORNER_XZ || OP == P_CORNER_ZX ? z.d[0] : Damping{}, ix_),
          dz(OP == VZ_PML_Z || OP == P_STRIP_Z ? z.d[0] : OP == P_CORNER_XZ || OP == P_CORNER_ZX ? z.d[1]
                                                                                                 : Damping{},
             ix_)
    {
    }

    template <class G> inline void operator()(const G &g, int iz) const
    {
        const int i = idx(ix, iz, f.nzp);
        if (OP == VX_TAPER_AC) {
            const float v = f.vx[i] - f.bx[i] * dxBack(g, f.p, ix, iz);
            f.vx[i] = v * factor[S * iz];
        } else if (OP == VZ_TAPER_AC) {
            const float v = f.vz[i] - f.bz[i] * dzBack(g, f.p, ix, iz);
            f.vz[i] = v * factor[S * iz];
        } else if (OP == VX_TAPER_EL) {
            const float *xx = f.txx, *xz = f.txz;
            const float D = c1 * ((g(xx, ix, iz) - g(xx, ix - 1, iz)) + g(xz, ix, iz + 1) - g(xz, ix, iz)) +
                            c2 * ((g(xx, ix + 1, iz) - g(xx, ix - 2, iz)) + g(xz, ix, iz + 2) -
                                  g(xz, ix, iz - 1));
            const float v = f.vx[i] - f.bx[i] * D;
            f.vx[i] = v * factor[S * iz];
        } else if (OP == VZ_TAPER_EL) {
            const float *zz = f.p, *xz = f.txz;
            const float D = c1 * ((g(zz, ix, iz) - g(zz, ix, iz - 1)) + g(xz, ix + 1, iz) - g(xz, ix, iz)) +
                            c2 * ((g(zz, ix, iz + 1) - g(zz, ix, iz - 2)) + g(xz, ix + 2, iz) -
                                  g(xz, ix - 1, iz));
            const float v = f.vz[i] - f.bz[i] * D;
            f.vz[i] = v * factor[S * iz];
        } else if (OP == VX_PML_X) {
            f.vx[i] -= f.bx[i] * dx(f.dt, iz, dxBack(g, f.p, ix, iz));
        } else if (OP == VZ_PML_Z) {
            f.vz[i] -= f.bz[i] * dz(f.dt, iz, dzBack(g, f.p, ix, iz));
        } else if (OP == VX_PLAIN) {
            f.vx[i] -= f.bx[i] * dxBack(g, f.p, ix, iz);
        } else if (OP == VZ_PLAIN) {
            f.vz[i] -= f.bz[i] * dzBack(g, f.p, ix, iz);
        } else if (OP == P_STRIP_X) {
            const float dzv = dzFwd(g, f.vz, ix, iz);
            const float t = dx(f.dt, iz, dxFwd(g, f.vx, ix, iz));
            f.p[i] -= f.mp[i] * (dzv + t);
        } else if (OP == P_STRIP_Z) {
            const float dxv = dxFwd(g, f.vx, ix, iz);
            const float t = dz(f.dt, iz, dzFwd(g, f.vz, ix, iz));
            f.p[i] -= f.mp[i] * (dxv + t);
        } else if (OP == P_CORNER_XZ) {
            const float tx = dx(f.dt, iz, dxFwd(g, f.vx, ix, iz));
            f.p[i] -= f.mp[i] * tx;
            const float tz = dz(f.dt, iz, dzFwd(g, f.vz, ix, iz));
            f.p[i] -= f.mp[i] * tz;
        } else if (OP == P_CORNER_ZX) {
            const float tz = dz(f.dt, iz, dzFwd(g, f.vz, ix, iz));
            f.p[i] -= f.mp[i] * tz;
            const float tx = dx(f.dt, iz, dxFwd(g, f.vx, ix, iz));
            f.p[i] -= f.mp[i] * tx;
        }
    }
};

// Points [la, lb) of the zone, counted column by column. Every stencil reaches at
// most two cells in each direction, so rows two cells inside the grid take the
// fast path. One call covers a thread's whole share of a zone, so the short
// columns of a top or bottom strip cost no dispatch each.
template <int OP, int S> void block(const ZoneFields &f, const Zone &z, long la, long lb)
{
    const long rows = z.z1 - z.z0;
    const Safe safe{f.nzp, f.nxp};
    const Fast fast{f.nzp};
    for (long q = la; q < lb;) {
        const int ix = z.x0 + int(q / rows);
        const int za = z.z0 + int(q % rows);
        const int zb = z.z0 + int(std::min<long>(rows, q % rows + (lb - q)));
        q += zb - za;
        const Column<OP, S> col(f, z, ix);
        if (ix < 2 || ix + 2 >= f.nxp) {
            for (int iz = za; iz < zb; iz++) col(safe, iz);
            continue;
        }
        const int fa = std::min(std::max(za, 2), zb);
        const int fb = std::max(std::min(zb, f.nzp - 2), fa);
        for (int iz = za; iz < fa; iz++) col(safe, iz);
#pragma omp simd
        for (int iz = fa; iz < fb; iz++) col(fast, iz);
        for (int iz = fb; iz < zb; iz++) col(safe, iz);
    }
}

// Row stride of the zone's row-dependent table: taper factors or z-damping.
int rowStride(const Zone &z)
{
    switch (z.op) {
    case VX_TAPER_AC:
    case VZ_TAPER_AC:
    case VX_TAPER_EL:
    case VZ_TAPER_EL: return z.kz;
    case VZ_PML_Z:
    case P_STRIP_Z: return z.d[0].kz;
    case P_CORNER_XZ:
    case P_CORNER_ZX: return z.d[1].kz;
    default: return 0;
    }
}

template <int OP> void bySign(const ZoneFields &f, const Zone &z, long la, long lb)
{
    const int s = rowStride(z);
    if (s < 0)
        block<OP, -1>(f, z, la, lb);
    else if (s > 0)
        block<OP, 1>(f, z, la, lb);
    else
        block<OP, 0>(f, z, la, lb);
}

void dispatch(const ZoneFields &f, const Zone &z, long la, long lb)
{
    switch (z.op) {
    case VX_TAPER_AC: bySign<VX_TAPER_AC>(f, z, la, lb); break;
    case VZ_TAPER_AC: bySign<VZ_TAPER_AC>(f, z, la, lb); break;
    case VX_TAPER_EL: bySign<VX_TAPER_EL>(f, z, la, lb); break;
    case VZ_TAPER_EL: bySign<VZ_TAPER_EL>(f, z, la, lb); break;
    case VX_PML_X: bySign<VX_PML_X>(f, z, la, lb); break;
    case VZ_PML_Z: bySign<VZ_PML_Z>(f, z, la, lb); break;
    case VX_PLAIN: bySign<VX_PLAIN>(f, z, la, lb); break;
    case VZ_PLAIN: bySign<VZ_PLAIN>(f, z, la, lb); break;
    case P_STRIP_X: bySign<P_STRIP_X>(f, z, la, lb); break;
    case P_STRIP_Z: bySign<P_STRIP_Z>(f, z, la, lb); break;
    case P_CORNER_XZ: bySign<P_CORNER_XZ>(f, z, la, lb); break;
    case P_CORNER_ZX: bySign<P_CORNER_ZX>(f, z, la, lb); break;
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
        const long count = long(z.z1 - z.z0) * (z.x1 - z.x0);
        const long la = std::max(a - off, 0L), lb = std::min(b - off, count);
        if (la < lb) dispatch(f, z, la, lb);
        off += count;
    }
}

}  // namespace edges
