// Order-4 acoustic step; the stencil and stage order live in acoustic_step.h.
#include "acoustic_step.h"

// The cache-resident grids of many shots leave the step arithmetic-bound on narrow
// vectors, so it is also built for AVX2 and chosen at load time where the processor has
// it; both forms perform the same IEEE operations on every point (no contraction), so the
// bits agree.
__attribute__((target_clones("avx2", "default")))
int acoustic4(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd, int itime,
              int ixsrc, int izsrc, float **src_nwav, float *vx, float *vz, float *p,
              float *buoyVx, float *buoyVz, float *modP, int verbose)
{
    return acoustic_detail::acousticStep<4>(mod, src, wav, bnd, itime, ixsrc, izsrc, src_nwav, vx, vz,
                                              p, buoyVx, buoyVz, modP, verbose);
}
