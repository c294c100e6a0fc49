// Sixth-order elastic velocity-stress step (scheme 3, order 6).
//
// Staggered cell around the integer point (ix, iz), z downward:
//
//            txz(ix,iz) ----- vz(ix,iz) ----- txz(ix+1,iz)
//                |                                 |
//            vx(ix,iz)   txx, tzz (ix,iz)      vx(ix+1,iz)
//                |                                 |
//           txz(ix,iz+1) --- vz(ix,iz+1) --- txz(ix+1,iz+1)
//
// vx sits half a cell before the normal stresses in x, vz half a cell before them
// in z, txz half a cell before them in both.
//
// The two velocity loops and the two stress loops are each fused into one sweep
// over the union of their columns: every element is still computed from values of
// the previous stage only, with the same arithmetic, so the result is bitwise the
// same for any thread count while the shared operands (txz, then vx and vz) are
// streamed from memory once per stage instead of twice.
#include "kernels.h"

#include "boundaries.h"
#include "engine.h"
#include "step_barrier.h"

#include <algorithm>

namespace {

const float c1 = 75.0f / 64.0f;
const float c2 = -25.0f / 384.0f;
const float c3 = 3.0f / 640.0f;

}  // namespace

// Also built for AVX2, chosen at load time, as acoustic4 is: the same IEEE operations on
// every point in either form.
__attribute__((target_clones("avx2", "default")))
int elastic6(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd,
             int itime, int ixsrc, int izsrc, float **src_nwav,
             float *vx, float *vz, float *tzz, float *txx, float *txz,
             float *buoyVx, float *buoyVz, float *modP, float *modLambda, float *modMu,
             int verbose)
{
    const int n1 = mod.paddedNz;

    // Velocities from the stresses of the previous half step.
    {
        const int x0 = std::min(mod.ioXx, mod.ioZx);
        const int x1 = std::max(mod.ieXx, mod.ieZx);
#pragma omp for schedule(static) nowait
        for (int ix = x0; ix < x1; ix++) {
            if (ix >= mod.ioXx && ix < mod.ieXx) {
                float *__restrict__ v = vx + idx(ix, 0, n1);
                const float *__restrict__ b = buoyVx + idx(ix, 0, n1);
                const float *__restrict__ xx0 = txx + idx(ix, 0, n1);
                const float *__restrict__ xxm1 = txx + idx(ix - 1, 0, n1);
                const float *__restrict__ xxp1 = txx + idx(ix + 1, 0, n1);
                const float *__restrict__ xxm2 = txx + idx(ix - 2, 0, n1);
                const float *__restrict__ xxp2 = txx + idx(ix + 2, 0, n1);
                const float *__restrict__ xxm3 = txx + idx(ix - 3, 0, n1);
                const float *__restrict__ xz = txz + idx(ix, 0, n1);
#pragma omp simd
                for (int iz = mod.ioXz; iz < mod.ieXz; iz++) {
                    v[iz] -= b[iz] * (c1 * ((xx0[iz] - xxm1[iz]) + xz[iz + 1] - xz[iz]) +
                                      c2 * ((xxp1[iz] - xxm2[iz]) + xz[iz + 2] - xz[iz - 1]) +
                                      c3 * ((xxp2[iz] - xxm3[iz]) + xz[iz + 3] - xz[iz - 2]));
                }
            }
            if (ix >= mod.ioZx && ix < mod.ieZx) {
                float *__restrict__ v = vz + idx(ix, 0, n1);
                const float *__restrict__ b = buoyVz + idx(ix, 0, n1);
                const float *__restrict__ zz = tzz + idx(ix, 0, n1);
                const float *__restrict__ xz0 = txz + idx(ix, 0, n1);
                const float *__restrict__ xzp1 = txz + idx(ix + 1, 0, n1);
                const float *__restrict__ xzp2 = txz + idx(ix + 2, 0, n1);
                const float *__restrict__ xzm1 = txz + idx(ix - 1, 0, n1);
                const float *__restrict__ xzp3 = txz + idx(ix + 3, 0, n1);
                const float *__restrict__ xzm2 = txz + idx(ix - 2, 0, n1);
#pragma omp simd
                for (int iz = mod.ioZz; iz < mod.ieZz; iz++) {
                    v[iz] -= b[iz] * (c1 * ((zz[iz] - zz[iz - 1]) + xzp1[iz] - xz0[iz]) +
                                      c2 * ((zz[iz + 1] - zz[iz - 2]) + xzp2[iz] - xzm1[iz]) +
                                      c3 * ((zz[iz + 2] - zz[iz - 3]) + xzp3[iz] - xzm2[iz]));
                }
            }
        }
        // the stresses are formed only from complete velocities
        stepBarrier();
    }

    // Force and potential sources act on the velocities.
    if (src.type > 5)
        applySource(mod, src, wav, bnd, itime, ixsrc, izsrc, vx, vz, tzz, txx, txz, buoyVx, buoyVz,
                    modP, src_nwav, verbose);

    // Velocity edges: rigid walls and absorbing zones.
    boundariesP(mod, bnd, vx, vz, tzz, txx, txz, buoyVx, buoyVz, modP, modLambda, modMu, itime,
                verbose);

    // Stresses from the new velocities.
    {
        const int x0 = std::min(mod.ioPx, mod.ioTx);
        const int x1 = std::max(mod.iePx, mod.ieTx);
#pragma omp for schedule(static) nowait
        for (int ix = x0; ix < x1; ix++) {
            if (ix >= mod.ioPx && ix < mod.iePx) {
                float *__restrict__ xx = txx + idx(ix, 0, n1);
                float *__restrict__ zz = tzz + idx(ix, 0, n1);
                const float *__restrict__ mp = modP + idx(ix, 0, n1);
                const float *__restrict__ ml = modLambda + idx(ix, 0, n1);
                const float *__restrict__ vx0 = vx + idx(ix, 0, n1);
                const float *__restrict__ vxp1 = vx + idx(ix + 1, 0, n1);
                const float *__restrict__ vxp2 = vx + idx(ix + 2, 0, n1);
                const float *__restrict__ vxm1 = vx + idx(ix - 1, 0, n1);
                const float *__restrict__ vxp3 = vx + idx(ix + 3, 0, n1);
                const float *__restrict__ vxm2 = vx + idx(ix - 2, 0, n1);
                const float *__restrict__ v = vz + idx(ix, 0, n1);
#pragma omp simd
                for (int iz = mod.ioPz; iz < mod.iePz; iz++) {
                    const float dvx_dx = c1 * (vxp1[iz] - vx0[iz]) + c2 * (vxp2[iz] - vxm1[iz]) +
                                         c3 * (vxp3[iz] - vxm2[iz]);
                    const float dvz_dz = c1 * (v[iz + 1] - v[iz]) + c2 * (v[iz + 2] - v[iz - 1]) +
                                         c3 * (v[iz + 3] - v[iz - 2]);
                    xx[iz] -= mp[iz] * dvx_dx + ml[iz] * dvz_dz;
                    zz[iz] -= ml[iz] * dvx_dx + mp[iz] * dvz_dz;
                }
            }
            if (ix >= mod.ioTx && ix < mod.ieTx) {
                float *__restrict__ xz = txz + idx(ix, 0, n1);
                const float *__restrict__ mu = modMu + idx(ix, 0, n1);
                const float *__restrict__ u = vx + idx(ix, 0, n1);
                const float *__restrict__ vz0 = vz + idx(ix, 0, n1);
                const float *__restrict__ vzm1 = vz + idx(ix - 1, 0, n1);
                const float *__restrict__ vzp1 = vz + idx(ix + 1, 0, n1);
                const float *__restrict__ vzm2 = vz + idx(ix - 2, 0, n1);
                const float *__restrict__ vzp2 = vz + idx(ix + 2, 0, n1);
                const float *__restrict__ vzm3 = vz + idx(ix - 3, 0, n1);
#pragma omp simd
                for (int iz = mod.ioTz; iz < mod.ieTz; iz++) {
                    xz[iz] -= mu[iz] * (c1 * ((u[iz] - u[iz - 1]) + vz0[iz] - vzm1[iz]) +
                                        c2 * ((u[iz + 1] - u[iz - 2]) + vzp1[iz] - vzm2[iz]) +
                                        c3 * ((u[iz + 2] - u[iz - 3]) + vzp2[iz] - vzm3[iz]));
                }
            }
        }
        // sources and edges see complete stresses
        stepBarrier();
    }

    // Pressure, stress and S-potential sources act on the stresses.
    if (src.type < 6)
        applySource(mod, src, wav, bnd, itime, ixsrc, izsrc, vx, vz, tzz, txx, txz, buoyVx, buoyVz,
                    modP, src_nwav, verbose);

    // Stress edges, keeping sources that lie on a free or rigid edge.
    storeSourceOnSurface(mod, src, bnd, ixsrc, izsrc, vx, vz, tzz, txx, txz, verbose);
    boundariesV(mod, bnd, vx, vz, tzz, txx, txz, buoyVx, buoyVz, modP, modLambda, modMu, itime,
                verbose);
    reStoreSourceOnSurface(mod, src, bnd, ixsrc, izsrc, vx, vz, tzz, txx, txz, verbose);
    return 0;
}
