// Order-2 acoustic step; the stencil and stage order live in acoustic_step.h.
#include "acoustic_step.h"

// Also built for AVX2, chosen at load time, as acoustic4 is: the same IEEE operations on
// every point in either form.
__attribute__((target_clones("avx2", "default")))
int acoustic2(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd, int itime,
              int ixsrc, int izsrc, float **src_nwav, float *vx, float *vz, float *p,
              float *buoyVx, float *buoyVz, float *modP, int verbose)
{
    return acoustic_detail::acousticStep<2>(mod, src, wav, bnd, itime, ixsrc, izsrc, src_nwav, vx, vz,
                                              p, buoyVx, buoyVz, modP, verbose);
}
