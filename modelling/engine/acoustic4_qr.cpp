// Fourth-order acoustic step of scheme -1: every fresh value v' of vx, vz and p is
// blended with its value v before the update, v' + (qr/2)(v' + v), and the
// velocities are tapered on all four sides. The kernel keeps its own loop bounds
// (model plus absorbing zones) and calls no edge routine, so no free-surface,
// rigid or PML condition applies in this scheme.
//
// Staggering: vx half a cell before p in x, vz half a cell before p in z.
//
// The blend multiplies a slowly varying field by about (1 + qr) per step: qr > 0
// grows without bound (the driver stops a run whose wavefield turns non-finite),
// qr < 0 damps. The sum v' + v is single precision, the rest of the blend double.
#include "kernels.h"

#include "common.h"
#include "engine.h"
#include "step_barrier.h"
#include "stencil_coef.h"

#include <cstdio>

namespace {

constexpr float c1 = stencil::Coef<4>::c1, c2 = stencil::Coef<4>::c2;

struct Bounds {
    int ioXx, ieXx, ioXz, ieXz;
    int ioZx, ieZx, ioZz, ieZz;
    int ioPx, iePx, ioPz, iePz;
    int ioTx, ieTx, ioTz, ieTz;
};

int absorbing(int type, int ntaper) { return (type == EDGE_PML || type == EDGE_TAPER) ? ntaper : 0; }

int imin(int a, int b) { return a < b ? a : b; }
int imax(int a, int b) { return a > b ? a : b; }

// Left and right tapers of one velocity column. Where the two zones overlap (a
// taper wider than half the range) the factors are applied in the order of a
// plain walk over k = 0..n-1 doing left then right at each k, so the bits do not
// depend on how the columns are shared.
inline void taperSides(float *__restrict__ col, int z0, int z1, int k1, int k2, int n, int ntaper,
                       const float *prof)
{
    const bool inL = k1 >= 0 && k1 < n;
    const bool inR = k2 >= 0 && k2 < n;
    if (!inL && !inR) return;
    const float fl = inL ? prof[ntaper - 1 - k1] : 1.0f;
    const float fr = inR ? prof[k2] : 1.0f;
    if (inL && inR && k2 < k1) {
        for (int iz = z0; iz < z1; iz++) { col[iz] *= fr; col[iz] *= fl; }
    } else {
        if (inL)
            for (int iz = z0; iz < z1; iz++) col[iz] *= fl;
        if (inR)
            for (int iz = z0; iz < z1; iz++) col[iz] *= fr;
    }
}

// Top and bottom tapers of one velocity column, rows [z0, z1), first taper row t0.
inline void taperEnds(float *__restrict__ col, int t0, int z1, int n, int ntaper, const float *prof)
{
    for (int i = 0; i < n; i++) {
        col[t0 + i] *= prof[ntaper - 1 - i];
        col[z1 - n + i] *= prof[i];
    }
}

}  // namespace

