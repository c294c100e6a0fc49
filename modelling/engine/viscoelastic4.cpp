// Fourth-order visco-elastic velocity-stress step (scheme 4): the elastic step of
// elastic4 with one standard-linear-solid memory variable per stress component.
//
// Staggering as in elastic4: vx half a cell before txx/tzz in x, vz half a cell
// before them in z, txz half a cell before them in both.
//
// Memory update of every component, with A = 1/tau_sigma and ddt = 1/dt:
//   (ddt + A/2) r_new = (ddt - A/2) r_old + s,
// the stress decreasing by its elastic increment (unrelaxed moduli Pe, Me) and by
// r_old and r_new. Pr, Mr, Fa, Fb and the shear memory source are formed in double
// precision exactly where the constants 0.5, 1 and 2 enter; keeping those
// promotions is what makes a run reproduce stored results bit for bit.
//
// Every per-point factor depends on that point alone, so the passes over the rows
// of a column are fused into one: the factors never need scratch storage, each
// value is computed with the same operations as in separate passes, and the
// memory arrays are streamed once per step.
#include "kernels.h"

#include "boundaries.h"
#include "engine.h"

namespace {

const float c1 = 9.0f / 8.0f;
const float c2 = -1.0f / 24.0f;

}  // namespace

int viscoelastic4(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd,
                  int itime, int ixsrc, int izsrc, float **src_nwav,
                  float *vx, float *vz, float *tzz, float *txx, float *txz,
                  float *buoyVx, float *buoyVz, float *modP, float *modLambda, float *modMu,
                  float *relaxSigma, float *relaxEpsP, float *relaxEpsS,
                  float *memoryTxz, float *memoryTxx, float *memoryTzz, int verbose)
{
    const int n1 = mod.paddedNz;
    const float ddt = 1.0f / mod.dt;

    // Velocities from the stresses of the previous half step (as in elastic4).
    {
        const int x0 = mod.ioXx < mod.ioZx ? mod.ioXx : mod.ioZx;
        const int x1 = mod.ieXx > mod.ieZx ? mod.ieXx : mod.ieZx;
#pragma omp for schedule(static)
        for (int ix = x0; ix < x1; ix++) {
            if (ix >= mod.ioXx && ix < mod.ieXx) {
                float *__restrict__ v = vx + idx(ix, 0, n1);
                const float *__restrict__ b = buoyVx + idx(ix, 0, n1);
                const float *__restrict__ xx0 = txx + idx(ix, 0, n1);
                const float *__restrict__ xxm1 = txx + idx(ix - 1, 0, n1);
                const float *__restrict__ xxp1 = txx + idx(ix + 1, 0, n1);
                const float *__restrict__ xxm2 = txx + idx(ix - 2, 0, n1);
                const float *__restrict__ xz = txz + idx(ix, 0, n1);
#pragma omp simd
                for (int iz = mod.ioXz; iz < mod.ieXz; iz++) {
                    v[iz] -= b[iz] * (c1 * ((xx0[iz] - xxm1[iz]) + xz[iz + 1] - xz[iz]) +
                                      c2 * ((xxp1[iz] - xxm2[iz]) + xz[iz + 2] - xz[iz - 1]));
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
#pragma omp simd
                for (int iz = mod.ioZz; iz < mod.ieZz; iz++) {
                    v[iz] -= b[iz] * (c1 * ((zz[iz] - zz[iz - 1]) + xzp1[iz] - xz0[iz]) +
                                      c2 * ((zz[iz + 1] - zz[iz - 2]) + xzp2[iz] - xzm1[iz]));
                }
            }
        }
    }

    // Force and potential sources act on the velocities.
    if (src.type > 5)
        applySource(mod, src, wav, bnd, itime, ixsrc, izsrc, vx, vz, tzz, txx, txz, buoyVx, buoyVz,
                    modP, src_nwav, verbose);

    // Velocity edges: rigid walls and absorbing zones.
    boundariesP(mod, bnd, vx, vz, tzz, txx, txz, buoyVx, buoyVz, modP, modLambda, modMu, itime,
                verbose);

    // Stresses and memory variables, one sweep over the union of the normal- and
    // shear-stress columns.
    {
        const int x0 = mod.ioPx < mod.ioTx ? mod.ioPx : mod.ioTx;
        const int x1 = mod.iePx > mod.ieTx ? mod.iePx : mod.ieTx;
#pragma omp for schedule(static)
        for (int ix = x0; ix < x1; ix++) {
            const float *__restrict__ A = relaxSigma + idx(ix, 0, n1);
            const float *__restrict__ epsS = relaxEpsS + idx(ix, 0, n1);
            const float *__restrict__ mu = modMu + idx(ix, 0, n1);
            if (ix >= mod.ioPx && ix < mod.iePx) {
                float *__restrict__ xx = txx + idx(ix, 0, n1);
                float *__restrict__ zz = tzz + idx(ix, 0, n1);
                float *__restrict__ rxx = memoryTxx + idx(ix, 0, n1);
                float *__restrict__ rzz = memoryTzz + idx(ix, 0, n1);
                const float *__restrict__ mp = modP + idx(ix, 0, n1);
                const float *__restrict__ epsP = relaxEpsP + idx(ix, 0, n1);
                const float *__restrict__ vx0 = vx + idx(ix, 0, n1);
                const float *__restrict__ vxp1 = vx + idx(ix + 1, 0, n1);
                const float *__restrict__ vxp2 = vx + idx(ix + 2, 0, n1);
                const float *__restrict__ vxm1 = vx + idx(ix - 1, 0, n1);
                const float *__restrict__ v = vz + idx(ix, 0, n1);
#pragma omp simd
                for (int iz = mod.ioPz; iz < mod.iePz; iz++) {
                    const float dvx_dx = c1 * (vxp1[iz] - vx0[iz]) + c2 * (vxp2[iz] - vxm1[iz]);
                    const float dvz_dz = c1 * (v[iz + 1] - v[iz]) + c2 * (v[iz + 2] - v[iz - 1]);
                    const float a = A[iz];
                    const float tp = a * epsP[iz];
                    const float ts = a * epsS[iz];
                    const float Pe = mp[iz] * tp;
                    const float Me = mu[iz] * ts;
                    const float Pr = 0.5 * (1.0 - tp) * a * mp[iz];
                    const float Mr = (1.0 - ts) * a * mu[iz];
                    const float Fa = 1.0 / (ddt + 0.5 * a);
                    const float Fb = ddt - 0.5 * a;
                    xx[iz] -= Pe * dvx_dx + (Pe - 2.0 * Me) * dvz_dz + rxx[iz];
                    zz[iz] -= (Pe - 2.0 * Me) * dvx_dx + Pe * dvz_dz + rzz[iz];
                    const float mxx = Fa * (Fb * rxx[iz] + Pr * (dvx_dx + dvz_dz) - Mr * dvz_dz);
                    const float mzz = Fa * (Fb * rzz[iz] + Pr * (dvx_dx + dvz_dz) - Mr * dvx_dx);
                    rxx[iz] = mxx;
                    xx[iz] -= mxx;
                    rzz[iz] = mzz;
                    zz[iz] -= mzz;
                }
            }
            if (ix >= mod.ioTx && ix < mod.ieTx) {
                float *__restrict__ xz = txz + idx(ix, 0, n1);
                float *__restrict__ rxz = memoryTxz + idx(ix, 0, n1);
                const float *__restrict__ u = vx + idx(ix, 0, n1);
                const float *__restrict__ vz0 = vz + idx(ix, 0, n1);
                const float *__restrict__ vzm1 = vz + idx(ix - 1, 0, n1);
                const float *__restrict__ vzp1 = vz + idx(ix + 1, 0, n1);
                const float *__restrict__ vzm2 = vz + idx(ix - 2, 0, n1);
#pragma omp simd
                for (int iz = mod.ioTz; iz < mod.ieTz; iz++) {
                    const float dvx_dz = c1 * (u[iz] - u[iz - 1]) + c2 * (u[iz + 1] - u[iz - 2]);
                    const float dvz_dx = c1 * (vz0[iz] - vzm1[iz]) + c2 * (vzp1[iz] - vzm2[iz]);
                    const float a = A[iz];
                    const float ts = a * epsS[iz];
                    const float Me = mu[iz] * ts;
                    const float Mr = (1.0 - ts) * a * mu[iz];
                    const float Fa = 1.0 / (ddt + 0.5 * a);
                    const float Fb = ddt - 0.5 * a;
                    xz[iz] -= Me * (dvx_dz + dvz_dx) + rxz[iz];
                    const float mxz = Fa * (Fb * rxz[iz] + 0.5 * Mr * (dvx_dz + dvz_dx));
                    rxz[iz] = mxz;
                    xz[iz] -= mxz;
                }
            }
        }
        // implicit barrier: sources and edges see complete stresses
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
