// Fourth-order elastic velocity-stress step (scheme 3, order 4); the stencil and
// stage order live in elastic_step.h.
#include "elastic_step.h"

// The velocity stage of one column, shared with the visco-elastic step. Built for AVX2 and
// AVX-512 too, the widest form the processor has chosen at load time: the wider vectors
// cut its instruction count, which shows on grids that partly stay in cache between the
// stages. Every form performs the same IEEE operations on every point.
__attribute__((target_clones("avx512f", "avx2", "default")))
void elasticVelocityColumn4(const ModelGrid &mod, int ix, float *vx, float *vz, const float *txx,
                            const float *tzz, const float *txz, const float *buoyVx, const float *buoyVz)
{
    elastic_detail::velocityColumn<4>(mod, ix, vx, vz, txx, tzz, txz, buoyVx, buoyVz);
}

// Also built for AVX2, chosen at load time, as acoustic4 is: the same IEEE operations on
// every point in either form.
__attribute__((target_clones("avx2", "default")))
int elastic4(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd,
             int itime, int ixsrc, int izsrc, float **src_nwav,
             float *vx, float *vz, float *tzz, float *txx, float *txz,
             float *buoyVx, float *buoyVz, float *modP, float *modLambda, float *modMu,
             int verbose)
{
    return elastic_detail::elasticStep<4>(mod, src, wav, bnd, itime, ixsrc, izsrc, src_nwav, vx, vz, tzz, txx,
                                          txz, buoyVx, buoyVz, modP, modLambda, modMu, verbose);
}