// Also built for AVX2, chosen at load time, as acoustic4 is: the same IEEE operations on
// every point in either form.
__attribute__((target_clones("avx2", "default")))
int acoustic4_qr(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd,
                 int itime, int ixsrc, int izsrc, float **src_nwav,
                 float *vx, float *vz, float *p, float *buoyVx, float *buoyVz, float *modP,
                 int verbose)
{
    const int n1 = mod.paddedNz;
    const int h = mod.iorder / 2;
    if (h < 2) {
        // The fourth-order stencils need two ghost cells on every side.
        if (crewIndex() == 0)
            verr("ischeme=-1 needs iorder=4 or 6 (iorder=%d has too few ghost cells for its "
                 "fourth-order stencils)", mod.iorder);
        stepBarrier();
        return 0;
    }

    const int nt = bnd.ntaper;
    const int L = absorbing(bnd.left, nt), R = absorbing(bnd.right, nt);
    const int T = absorbing(bnd.top, nt), B = absorbing(bnd.bottom, nt);
    Bounds b;
    b.ioXx = h;     b.ieXx = mod.nx + h + L + R;     b.ioXz = h - 1; b.ieXz = mod.nz + h - 1 + T + B;
    b.ioZx = h - 1; b.ieZx = mod.nx + h - 1 + L + R; b.ioZz = h;     b.ieZz = mod.nz + h + T + B;
    b.ioPx = h - 1; b.iePx = mod.nx + h - 1 + L + R; b.ioPz = h - 1; b.iePz = mod.nz + h - 1 + T + B;
    b.ioTx = h;     b.ieTx = mod.nx + h + L + R;     b.ioTz = h;     b.ieTz = mod.nz + h + T + B;

    if (itime == 0) {
        // One call per thread keeps each thread's eight lines together.
        fprintf(stderr,
                "ioXx=%d ieXx=%d\nioZx=%d ieZx=%d\nioPx=%d iePx=%d\nioTx=%d ieTx=%d\n"
                "ioXz=%d ieXz=%d\nioZz=%d ieZz=%d\nioPz=%d iePz=%d\nioTz=%d ieTz=%d\n",
                b.ioXx, b.ieXx, b.ioZx, b.ieZx, b.ioPx, b.iePx, b.ioTx, b.ieTx, b.ioXz, b.ieXz,
                b.ioZz, b.ieZz, b.ioPz, b.iePz, b.ioTz, b.ieTz);
    }

    const double q = 0.5 * mod.qr;

    // Velocities from the pressure, blended with their previous values. These loops
    // stay apart from the acoustic ones: the blend adds a double-precision term to
    // each update, over bounds of the kernel's own.
    for (int ix = crewLo(b.ioXx, b.ieXx), ixEnd = crewHi(b.ioXx, b.ieXx); ix < ixEnd; ix++) {
        float *__restrict__ v = vx + idx(ix, 0, n1);
        const float *__restrict__ bx = buoyVx + idx(ix, 0, n1);
        const float *__restrict__ p0 = p + idx(ix, 0, n1);
        const float *__restrict__ pm1 = p + idx(ix - 1, 0, n1);
        const float *__restrict__ pp1 = p + idx(ix + 1, 0, n1);
        const float *__restrict__ pm2 = p + idx(ix - 2, 0, n1);
#pragma omp simd
        for (int iz = b.ioXz; iz < b.ieXz; iz++) {
            const float old = v[iz];
            float fresh = old;
            fresh -= bx[iz] * (c1 * (p0[iz] - pm1[iz]) + c2 * (pp1[iz] - pm2[iz]));
            v[iz] = fresh + q * (fresh + old);
        }
    }
    for (int ix = crewLo(b.ioZx, b.ieZx), ixEnd = crewHi(b.ioZx, b.ieZx); ix < ixEnd; ix++) {
        float *__restrict__ v = vz + idx(ix, 0, n1);
        const float *__restrict__ bz = buoyVz + idx(ix, 0, n1);
        const float *__restrict__ pc = p + idx(ix, 0, n1);
#pragma omp simd
        for (int iz = b.ioZz; iz < b.ieZz; iz++) {
            const float old = v[iz];
            float fresh = old;
            fresh -= bz[iz] * (c1 * (pc[iz] - pc[iz - 1]) + c2 * (pc[iz + 1] - pc[iz - 2]));
            v[iz] = fresh + q * (fresh + old);
        }
    }
    stepBarrier();

    // Force sources, before the tapers so that they are damped in a zone.
    if (src.type > 5)
        applySource(mod, src, wav, bnd, itime, ixsrc, izsrc, vx, vz, p, nullptr, nullptr, buoyVx,
                    buoyVz, modP, src_nwav, verbose);

    // Velocity tapers on all four sides: top and bottom first, then left and right,
    // column by column, so each element sees its factors in that order whatever the
    // thread count. A taper wider than the range is cut to the range.
    if (nt > 0) {
        const float *tp = bnd.taperProfile;
        const float *th = bnd.taperProfileHalf;
        const int nXz = imin(nt, b.ieXz - b.ioXz), nZz = imin(nt, b.ieZz - b.ioZz);
        const int nXx = imin(nt, b.ieXx - b.ioXx), nZx = imin(nt, b.ieZx - b.ioZx);
        const int x0 = imin(b.ioXx, b.ioZx), x1 = imax(b.ieXx, b.ieZx);
        for (int ix = crewLo(x0, x1), ixEnd = crewHi(x0, x1); ix < ixEnd; ix++) {
            if (ix >= b.ioXx && ix < b.ieXx) {
                float *col = vx + idx(ix, 0, n1);
                taperEnds(col, b.ioXz, b.ieXz, nXz, nt, tp);
                taperSides(col, b.ioXz, b.ieXz, ix - b.ioXx, ix - (b.ieXx - nXx), nXx, nt, tp);
            }
            if (ix >= b.ioZx && ix < b.ieZx) {
                float *col = vz + idx(ix, 0, n1);
                taperEnds(col, b.ioZz, b.ieZz, nZz, nt, th);
                taperSides(col, b.ioZz, b.ieZz, ix - b.ioZx, ix - (b.ieZx - nZx), nZx, nt, th);
            }
        }
        stepBarrier();
    }

    // Pressure from the tapered velocities, blended with its previous value.
    for (int ix = crewLo(b.ioPx, b.iePx), ixEnd = crewHi(b.ioPx, b.iePx); ix < ixEnd; ix++) {
        float *__restrict__ pc = p + idx(ix, 0, n1);
        const float *__restrict__ mp = modP + idx(ix, 0, n1);
        const float *__restrict__ vx0 = vx + idx(ix, 0, n1);
        const float *__restrict__ vxp1 = vx + idx(ix + 1, 0, n1);
        const float *__restrict__ vxp2 = vx + idx(ix + 2, 0, n1);
        const float *__restrict__ vxm1 = vx + idx(ix - 1, 0, n1);
        const float *__restrict__ v = vz + idx(ix, 0, n1);
#pragma omp simd
        for (int iz = b.ioPz; iz < b.iePz; iz++) {
            const float old = pc[iz];
            float fresh = old;
            fresh -= mp[iz] * (c1 * ((vxp1[iz] - vx0[iz]) + (v[iz + 1] - v[iz])) +
                               c2 * ((vxp2[iz] - vxm1[iz]) + (v[iz + 2] - v[iz - 1])));
            pc[iz] = fresh + q * (fresh + old);
        }
    }
    stepBarrier();

    // Pressure sources.
    if (src.type < 6)
        applySource(mod, src, wav, bnd, itime, ixsrc, izsrc, vx, vz, p, nullptr, nullptr, buoyVx,
                    buoyVz, modP, src_nwav, verbose);

    // No edge condition runs in this scheme; the save and restore keep the team in step
    // with the other schemes.
    storeSourceOnSurface(mod, src, bnd, ixsrc, izsrc, vx, vz, p, nullptr, nullptr, verbose);
    reStoreSourceOnSurface(mod, src, bnd, ixsrc, izsrc, vx, vz, p, nullptr, nullptr, verbose);
    return 0;
}
