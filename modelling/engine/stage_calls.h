// The source and edge calls a kernel makes around its two stages, shared by the
// kernels that make them in the same order: elastic4/6, viscoelastic4 and
// viscoacoustic4 (whose pressure stands in the place of tzz, with no txx, txz,
// modLambda or modMu).
#ifndef TREMORA_ENGINE_STAGE_CALLS_H
#define TREMORA_ENGINE_STAGE_CALLS_H

#include "boundaries.h"
#include "engine.h"

namespace stage_calls {

// The arrays of a step as the source and edge routines take them.
struct Fields {
    float *vx, *vz, *tzz, *txx, *txz;
    float *buoyVx, *buoyVz, *modP, *modLambda, *modMu;
};

// Force and potential sources act on the velocities, then the velocity edges: rigid
// walls, absorbing zones and, in the acoustic schemes, the free-surface mirror.
inline __attribute__((always_inline)) void afterVelocities(const ModelGrid &mod, const SourceArray &src,
                                                           const WaveletSpec &wav, const BoundaryConditions &bnd,
                                                           int itime, int ixsrc, int izsrc, float **src_nwav,
                                                           const Fields &f, int verbose)
{
    if (src.type > 5)
        applySource(mod, src, wav, bnd, itime, ixsrc, izsrc, f.vx, f.vz, f.tzz, f.txx, f.txz, f.buoyVx,
                    f.buoyVz, f.modP, src_nwav, verbose);
    boundariesP(mod, bnd, f.vx, f.vz, f.tzz, f.txx, f.txz, f.buoyVx, f.buoyVz, f.modP, f.modLambda, f.modMu,
                itime, verbose);
}

// Pressure, stress and S-potential sources act on the stresses (or the pressure),
// then their edges, keeping sources that lie on a free or rigid edge.
inline __attribute__((always_inline)) void afterStresses(const ModelGrid &mod, const SourceArray &src,
                                                         const WaveletSpec &wav, const BoundaryConditions &bnd,
                                                         int itime, int ixsrc, int izsrc, float **src_nwav,
                                                         const Fields &f, int verbose)
{
    if (src.type < 6)
        applySource(mod, src, wav, bnd, itime, ixsrc, izsrc, f.vx, f.vz, f.tzz, f.txx, f.txz, f.buoyVx,
                    f.buoyVz, f.modP, src_nwav, verbose);
    storeSourceOnSurface(mod, src, bnd, ixsrc, izsrc, f.vx, f.vz, f.tzz, f.txx, f.txz, verbose);
    boundariesV(mod, bnd, f.vx, f.vz, f.tzz, f.txx, f.txz, f.buoyVx, f.buoyVz, f.modP, f.modLambda, f.modMu,
                itime, verbose);
    reStoreSourceOnSurface(mod, src, bnd, ixsrc, izsrc, f.vx, f.vz, f.tzz, f.txx, f.txz, verbose);
}

}  // namespace stage_calls

#endif
