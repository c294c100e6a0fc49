// The arithmetic of one absorbing-zone point, shared by the zone engine
// (boundaries.cpp) and the acoustic step, which does the top and bottom PML strips
// inside its own column loop: both then perform the same operations on every point.
// Everything here is inlined into each instruction-set form of its caller, so the
// column loops stay vector loops.
#ifndef TREMORA_ENGINE_ZONE_COLUMN_H
#define TREMORA_ENGINE_ZONE_COLUMN_H

#include "boundaries_internal.h"

namespace edges {

#define ZONE_AI inline __attribute__((always_inline))

struct Fast {
    int nzp;
    ZONE_AI float operator()(const float *f, int ix, int iz) const { return f[idx(ix, iz, nzp)]; }
};

struct Safe {
    int nzp, nxp;
    ZONE_AI float operator()(const float *f, int ix, int iz) const
    {
        if (ix < 0 || ix >= nxp || iz < 0 || iz >= nzp) return 0.0f;
        return f[idx(ix, iz, nzp)];
    }
};

// Fourth-order differences, formed exactly as the interior kernels form them.
template <class G> ZONE_AI float dxBack(const G &g, const float *f, int ix, int iz)
{
    return c1 * (g(f, ix, iz) - g(f, ix - 1, iz)) + c2 * (g(f, ix + 1, iz) - g(f, ix - 2, iz));
}
template <class G> ZONE_AI float dzBack(const G &g, const float *f, int ix, int iz)
{
    return c1 * (g(f, ix, iz) - g(f, ix, iz - 1)) + c2 * (g(f, ix, iz + 1) - g(f, ix, iz - 2));
}
template <class G> ZONE_AI float dxFwd(const G &g, const float *f, int ix, int iz)
{
    return c1 * (g(f, ix + 1, iz) - g(f, ix, iz)) + c2 * (g(f, ix + 2, iz) - g(f, ix - 1, iz));
}
template <class G> ZONE_AI float dzFwd(const G &g, const float *f, int ix, int iz)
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
    ZONE_AI float operator()(float dt, int iz, float D) const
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
    ZONE_AI float operator()(float dt, int iz, float D) const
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

    template <class G> ZONE_AI void operator()(const G &g, int iz) const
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

// The rows [za, zb) of column ix of zone z whose stencils all lie inside the grid.
template <int OP, int S> ZONE_AI void fastColumn(const ZoneFields &f, const Zone &z, int ix, int za, int zb)
{
    const Column<OP, S> col(f, z, ix);
    const Fast fast{f.nzp};
#pragma omp simd
    for (int iz = za; iz < zb; iz++) col(fast, iz);
}

#undef ZONE_AI

}  // namespace edges

#endif
