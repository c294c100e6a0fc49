// Fourth-order SH step (scheme 1, order 4, sh set) on the arrays of the acoustic
// scheme: p carries the out-of-plane particle velocity v_y, vx and vz the shear
// stresses on the x and z faces, modP the shear modulus and buoyVx the buoyancy
// (both times dt/dx).
//
// Staggering as in the acoustic scheme: vx (tau_xy) half a cell before p (v_y) in
// x, vz (tau_zy) half a cell before it in z.
//
// The SH equations are the acoustic ones with the roles of the two coefficients
// exchanged. The edge routines build their absorbing zones and PML for acoustic
// fields, so they are handed the coefficients in the acoustic roles of the SH
// fields: the shear modulus where they expect buoyancy, the buoyancy where they
// expect the pressure modulus. Their zones then update the stresses with the same
// modulus as the interior and absorb, instead of being off by (rho*beta)^2 and
// reflecting. With that exchange the acoustic PML is a PML of the SH fields as
// well, so, as in the acoustic kernels, the v_y update leaves the PML strips to it.
// On the edges the acoustic conditions read: a "free" edge clamps v_y to zero and
// a "rigid" edge is traction-free (the stress across it vanishes).
#include "kernels.h"

#include "boundaries.h"
#include "boundaries_internal.h"
#include "engine.h"
#include "step_barrier.h"

namespace {

const float c1 = 9.0f / 8.0f;
const float c2 = -1.0f / 24.0f;

}  // namespace

// Also built for AVX2, chosen at load time, as acoustic4 is: the same IEEE operations on
// every point in either form.
__attribute__((target_clones("avx2", "default")))
int acousticSH4(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd,
                int itime, int ixsrc, int izsrc, float **src_nwav,
                float *vx, float *vz, float *p, float *buoyVx, float *buoyVz, float *modP,
                int verbose)
{
    const int n1 = mod.paddedNz;

    // Shear stresses from the velocity of the previous half step.
#pragma omp for schedule(static) nowait
    for (int ix = mod.ioXx; ix < mod.ieXx; ix++) {
        float *__restrict__ s = vx + idx(ix, 0, n1);
        const float *__restrict__ mu = modP + idx(ix, 0, n1);
        const float *__restrict__ v0 = p + idx(ix, 0, n1);
        const float *__restrict__ vm1 = p + idx(ix - 1, 0, n1);
        const float *__restrict__ vp1 = p + idx(ix + 1, 0, n1);
        const float *__restrict__ vm2 = p + idx(ix - 2, 0, n1);
#pragma omp simd
        for (int iz = mod.ioXz; iz < mod.ieXz; iz++)
            s[iz] -= mu[iz] * (c1 * (v0[iz] - vm1[iz]) + c2 * (vp1[iz] - vm2[iz]));
    }
#pragma omp for schedule(static) nowait
    for (int ix = mod.ioZx; ix < mod.ieZx; ix++) {
        float *__restrict__ s = vz + idx(ix, 0, n1);
        const float *__restrict__ mu = modP + idx(ix, 0, n1);
        const float *__restrict__ v = p + idx(ix, 0, n1);
#pragma omp simd
        for (int iz = mod.ioZz; iz < mod.ieZz; iz++)
            s[iz] -= mu[iz] * (c1 * (v[iz] - v[iz - 1]) + c2 * (v[iz + 1] - v[iz - 2]));
    }
    stepBarrier();

    // Force sources act on the stresses.
    if (src.type > 5)
        applySource(mod, src, wav, bnd, itime, ixsrc, izsrc, vx, vz, p, nullptr, nullptr, buoyVx,
                    buoyVz, modP, src_nwav, verbose);

    // Stress-side edges with the coefficients in their acoustic roles.
    boundariesP(mod, bnd, vx, vz, p, nullptr, nullptr, modP, modP, buoyVx, nullptr, nullptr, itime,
                verbose);

    // Out-of-plane velocity from the new stresses; PML strips are left to the edges.
    const edges::Rect in = edges::pressureInterior(mod, bnd);
#pragma omp for schedule(static) nowait
    for (int ix = in.x0; ix < in.x1; ix++) {
        float *__restrict__ v = p + idx(ix, 0, n1);
        const float *__restrict__ b = buoyVx + idx(ix, 0, n1);
        const float *__restrict__ sx0 = vx + idx(ix, 0, n1);
        const float *__restrict__ sxp1 = vx + idx(ix + 1, 0, n1);
        const float *__restrict__ sxp2 = vx + idx(ix + 2, 0, n1);
        const float *__restrict__ sxm1 = vx + idx(ix - 1, 0, n1);
        const float *__restrict__ sz = vz + idx(ix, 0, n1);
#pragma omp simd
        for (int iz = in.z0; iz < in.z1; iz++) {
            v[iz] -= b[iz] * (c1 * ((sxp1[iz] - sx0[iz]) + (sz[iz + 1] - sz[iz])) +
                              c2 * ((sxp2[iz] - sxm1[iz]) + (sz[iz + 2] - sz[iz - 1])));
        }
    }
    stepBarrier();

    // Sources on the out-of-plane velocity.
    if (src.type < 6)
        applySource(mod, src, wav, bnd, itime, ixsrc, izsrc, vx, vz, p, nullptr, nullptr, buoyVx,
                    buoyVz, modP, src_nwav, verbose);

    // Velocity-side edges, keeping sources that lie on a free or rigid edge.
    storeSourceOnSurface(mod, src, bnd, ixsrc, izsrc, vx, vz, p, nullptr, nullptr, verbose);
    boundariesV(mod, bnd, vx, vz, p, nullptr, nullptr, modP, modP, buoyVx, nullptr, nullptr, itime,
                verbose);
    reStoreSourceOnSurface(mod, src, bnd, ixsrc, izsrc, vx, vz, p, nullptr, nullptr, verbose);
    return 0;
}
