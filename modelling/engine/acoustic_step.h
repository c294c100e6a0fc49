// One acoustic time step of order 2, 4 or 6, shared by acoustic2/4/6.cpp.
//
// Staggered cell around the integer point (ix, iz), z down:
//
//        vz(ix,iz)
//           |
//   vx(ix,iz) -- p(ix,iz) -- vx(ix+1,iz)
//           |
//        vz(ix,iz+1)
//
// vx sits half a cell before p in x, vz half a cell before it in z. The
// coefficient arrays already carry dt/dx, so no spacing appears below.
//
// Every thread of the step's parallel team enters here. Loops share columns in
// blocks: the pressure stage then reads mostly the velocity columns the same
// thread has just written, still in its cache, and each point sees the same
// operations in the same order whatever the team size, which keeps the result
// bit-identical for any thread count. Without absorbing zones the blocks are
// equal and static; with them each thread also does the zone points of its own
// columns in the same pass, on blocks weighed by the work they carry, and the
// top and bottom PML strips of a column right next to its interior rows.
#ifndef TREMORA_ACOUSTIC_STEP_H
#define TREMORA_ACOUSTIC_STEP_H

#include <algorithm>
#include "boundaries.h"
#include "boundaries_internal.h"
#include "stencil_coef.h"
#include "zone_column.h"
#include "engine.h"
#include "step_barrier.h"

