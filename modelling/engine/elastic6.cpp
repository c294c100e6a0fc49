// Sixth-order elastic velocity-stress step (scheme 3, order 6); the stencil and
// stage order live in elastic_step.h.
#include "elastic_step.h"

// Also built for AVX2, chosen at load time, as acoustic4 is: the same IEEE operations on
// every point in either form.
__attribute__((target_clones("avx2", "default")))
int elastic6(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd,
             int itime, int ixsrc, int izsrc, float **src_nwav,
             float *vx, float *vz, float *tzz, float *txx, float *txz,
             float *buoyVx, float *buoyVz, float *modP, float *modLambda, float *modMu,
             int verbose)
{
    return elastic_detail::elasticStep<6>(mod, src, wav, bnd, itime, ixsrc, izsrc, src_nwav, vx, vz, tzz, txx,
                                          txz, buoyVx, buoyVz, modP, modLambda, modMu, verbose);
}
