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
// Every per-point factor depends on that point alone, so a column needs no scratch
// storage: the three normal-stress passes are fused into one loop over the rows,
// which streams txx, tzz and their memory variables once, and the shear part is a
// second loop over the same column that forms its own Me, Mr, Fa and Fb with the
// same operations. Forming them twice is cheaper than one loop over every array of
// the column: that loop kept some twenty streams open at once and ran out of
// vector registers, while the second loop finds the relaxation and shear-modulus
// rows it rereads still in cache.
#include "elastic_step.h"

namespace {

constexpr float c1 = stencil::Coef<4>::c1, c2 = stencil::Coef<4>::c2;

// Row pointers of one column of every array the stress stage touches.
struct Column {
    const float *__restrict__ A, *__restrict__ epsS, *__restrict__ mu, *__restrict__ epsP, *__restrict__ mp;
    float *__restrict__ xx, *__restrict__ zz, *__restrict__ xz;
    float *__restrict__ rxx, *__restrict__ rzz, *__restrict__ rxz;
    const float *__restrict__ vx0, *__restrict__ vxp1, *__restrict__ vxp2, *__restrict__ vxm1;
    const float *__restrict__ vz0, *__restrict__ vzm1, *__restrict__ vzp1, *__restrict__ vzm2;
    float ddt;
};

// Normal stresses at row iz, given the shear factors of the point.
#define TREMORA_INLINE inline __attribute__((always_inline))
TREMORA_INLINE void normalPart(const Column &c, int iz, float a, float Me, float Mr, float Fa, float Fb)
{
    const float dvx_dx = c1 * (c.vxp1[iz] - c.vx0[iz]) + c2 * (c.vxp2[iz] - c.vxm1[iz]);
    const float dvz_dz = c1 * (c.vz0[iz + 1] - c.vz0[iz]) + c2 * (c.vz0[iz + 2] - c.vz0[iz - 1]);
    const float tp = a * c.epsP[iz];
    const float Pe = c.mp[iz] * tp;
    const float Pr = 0.5 * (1.0 - tp) * a * c.mp[iz];
    c.xx[iz] -= Pe * dvx_dx + (Pe - 2.0 * Me) * dvz_dz + c.rxx[iz];
    c.zz[iz] -= (Pe - 2.0 * Me) * dvx_dx + Pe * dvz_dz + c.rzz[iz];
    const float mxx = Fa * (Fb * c.rxx[iz] + Pr * (dvx_dx + dvz_dz) - Mr * dvz_dz);
    const float mzz = Fa * (Fb * c.rzz[iz] + Pr * (dvx_dx + dvz_dz) - Mr * dvx_dx);
    c.rxx[iz] = mxx;
    c.xx[iz] -= mxx;
    c.rzz[iz] = mzz;
    c.zz[iz] -= mzz;
}

// Shear stress at row iz, given the factors of the point.
TREMORA_INLINE void shearPart(const Column &c, int iz, float Me, float Mr, float Fa, float Fb)
{
    const float dvx_dz = c1 * (c.vx0[iz] - c.vx0[iz - 1]) + c2 * (c.vx0[iz + 1] - c.vx0[iz - 2]);
    const float dvz_dx = c1 * (c.vz0[iz] - c.vzm1[iz]) + c2 * (c.vzp1[iz] - c.vzm2[iz]);
    c.xz[iz] -= Me * (dvx_dz + dvz_dx) + c.rxz[iz];
    const float mxz = Fa * (Fb * c.rxz[iz] + 0.5 * Mr * (dvx_dz + dvz_dx));
    c.rxz[iz] = mxz;
    c.xz[iz] -= mxz;
}

// Factors shared by both parts at row iz: the S relaxation and the memory weights.
TREMORA_INLINE void factors(const Column &c, int iz, float &a, float &Me, float &Mr, float &Fa, float &Fb)
{
    a = c.A[iz];
    const float ts = a * c.epsS[iz];
    Me = c.mu[iz] * ts;
    Mr = (1.0 - ts) * a * c.mu[iz];
    Fa = 1.0 / (c.ddt + 0.5 * a);
    Fb = c.ddt - 0.5 * a;
}

TREMORA_INLINE void normalPoint(const Column &c, int iz)
{
    float a, Me, Mr, Fa, Fb;
    factors(c, iz, a, Me, Mr, Fa, Fb);
    normalPart(c, iz, a, Me, Mr, Fa, Fb);
}

TREMORA_INLINE void shearPoint(const Column &c, int iz)
{
    float a, Me, Mr, Fa, Fb;
    factors(c, iz, a, Me, Mr, Fa, Fb);
    shearPart(c, iz, Me, Mr, Fa, Fb);
}

// One column of the stress stage: the normal-stress rows, then the shear-stress
// rows. The double-precision factors make these loops arithmetic-bound on narrow
// vectors, so they are also built for AVX2 and AVX-512 and the widest form the
// processor has is chosen at load time; every form performs the same IEEE
// operations on every point (no contraction), so the bits agree.
__attribute__((target_clones("avx512f", "avx2", "default")))
void stressColumn(const Column &c, bool normal, bool shear, int ioPz, int iePz, int ioTz, int ieTz)
{
    if (normal) {
#pragma omp simd
        for (int iz = ioPz; iz < iePz; iz++) normalPoint(c, iz);
    }
    if (shear) {
#pragma omp simd
        for (int iz = ioTz; iz < ieTz; iz++) shearPoint(c, iz);
    }
}

#undef TREMORA_INLINE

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