namespace acoustic_detail {

// The step is built for two instruction sets (acoustic4.cpp); everything it calls
// in here is inlined into each form, so none falls back to the baseline one.
#define AI inline __attribute__((always_inline))

// Columns per chunk of a pass with zones: the engine's wide zones above and below
// the interior rows are done chunk by chunk next to the chunk's interior columns.
constexpr int kChunkColumns = 16;

using stencil::Coef;

// vx and vz of one column: both read only p and write different arrays, so
// fusing them needs no barrier and streams p once instead of twice.
template <int ORDER>
AI void velocityColumn(const ModelGrid &mod, float *__restrict__ vx, float *__restrict__ vz,
                       const float *__restrict__ p, const float *__restrict__ buoyVx,
                       const float *__restrict__ buoyVz, int ix, int vxRow0, int vxRow1)
{
    constexpr float c1 = Coef<ORDER>::c1, c2 = Coef<ORDER>::c2, c3 = Coef<ORDER>::c3;
    const int n1 = mod.paddedNz;
    if (ix >= mod.ioXx && ix < mod.ieXx) {
        float *__restrict__ v = vx + (size_t)ix * n1;
        const float *__restrict__ b = buoyVx + (size_t)ix * n1;
        const float *__restrict__ pm1 = p + (size_t)(ix - 1) * n1;
        const float *__restrict__ p0 = p + (size_t)ix * n1;
#pragma omp simd
        for (int iz = vxRow0; iz < vxRow1; iz++) {
            float d;
            if (ORDER == 2) {
                d = p0[iz] - pm1[iz];
            } else if (ORDER == 4) {
                d = c1 * (p0[iz] - pm1[iz]) + c2 * (p0[iz + n1] - pm1[iz - n1]);
            } else {
                d = c1 * (p0[iz] - pm1[iz]) + c2 * (p0[iz + n1] - pm1[iz - n1]) +
                    c3 * (p0[iz + 2 * n1] - pm1[iz - 2 * n1]);
            }
            v[iz] -= b[iz] * d;
        }
    }
    if (ix >= mod.ioZx && ix < mod.ieZx) {
        float *__restrict__ v = vz + (size_t)ix * n1;
        const float *__restrict__ b = buoyVz + (size_t)ix * n1;
        const float *__restrict__ pc = p + (size_t)ix * n1;
#pragma omp simd
        for (int iz = mod.ioZz; iz < mod.ieZz; iz++) {
            float d;
            if (ORDER == 2) {
                d = pc[iz] - pc[iz - 1];
            } else if (ORDER == 4) {
                d = c1 * (pc[iz] - pc[iz - 1]) + c2 * (pc[iz + 1] - pc[iz - 2]);
            } else {
                d = c1 * (pc[iz] - pc[iz - 1]) + c2 * (pc[iz + 1] - pc[iz - 2]) +
                    c3 * (pc[iz + 2] - pc[iz - 3]);
            }
            v[iz] -= b[iz] * d;
        }
    }
}

// The interior velocities, shared by columns in equal static blocks.
template <int ORDER>
inline void velocityStage(const ModelGrid &mod, float *vx, float *vz, const float *p, const float *buoyVx,
                          const float *buoyVz)
{
    const int x0 = std::min(mod.ioXx, mod.ioZx), x1 = std::max(mod.ieXx, mod.ieZx);
    for (int ix = crewLo(x0, x1), ixEnd = crewHi(x0, x1); ix < ixEnd; ix++)
        velocityColumn<ORDER>(mod, vx, vz, p, buoyVx, buoyVz, ix, mod.ioXz, mod.ieXz);
}

// Top and bottom PML strip columns done inline, right before and after the same
// column's interior rows: the few lines of a short strip column then arrive in
// the one stream of the whole column instead of as a cache miss each, and no
// zone call is paid per column. The arithmetic is the zone engine's own
// (zone_column.h); only zones whose stencil stays inside the grid are taken, the
// others stay with the engine.
inline bool inlineStrip(const edges::Zone &z, int nzp, int nxp)
{
    // Columns and rows each op's stencil reaches beyond the zone.
    int xb, xa, zb, za;
    if (z.op == edges::VX_PLAIN)
        xb = 2, xa = 1, zb = 0, za = 0;
    else if (z.op == edges::VZ_PML_Z)
        xb = 0, xa = 0, zb = 2, za = 1;
    else if (z.op == edges::P_STRIP_Z)
        xb = 1, xa = 2, zb = 1, za = 2;
    else
        return false;
    if (z.x0 < xb || z.x1 + xa > nxp || z.z0 < zb || z.z1 + za > nzp) return false;
    if (z.op == edges::VX_PLAIN) return true;
    const edges::Damping &d = z.d[0];
    return d.kx == 0 && d.kz == d.mz && (d.kz == 1 || d.kz == -1);
}

// Marks the inline strips of `list`, which the column blocks then weigh as such.
inline void markInlineStrips(edges::ZoneList &list, int nzp, int nxp)
{
    for (int i = 0; i < list.n; i++) list.z[i].inlined = inlineStrip(list.z[i], nzp, nxp);
}

// Moves the marked strips out of `from` into `to`.
inline void takeInlineStrips(edges::ZoneList &from, edges::ZoneList &to)
{
    int k = 0;
    to.n = 0;
    for (int i = 0; i < from.n; i++) {
        if (from.z[i].inlined)
            to.z[to.n++] = from.z[i];
        else
            from.z[k++] = from.z[i];
    }
    from.n = k;
}

// Moves the undamped vx strip that lies right above (or below) the interior vx
// rows, within the interior vx columns, out of `list` into `z`.
inline void takePlainVx(edges::ZoneList &list, edges::Zone &z, const ModelGrid &mod, bool above)
{
    for (int i = 0; i < list.n; i++) {
        const edges::Zone &c = list.z[i];
        if (c.op != edges::VX_PLAIN || c.x0 < mod.ioXx || c.x1 > mod.ieXx) continue;
        if (above ? c.z1 != mod.ioXz : c.z0 != mod.ieXz) continue;
        z = c;
        list.z[i] = list.z[--list.n];
        return;
    }
}

// The inline strips of `list` that cover column ix.
AI void inlineStrips(const edges::ZoneFields &f, const edges::ZoneList &list, int ix)
{
    for (int i = 0; i < list.n; i++) {
        const edges::Zone &z = list.z[i];
        if (ix < z.x0 || ix >= z.x1) continue;
        const bool down = z.d[0].kz > 0;
        if (z.op == edges::VX_PLAIN)
            edges::fastColumn<edges::VX_PLAIN, 0>(f, z, ix, z.z0, z.z1);
        else if (z.op == edges::VZ_PML_Z)
            down ? edges::fastColumn<edges::VZ_PML_Z, 1>(f, z, ix, z.z0, z.z1)
                 : edges::fastColumn<edges::VZ_PML_Z, -1>(f, z, ix, z.z0, z.z1);
        else
            down ? edges::fastColumn<edges::P_STRIP_Z, 1>(f, z, ix, z.z0, z.z1)
                 : edges::fastColumn<edges::P_STRIP_Z, -1>(f, z, ix, z.z0, z.z1);
    }
}

// One pass over the thread's block of columns [lo, hi), chunk by chunk: the
// engine's wide zones above and below the interior rows beside the chunk's
// columns, and in each column the inline strips around its interior rows.
template <class Interior>
AI void chunkedPass(const edges::ZoneFields &f, const edges::ZoneSplit &s, const edges::ZoneList &ia,
                    const edges::ZoneList &ib, int lo, int hi, const Interior &interior)
{
    for (int c = lo; c < hi; c += kChunkColumns) {
        const int e = std::min(c + kChunkColumns, hi);
        edges::runZoneColumns(f, s.above, c, e);
        for (int ix = c; ix < e; ix++) {
            inlineStrips(f, ia, ix);
            interior(ix);
            inlineStrips(f, ib, ix);
        }
        edges::runZoneColumns(f, s.below, c, e);
    }
    edges::runZoneColumns(f, s.rest, lo, hi);
}

// The interior velocities and the velocity-stage absorbing zones in one pass:
// each thread takes every velocity point of its own block of columns, the side
// strips included, so no column's lines move to another core before the
// pressure stage reads them. The zones read only p and their own velocities, so
// they may run beside the interior loop.
template <int ORDER>
AI void velocityStageWithZones(const ModelGrid &mod, const edges::ZoneList &zones, float *vx, float *vz,
                               float *p, float *buoyVx, float *buoyVz)
{
    edges::ZoneList marked = zones;
    markInlineStrips(marked, mod.paddedNz, mod.paddedNx);
    int lo, hi;
    edges::velocityColumns(mod, marked, lo, hi);
    const int x0 = std::min(mod.ioXx, mod.ioZx), x1 = std::max(mod.ieXx, mod.ieZx);
    const edges::ZoneFields f{vx, vz, p, nullptr, nullptr, buoyVx, buoyVz, nullptr,
                              mod.paddedNz, mod.paddedNx, mod.dt};
    edges::ZoneSplit s;
    edges::splitZones(marked, (std::min(mod.ioXz, mod.ioZz) + std::max(mod.ieXz, mod.ieZz)) / 2, s);
    edges::ZoneList ia, ib;
    takeInlineStrips(s.above, ia);
    takeInlineStrips(s.below, ib);
    // Order 4 forms the undamped vx of a top or bottom PML strip exactly as its
    // interior loop does: there the strip rows just lengthen that loop.
    edges::Zone top{}, bottom{};
    top.x0 = top.x1 = bottom.x0 = bottom.x1 = 0;
    if (ORDER == 4) {
        takePlainVx(ia, top, mod, true);
        takePlainVx(ib, bottom, mod, false);
    }
    chunkedPass(f, s, ia, ib, lo, hi, [&](int ix) __attribute__((always_inline)) {
        if (ix >= x0 && ix < x1) {
            const int r0 = ix >= top.x0 && ix < top.x1 ? top.z0 : mod.ioXz;
            const int r1 = ix >= bottom.x0 && ix < bottom.x1 ? bottom.z1 : mod.ieXz;
            velocityColumn<ORDER>(mod, vx, vz, p, buoyVx, buoyVz, ix, r0, r1);
        }
    });
}

// Pressure of one column from the divergence of the new velocities, rows [zb, ze).
template <int ORDER>
AI void pressureColumn(const ModelGrid &mod, float *__restrict__ p, const float *__restrict__ vx,
                       const float *__restrict__ vz, const float *__restrict__ modP, int ix, int zb, int ze)
{
    constexpr float c1 = Coef<ORDER>::c1, c2 = Coef<ORDER>::c2, c3 = Coef<ORDER>::c3;
    const int n1 = mod.paddedNz;
    float *__restrict__ pc = p + (size_t)ix * n1;
    const float *__restrict__ m = modP + (size_t)ix * n1;
    const float *__restrict__ vxc = vx + (size_t)ix * n1;
    const float *__restrict__ vzc = vz + (size_t)ix * n1;
#pragma omp simd
    for (int iz = zb; iz < ze; iz++) {
        float div;
        if (ORDER == 2) {
            div = (vxc[iz + n1] - vxc[iz]) + (vzc[iz + 1] - vzc[iz]);
        } else if (ORDER == 4) {
            div = c1 * ((vxc[iz + n1] - vxc[iz]) + (vzc[iz + 1] - vzc[iz])) +
                  c2 * ((vxc[iz + 2 * n1] - vxc[iz - n1]) + (vzc[iz + 2] - vzc[iz - 1]));
        } else {
            div = c1 * ((vxc[iz + n1] - vxc[iz]) + (vzc[iz + 1] - vzc[iz])) +
                  c2 * ((vxc[iz + 2 * n1] - vxc[iz - n1]) + (vzc[iz + 2] - vzc[iz - 1])) +
                  c3 * ((vxc[iz + 3 * n1] - vxc[iz - 2 * n1]) + (vzc[iz + 3] - vzc[iz - 2]));
        }
        pc[iz] -= m[iz] * div;
    }
}

// Pressure from the divergence of the new velocities. On PML edges the outer
// npml lines are left to boundariesV, which owns the split-field update there.
template <int ORDER>
inline void pressureStage(const ModelGrid &mod, const BoundaryConditions &bnd, float *p, const float *vx,
                          const float *vz, const float *modP)
{
    const edges::Rect in = edges::pressureInterior(mod, bnd);
    for (int ix = crewLo(in.x0, in.x1), ixEnd = crewHi(in.x0, in.x1); ix < ixEnd; ix++)
        pressureColumn<ORDER>(mod, p, vx, vz, modP, ix, in.z0, in.z1);
    stepBarrier();
}

// The interior pressure and the PML strips in one pass, each thread taking every
// pressure point of its own weighed block of columns (see
// velocityStageWithZones). No barrier.
template <int ORDER>
AI void pressureStageWithZones(const ModelGrid &mod, const edges::ZoneList &zones, const edges::Rect &in,
                               float *p, float *vx, float *vz, float *modP)
{
    edges::ZoneList marked = zones;
    markInlineStrips(marked, mod.paddedNz, mod.paddedNx);
    int lo, hi;
    edges::weighedColumns(mod, &in, 1, marked, lo, hi);
    const edges::ZoneFields f{vx, vz, p, nullptr, nullptr, nullptr, nullptr, modP,
                              mod.paddedNz, mod.paddedNx, mod.dt};
    edges::ZoneSplit s;
    edges::splitZones(marked, (in.z0 + in.z1) / 2, s);
    edges::ZoneList ia, ib;
    takeInlineStrips(s.above, ia);
    takeInlineStrips(s.below, ib);
    chunkedPass(f, s, ia, ib, lo, hi, [&](int ix) __attribute__((always_inline)) {
        if (ix >= in.x0 && ix < in.x1) pressureColumn<ORDER>(mod, p, vx, vz, modP, ix, in.z0, in.z1);
    });
}

// The whole step. Order 4 runs its edge conditions on the velocities before the
// force sources, orders 2 and 6 after them.
template <int ORDER>
__attribute__((always_inline)) inline int acousticStep(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd,
                        int itime, int ixsrc, int izsrc, float **src_nwav, float *vx, float *vz,
                        float *p, float *buoyVx, float *buoyVz, float *modP, int verbose)
{
    // particle velocities from the pressure gradient; the absorbing zones join
    // this pass unless a velocity source must come between them and the interior
    edges::ZoneList zones;
    const bool early = edges::velocityZonesEarly(mod, bnd, itime, ORDER == 4 || src.type < 6, zones);
    if (early)
        velocityStageWithZones<ORDER>(mod, zones, vx, vz, p, buoyVx, buoyVz);
    else
        velocityStage<ORDER>(mod, vx, vz, p, buoyVx, buoyVz);
    stepBarrier();

    // velocity-side sources and the edge conditions on the velocities
    if (early) {
        edges::boundariesPAfterZones(mod, bnd, vx, vz, itime);
        if (src.type > 5)
            applySource(mod, src, wav, bnd, itime, ixsrc, izsrc, vx, vz, p, nullptr, nullptr, buoyVx,
                        buoyVz, modP, src_nwav, verbose);
    } else if (ORDER == 4) {
        boundariesP(mod, bnd, vx, vz, p, nullptr, nullptr, buoyVx, buoyVz, modP, nullptr, nullptr,
                    itime, verbose);
        if (src.type > 5)
            applySource(mod, src, wav, bnd, itime, ixsrc, izsrc, vx, vz, p, nullptr, nullptr, buoyVx,
                        buoyVz, modP, src_nwav, verbose);
    } else {
        if (src.type > 5)
            applySource(mod, src, wav, bnd, itime, ixsrc, izsrc, vx, vz, p, nullptr, nullptr, buoyVx,
                        buoyVz, modP, src_nwav, verbose);
        boundariesP(mod, bnd, vx, vz, p, nullptr, nullptr, buoyVx, buoyVz, modP, nullptr, nullptr,
                    itime, verbose);
    }

    // pressure from the velocity divergence (ends with a barrier); the PML strips
    // join this pass when no source value can meet them
    edges::Rect in;
    const bool pEarly = edges::pressureZonesEarly(mod, bnd, src, ixsrc, izsrc, itime, zones, in);
    if (pEarly) {
        pressureStageWithZones<ORDER>(mod, zones, in, p, vx, vz, modP);
        stepBarrier();
    } else {
        pressureStage<ORDER>(mod, bnd, p, vx, vz, modP);
    }

    // pressure-side sources
    if (src.type < 6)
        applySource(mod, src, wav, bnd, itime, ixsrc, izsrc, vx, vz, p, nullptr, nullptr, buoyVx,
                    buoyVz, modP, src_nwav, verbose);

    // edge conditions on the pressure, keeping sources that sit on a free edge
    storeSourceOnSurface(mod, src, bnd, ixsrc, izsrc, vx, vz, p, nullptr, nullptr, verbose);
    if (pEarly)
        edges::boundariesVAfterZones(mod, bnd, p, itime);
    else
        boundariesV(mod, bnd, vx, vz, p, nullptr, nullptr, buoyVx, buoyVz, modP, nullptr, nullptr, itime,
                    verbose);
    reStoreSourceOnSurface(mod, src, bnd, ixsrc, izsrc, vx, vz, p, nullptr, nullptr, verbose);
    return 0;
}

}  // namespace acoustic_detail

#undef AI

#endif
