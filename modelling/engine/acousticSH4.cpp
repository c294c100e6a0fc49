// Fourth-order SH step (scheme 1, order 4, sh set) on the arrays of the acoustic
// scheme: p carries the out-of-plane particle velocity v_y, vx and vz the shear
// stresses on the x and z faces, modP the shear modulus and buoyVx the buoyancy
// (both times dt/dx).
//
// Staggering as in the acoustic scheme: vx (tau_xy) half a cell before p (v_y) in
// x, vz (tau_zy) half a cell before it in z.
//
// The SH equations are the acoustic ones with the roles of the two coefficients
// exchanged. The edge routines build their absorbing zones and PML for acoustic
// fields, so they are handed the coefficients in the acoustic roles of the SH
// fields: the shear modulus where they expect buoyancy, the buoyancy where they
// expect the pressure modulus. Their zones then update the stresses with the same
// modulus as the interior and absorb, instead of being off by (rho*beta)^2 and
// reflecting. With that exchange the acoustic PML is a PML of the SH fields as
// well, so, as in the acoustic kernels, the v_y update leaves the PML strips to it.
// On the edges the acoustic conditions read: a "free" edge clamps v_y to zero and
// a "rigid" edge is traction-free (the stress across it vanishes).
#include "kernels.h"

#include "acoustic_step.h"

// Also built for AVX2, chosen at load time, as acoustic4 is: the same IEEE operations on
// every point in either form.
__attribute__((target_clones("avx2", "default")))
int acousticSH4(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd,
                int itime, int ixsrc, int izsrc, float **src_nwav,
                float *vx, float *vz, float *p, float *buoyVx, float *buoyVz, float *modP,
                int verbose)
{
    // Shear stresses from the velocity of the previous half step: the acoustic
    // velocity update with the shear modulus in the place of the buoyancy.
    acoustic_detail::velocityStage<4>(mod, vx, vz, p, modP, modP);
    stepBarrier();

    // Force sources act on the stresses.
    if (src.type > 5)
        applySource(mod, src, wav, bnd, itime, ixsrc, izsrc, vx, vz, p, nullptr, nullptr, buoyVx,
                    buoyVz, modP, src_nwav, verbose);

    // Stress-side edges with the coefficients in their acoustic roles; this exchange
    // keeps these calls apart from the shared ones of viscoacoustic4.
    boundariesP(mod, bnd, vx, vz, p, nullptr, nullptr, modP, modP, buoyVx, nullptr, nullptr, itime,
                verbose);

    // Out-of-plane velocity from the new stresses: the acoustic pressure update with
    // the buoyancy in the place of the modulus; PML strips are left to the edges
    // (ends with a barrier).
    acoustic_detail::pressureStage<4>(mod, bnd, p, vx, vz, buoyVx);

    // Sources on the out-of-plane velocity.
    if (src.type < 6)
        applySource(mod, src, wav, bnd, itime, ixsrc, izsrc, vx, vz, p, nullptr, nullptr, buoyVx,
                    buoyVz, modP, src_nwav, verbose);

    // Velocity-side edges, keeping sources that lie on a free or rigid edge.
    storeSourceOnSurface(mod, src, bnd, ixsrc, izsrc, vx, vz, p, nullptr, nullptr, verbose);
    boundariesV(mod, bnd, vx, vz, p, nullptr, nullptr, modP, modP, buoyVx, nullptr, nullptr, itime,
                verbose);
    reStoreSourceOnSurface(mod, src, bnd, ixsrc, izsrc, vx, vz, p, nullptr, nullptr, verbose);
    return 0;
}