    const stage_calls::Fields f{vx, vz, tzz, txx, txz, buoyVx, buoyVz, modP, modLambda, modMu};

    // velocities from the stresses of the previous half step, as in elastic4 (ends with a barrier)
    elastic_detail::velocityStage<4>(mod, vx, vz, txx, tzz, txz, buoyVx, buoyVz);

    // velocity-side sources and the edge conditions on the velocities
    stage_calls::afterVelocities(mod, src, wav, bnd, itime, ixsrc, izsrc, src_nwav, f, verbose);

    // Stresses and memory variables, one sweep over the union of the normal- and
    // shear-stress columns; a column does the parts it belongs to. Apart from the
    // elastic stress column, as its moduli and memory factors are formed in double
    // precision.
    {
        const int x0 = mod.ioPx < mod.ioTx ? mod.ioPx : mod.ioTx;
        const int x1 = mod.iePx > mod.ieTx ? mod.iePx : mod.ieTx;
        for (int ix = crewLo(x0, x1), ixEnd = crewHi(x0, x1); ix < ixEnd; ix++) {
            Column c;
            c.A = relaxSigma + idx(ix, 0, n1);
            c.epsS = relaxEpsS + idx(ix, 0, n1);
            c.mu = modMu + idx(ix, 0, n1);
            c.epsP = relaxEpsP + idx(ix, 0, n1);
            c.mp = modP + idx(ix, 0, n1);
            c.xx = txx + idx(ix, 0, n1);
            c.zz = tzz + idx(ix, 0, n1);
            c.xz = txz + idx(ix, 0, n1);
            c.rxx = memoryTxx + idx(ix, 0, n1);
            c.rzz = memoryTzz + idx(ix, 0, n1);
            c.rxz = memoryTxz + idx(ix, 0, n1);
            c.vx0 = vx + idx(ix, 0, n1);
            c.vxp1 = vx + idx(ix + 1, 0, n1);
            c.vxp2 = vx + idx(ix + 2, 0, n1);
            c.vxm1 = vx + idx(ix - 1, 0, n1);
            c.vz0 = vz + idx(ix, 0, n1);
            c.vzm1 = vz + idx(ix - 1, 0, n1);
            c.vzp1 = vz + idx(ix + 1, 0, n1);
            c.vzm2 = vz + idx(ix - 2, 0, n1);
            c.ddt = ddt;
            stressColumn(c, ix >= mod.ioPx && ix < mod.iePx, ix >= mod.ioTx && ix < mod.ieTx, mod.ioPz,
                         mod.iePz, mod.ioTz, mod.ieTz);
        }
        // sources and edges see complete stresses
        stepBarrier();
    }

    // stress-side sources and the edge conditions on the stresses
    stage_calls::afterStresses(mod, src, wav, bnd, itime, ixsrc, izsrc, src_nwav, f, verbose);
    return 0;
}
