// One elastic velocity-stress step of order 4 or 6, shared by elastic4/6.cpp; its
// velocity stage serves viscoelastic4 as well.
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
// in z, txz half a cell before them in both. The coefficient arrays already carry
// dt/dx, so no spacing appears below.
//
// The two velocity loops and the two stress loops are each fused into one sweep
// over the union of their columns: every element is still computed from values of
// the previous stage only, with the same arithmetic, so the result is bitwise the
// same for any thread count while the shared operands (txz, then vx and vz) are
// streamed from memory once per stage instead of twice.
#ifndef TREMORA_ENGINE_ELASTIC_STEP_H
#define TREMORA_ENGINE_ELASTIC_STEP_H

#include <algorithm>

#include "engine.h"
#include "kernels.h"
#include "stage_calls.h"
#include "step_barrier.h"
#include "stencil_coef.h"

namespace elastic_detail {

// The step is built for several instruction sets (elastic4.cpp); everything it
// calls in here is inlined into each form.
#define EAI inline __attribute__((always_inline))

using stencil::Coef;

// vx and vz of column ix from the stresses: both read only stresses and write
// different arrays, so one column does both.
template <int ORDER>
EAI void velocityColumn(const ModelGrid &mod, int ix, float *vx, float *vz, const float *txx, const float *tzz,
                        const float *txz, const float *buoyVx, const float *buoyVz)
{
    constexpr float c1 = Coef<ORDER>::c1, c2 = Coef<ORDER>::c2, c3 = Coef<ORDER>::c3;
    const int n1 = mod.paddedNz;
    if (ix >= mod.ioXx && ix < mod.ieXx) {
        float *__restrict__ v = vx + idx(ix, 0, n1);
        const float *__restrict__ b = buoyVx + idx(ix, 0, n1);
        const float *__restrict__ xx = txx + idx(ix, 0, n1);
        const float *__restrict__ xz = txz + idx(ix, 0, n1);
#pragma omp simd
        for (int iz = mod.ioXz; iz < mod.ieXz; iz++) {
            float d;
            if (ORDER == 4) {
                d = c1 * ((xx[iz] - xx[iz - n1]) + xz[iz + 1] - xz[iz]) +
                    c2 * ((xx[iz + n1] - xx[iz - 2 * n1]) + xz[iz + 2] - xz[iz - 1]);
            } else {
                d = c1 * ((xx[iz] - xx[iz - n1]) + xz[iz + 1] - xz[iz]) +
                    c2 * ((xx[iz + n1] - xx[iz - 2 * n1]) + xz[iz + 2] - xz[iz - 1]) +
                    c3 * ((xx[iz + 2 * n1] - xx[iz - 3 * n1]) + xz[iz + 3] - xz[iz - 2]);
            }
            v[iz] -= b[iz] * d;
        }
    }
    if (ix >= mod.ioZx && ix < mod.ieZx) {
        float *__restrict__ v = vz + idx(ix, 0, n1);
        const float *__restrict__ b = buoyVz + idx(ix, 0, n1);
        const float *__restrict__ zz = tzz + idx(ix, 0, n1);
        const float *__restrict__ xz = txz + idx(ix, 0, n1);
#pragma omp simd
        for (int iz = mod.ioZz; iz < mod.ieZz; iz++) {
            float d;
            if (ORDER == 4) {
                d = c1 * ((zz[iz] - zz[iz - 1]) + xz[iz + n1] - xz[iz]) +
                    c2 * ((zz[iz + 1] - zz[iz - 2]) + xz[iz + 2 * n1] - xz[iz - n1]);
            } else {
                d = c1 * ((zz[iz] - zz[iz - 1]) + xz[iz + n1] - xz[iz]) +
                    c2 * ((zz[iz + 1] - zz[iz - 2]) + xz[iz + 2 * n1] - xz[iz - n1]) +
                    c3 * ((zz[iz + 2] - zz[iz - 3]) + xz[iz + 3 * n1] - xz[iz - 2 * n1]);
            }
            v[iz] -= b[iz] * d;
        }
    }
}

// The velocities from the stresses of the previous half step, shared by columns
// in equal static blocks.
template <int ORDER>
EAI void velocityStage(const ModelGrid &mod, float *vx, float *vz, const float *txx, const float *tzz,
                       const float *txz, const float *buoyVx, const float *buoyVz)
{
    const int x0 = std::min(mod.ioXx, mod.ioZx), x1 = std::max(mod.ieXx, mod.ieZx);
    for (int ix = crewLo(x0, x1), ixEnd = crewHi(x0, x1); ix < ixEnd; ix++) {
        // Order 4 calls the column it shares with viscoelastic4, which has an AVX-512 form as well.
        if (ORDER == 4)
            elasticVelocityColumn4(mod, ix, vx, vz, txx, tzz, txz, buoyVx, buoyVz);
        else
            velocityColumn<ORDER>(mod, ix, vx, vz, txx, tzz, txz, buoyVx, buoyVz);
    }
    // the stresses are formed only from complete velocities
    stepBarrier();
}

// txx, tzz and txz of column ix from the new velocities.
template <int ORDER>
EAI void stressColumn(const ModelGrid &mod, int ix, float *txx, float *tzz, float *txz, const float *vx,
                      const float *vz, const float *modP, const float *modLambda, const float *modMu)
{
    constexpr float c1 = Coef<ORDER>::c1, c2 = Coef<ORDER>::c2, c3 = Coef<ORDER>::c3;
    const int n1 = mod.paddedNz;
    if (ix >= mod.ioPx && ix < mod.iePx) {
        float *__restrict__ xx = txx + idx(ix, 0, n1);
        float *__restrict__ zz = tzz + idx(ix, 0, n1);
        const float *__restrict__ mp = modP + idx(ix, 0, n1);
        const float *__restrict__ ml = modLambda + idx(ix, 0, n1);
        const float *__restrict__ u = vx + idx(ix, 0, n1);
        const float *__restrict__ w = vz + idx(ix, 0, n1);
#pragma omp simd
        for (int iz = mod.ioPz; iz < mod.iePz; iz++) {
            float dvx_dx, dvz_dz;
            if (ORDER == 4) {
                dvx_dx = c1 * (u[iz + n1] - u[iz]) + c2 * (u[iz + 2 * n1] - u[iz - n1]);
                dvz_dz = c1 * (w[iz + 1] - w[iz]) + c2 * (w[iz + 2] - w[iz - 1]);
            } else {
                dvx_dx = c1 * (u[iz + n1] - u[iz]) + c2 * (u[iz + 2 * n1] - u[iz - n1]) +
                         c3 * (u[iz + 3 * n1] - u[iz - 2 * n1]);
                dvz_dz = c1 * (w[iz + 1] - w[iz]) + c2 * (w[iz + 2] - w[iz - 1]) + c3 * (w[iz + 3] - w[iz - 2]);
            }
            xx[iz] -= mp[iz] * dvx_dx + ml[iz] * dvz_dz;
            zz[iz] -= ml[iz] * dvx_dx + mp[iz] * dvz_dz;
        }
    }
    if (ix >= mod.ioTx && ix < mod.ieTx) {
        float *__restrict__ xz = txz + idx(ix, 0, n1);
        const float *__restrict__ mu = modMu + idx(ix, 0, n1);
        const float *__restrict__ u = vx + idx(ix, 0, n1);
        const float *__restrict__ w = vz + idx(ix, 0, n1);
#pragma omp simd
        for (int iz = mod.ioTz; iz < mod.ieTz; iz++) {
            float s;
            if (ORDER == 4) {
                s = c1 * ((u[iz] - u[iz - 1]) + w[iz] - w[iz - n1]) +
                    c2 * ((u[iz + 1] - u[iz - 2]) + w[iz + n1] - w[iz - 2 * n1]);
            } else {
                s = c1 * ((u[iz] - u[iz - 1]) + w[iz] - w[iz - n1]) +
                    c2 * ((u[iz + 1] - u[iz - 2]) + w[iz + n1] - w[iz - 2 * n1]) +
                    c3 * ((u[iz + 2] - u[iz - 3]) + w[iz + 2 * n1] - w[iz - 3 * n1]);
            }
            xz[iz] -= mu[iz] * s;
        }
    }
}

// The whole step.
template <int ORDER>
EAI int elasticStep(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd, int itime,
                    int ixsrc, int izsrc, float **src_nwav, float *vx, float *vz, float *tzz, float *txx,
                    float *txz, float *buoyVx, float *buoyVz, float *modP, float *modLambda, float *modMu,
                    int verbose)
{
    const stage_calls::Fields f{vx, vz, tzz, txx, txz, buoyVx, buoyVz, modP, modLambda, modMu};

    // velocities from the stresses of the previous half step (ends with a barrier)
    velocityStage<ORDER>(mod, vx, vz, txx, tzz, txz, buoyVx, buoyVz);

    // velocity-side sources and the edge conditions on the velocities
    stage_calls::afterVelocities(mod, src, wav, bnd, itime, ixsrc, izsrc, src_nwav, f, verbose);

    // stresses from the new velocities
    {
        const int x0 = std::min(mod.ioPx, mod.ioTx), x1 = std::max(mod.iePx, mod.ieTx);
        for (int ix = crewLo(x0, x1), ixEnd = crewHi(x0, x1); ix < ixEnd; ix++)
            stressColumn<ORDER>(mod, ix, txx, tzz, txz, vx, vz, modP, modLambda, modMu);
        // sources and edges see complete stresses
        stepBarrier();
    }

    // stress-side sources and the edge conditions on the stresses
    stage_calls::afterStresses(mod, src, wav, bnd, itime, ixsrc, izsrc, src_nwav, f, verbose);
    return 0;
}

}  // namespace elastic_detail

#undef EAI

#endif
