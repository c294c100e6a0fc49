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
// columns in the same pass, on blocks weighed by the work they carry.
#ifndef TREMORA_ACOUSTIC_STEP_H
#define TREMORA_ACOUSTIC_STEP_H

#include <algorithm>
#include "boundaries.h"
#include "boundaries_internal.h"
#include "engine.h"

namespace acoustic_detail {

template <int ORDER> struct Coef;
template <> struct Coef<2> { static constexpr float c1 = 1.0f, c2 = 0.0f, c3 = 0.0f; };
template <> struct Coef<4> { static constexpr float c1 = 9.0f / 8.0f, c2 = -1.0f / 24.0f, c3 = 0.0f; };
template <> struct Coef<6> {
    static constexpr float c1 = 75.0f / 64.0f, c2 = -25.0f / 384.0f, c3 = 3.0f / 640.0f;
};

// vx and vz of one column: both read only p and write different arrays, so
// fusing them needs no barrier and streams p once instead of twice.
template <int ORDER>
inline void velocityColumn(const ModelGrid &mod, float *__restrict__ vx, float *__restrict__ vz,
                           const float *__restrict__ p, const float *__restrict__ buoyVx,
                           const float *__restrict__ buoyVz, int ix)
{
    constexpr float c1 = Coef<ORDER>::c1, c2 = Coef<ORDER>::c2, c3 = Coef<ORDER>::c3;
    const int n1 = mod.paddedNz;
    if (ix >= mod.ioXx && ix < mod.ieXx) {
        float *__restrict__ v = vx + (size_t)ix * n1;
        const float *__restrict__ b = buoyVx + (size_t)ix * n1;
        const float *__restrict__ pm1 = p + (size_t)(ix - 1) * n1;
        const float *__restrict__ p0 = p + (size_t)ix * n1;
#pragma omp simd
        for (int iz = mod.ioXz; iz < mod.ieXz; iz++) {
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
#pragma omp for schedule(static) nowait
    for (int ix = x0; ix < x1; ix++) velocityColumn<ORDER>(mod, vx, vz, p, buoyVx, buoyVz, ix);
}

// The interior velocities and the velocity-stage absorbing zones in one pass:
// each thread takes every velocity point of its own block of columns, the side
// strips included, so no column's lines move to another core before the
// pressure stage reads them. The zones read only p and their own velocities, so
// they may run beside the interior loop.
template <int ORDER>
inline void velocityStageWithZones(const ModelGrid &mod, const edges::ZoneList &zones, float *vx, float *vz,
                                   float *p, float *buoyVx, float *buoyVz)
{
    int lo, hi;
    edges::velocityColumns(mod, zones, lo, hi);
    const int x0 = std::max(std::min(mod.ioXx, mod.ioZx), lo), x1 = std::min(std::max(mod.ieXx, mod.ieZx), hi);
    for (int ix = x0; ix < x1; ix++) velocityColumn<ORDER>(mod, vx, vz, p, buoyVx, buoyVz, ix);
    const edges::ZoneFields f{vx, vz, p, nullptr, nullptr, buoyVx, buoyVz, nullptr,
                              mod.paddedNz, mod.paddedNx, mod.dt};
    edges::runZoneColumns(f, zones, lo, hi);
}

// Pressure of one column from the divergence of the new velocities, rows [zb, ze).
template <int ORDER>
inline void pressureColumn(const ModelGrid &mod, float *__restrict__ p, const float *__restrict__ vx,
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
#pragma omp for schedule(static)
    for (int ix = in.x0; ix < in.x1; ix++) pressureColumn<ORDER>(mod, p, vx, vz, modP, ix, in.z0, in.z1);
}

// The interior pressure and the PML strips in one pass, each thread taking every
// pressure point of its own weighed block of columns (see
// velocityStageWithZones). No barrier.
template <int ORDER>
inline void pressureStageWithZones(const ModelGrid &mod, const edges::ZoneList &zones, const edges::Rect &in,
                                   float *p, float *vx, float *vz, float *modP)
{
    int lo, hi;
    edges::weighedColumns(mod, &in, 1, zones, lo, hi);
    const int x0 = std::max(in.x0, lo), x1 = std::min(in.x1, hi);
    for (int ix = x0; ix < x1; ix++) pressureColumn<ORDER>(mod, p, vx, vz, modP, ix, in.z0, in.z1);
    const edges::ZoneFields f{vx, vz, p, nullptr, nullptr, nullptr, nullptr, modP,
                              mod.paddedNz, mod.paddedNx, mod.dt};
    edges::runZoneColumns(f, zones, lo, hi);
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
#pragma omp barrier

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
#pragma omp barrier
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

#endif
