// Fourth-order visco-acoustic step (scheme 2): the acoustic step with one
// standard-linear-solid memory variable memoryP on the pressure.
//
// Staggering: vx half a cell before p in x, vz half a cell before p in z.
//
// With A = 1/tau_sigma, tp = A*tau_epsilon and ddt = 1/dt the memory variable obeys
//   (ddt + A/2) r_new = (ddt - A/2) r_old + Pr (Dx + Dz),
// and p decreases by the unrelaxed increment Pe (Dx + Dz) and by r_old and r_new.
// Pr, Fa and Fb are formed in double precision where the constants 0.5 and 1 enter.
//
// The pressure stage shares out columns and runs all passes of a point in one
// fused loop. Every value depends on its own point only, so this gives the same
// bits as passes shared row by row within each column, without the three barriers
// per column and without scratch columns.
#include "kernels.h"

#include "acoustic_step.h"
#include "stage_calls.h"

namespace {

constexpr float c1 = stencil::Coef<4>::c1, c2 = stencil::Coef<4>::c2;

struct Column {
    float *__restrict__ p, *__restrict__ r;
    const float *__restrict__ mp, *__restrict__ A, *__restrict__ eps;
    const float *__restrict__ vx0, *__restrict__ vxp1, *__restrict__ vxp2, *__restrict__ vxm1, *__restrict__ vz;
};

// One column of the pressure stage. Its double-precision factors make it
// arithmetic-bound on narrow vectors, so it is also built for AVX2, chosen at load
// time where the processor has it; both forms perform the same IEEE operations
// on every point (no contraction), so the bits agree.
__attribute__((target_clones("avx2", "default")))
void pressureColumn(const Column &c, int z0, int z1, float ddt)
{
#pragma omp simd
    for (int iz = z0; iz < z1; iz++) {
        const float dvx_dx = c1 * (c.vxp1[iz] - c.vx0[iz]) + c2 * (c.vxp2[iz] - c.vxm1[iz]);
        const float dvz_dz = c1 * (c.vz[iz + 1] - c.vz[iz]) + c2 * (c.vz[iz + 2] - c.vz[iz - 1]);
        const float a = c.A[iz];
        const float Pe = c.mp[iz] * (a * c.eps[iz]);
        const float Pr = 0.5 * (1.0 - a * c.eps[iz]) * a * c.mp[iz];
        const float Fa = 1.0 / (ddt + 0.5 * a);
        const float Fb = ddt - 0.5 * a;
        c.p[iz] -= Pe * (dvz_dz + dvx_dx) + c.r[iz];
        const float rnew = Fa * (Fb * c.r[iz] + Pr * (dvx_dx + dvz_dz));
        c.r[iz] = rnew;
        c.p[iz] -= rnew;
    }
}

}  // namespace

// The velocity stage is built for AVX2 as well, as the pressure columns are.
__attribute__((target_clones("avx2", "default")))
int viscoacoustic4(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd,
                   int itime, int ixsrc, int izsrc, float **src_nwav,
                   float *vx, float *vz, float *p, float *buoyVx, float *buoyVz, float *modP,
                   float *relaxSigma, float *relaxEpsP, float *memoryP, int verbose)
{
    const int n1 = mod.paddedNz;
    const float ddt = 1.0f / mod.dt;

    const stage_calls::Fields f{vx, vz, p, nullptr, nullptr, buoyVx, buoyVz, modP, nullptr, nullptr};

    // Velocities from the pressure of the previous half step, as in acoustic4.
    acoustic_detail::velocityStage<4>(mod, vx, vz, p, buoyVx, buoyVz);
    stepBarrier();

    // velocity-side sources and the edge conditions on the velocities: free-surface
    // mirror, rigid walls, absorbing zones
    stage_calls::afterVelocities(mod, src, wav, bnd, itime, ixsrc, izsrc, src_nwav, f, verbose);

    // Pressure and its memory variable over the full pressure range; apart from the
    // acoustic pressure column, as its memory factors are formed in double precision.
    for (int ix = crewLo(mod.ioPx, mod.iePx), ixEnd = crewHi(mod.ioPx, mod.iePx); ix < ixEnd; ix++) {
        Column c;
        c.p = p + idx(ix, 0, n1);
        c.r = memoryP + idx(ix, 0, n1);
        c.mp = modP + idx(ix, 0, n1);
        c.A = relaxSigma + idx(ix, 0, n1);
        c.eps = relaxEpsP + idx(ix, 0, n1);
        c.vx0 = vx + idx(ix, 0, n1);
        c.vxp1 = vx + idx(ix + 1, 0, n1);
        c.vxp2 = vx + idx(ix + 2, 0, n1);
        c.vxm1 = vx + idx(ix - 1, 0, n1);
        c.vz = vz + idx(ix, 0, n1);
        pressureColumn(c, mod.ioPz, mod.iePz, ddt);
    }
    // sources and edges see the complete pressure
    stepBarrier();

    // pressure sources and the edge conditions on the pressure
    stage_calls::afterStresses(mod, src, wav, bnd, itime, ixsrc, izsrc, src_nwav, f, verbose);
    return 0;
}
