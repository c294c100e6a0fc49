// Scheme kernels beyond the plain acoustic ones: visco-acoustic, elastic (orders 4
// and 6), visco-elastic, SH and the qr-blended acoustic kernel of scheme -1.
//
// Every kernel advances its wavefield by one time step. It must be called by every
// thread of the per-step parallel section: its loops are work-shared and its stages
// end with barriers that all threads pass. Records come by value (each thread works
// on its own copy); arrays are the driver's grids of paddedNz*paddedNx floats in
// column order (idx(ix, iz, paddedNz)). Coefficient arrays hold their physical
// value times dt/dx. Each kernel returns 0.
#ifndef TREMORA_ENGINE_KERNELS_H
#define TREMORA_ENGINE_KERNELS_H

#include "modelling.h"

// ischeme 2: p carries one standard-linear-solid memory variable memoryP.
// relaxSigma = 1/tau_sigma [1/s], relaxEpsP = tau_epsilon [s].
int viscoacoustic4(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd,
                   int itime, int ixsrc, int izsrc, float **src_nwav,
                   float *vx, float *vz, float *p, float *buoyVx, float *buoyVz, float *modP,
                   float *relaxSigma, float *relaxEpsP, float *memoryP, int verbose);

// ischeme 3, iorder 4 and 6: velocity-stress elastic step. modP = lambda+2mu,
// modLambda = lambda (normal-stress points), modMu = mu (shear points).
int elastic4(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd,
             int itime, int ixsrc, int izsrc, float **src_nwav,
             float *vx, float *vz, float *tzz, float *txx, float *txz,
             float *buoyVx, float *buoyVz, float *modP, float *modLambda, float *modMu,
             int verbose);
// The elastic4 velocity update of column ix (vx rows ioXz..ieXz-1 when ix is a vx column,
// vz likewise), shared by the elastic and visco-elastic steps.
void elasticVelocityColumn4(const ModelGrid &mod, int ix, float *vx, float *vz, const float *txx,
                            const float *tzz, const float *txz, const float *buoyVx, const float *buoyVz);
int elastic6(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd,
             int itime, int ixsrc, int izsrc, float **src_nwav,
             float *vx, float *vz, float *tzz, float *txx, float *txz,
             float *buoyVx, float *buoyVz, float *modP, float *modLambda, float *modMu,
             int verbose);

// ischeme 4: elastic step with one memory variable per stress component.
// relaxEpsP, relaxEpsS = tau_epsilon of P and S [s].
int viscoelastic4(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd,
                  int itime, int ixsrc, int izsrc, float **src_nwav,
                  float *vx, float *vz, float *tzz, float *txx, float *txz,
                  float *buoyVx, float *buoyVz, float *modP, float *modLambda, float *modMu,
                  float *relaxSigma, float *relaxEpsP, float *relaxEpsS,
                  float *memoryTxz, float *memoryTxx, float *memoryTzz, int verbose);

// ischeme 1, iorder 4, sh set: p is the out-of-plane velocity, vx and vz the two
// shear stresses, modP the shear modulus and buoyVx the buoyancy. The edge
// routines receive the coefficients in the acoustic roles of these fields.
int acousticSH4(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd,
                int itime, int ixsrc, int izsrc, float **src_nwav,
                float *vx, float *vz, float *p, float *buoyVx, float *buoyVz, float *modP,
                int verbose);

// ischeme -1: fourth-order acoustic step whose updates are blended with qr, with its
// own loop bounds and its own velocity tapers on all four sides (no edge routines).
// Prints its bounds on every thread at itime 0; ends the program with a message
// when iorder leaves fewer than two ghost cells (iorder 2).
int acoustic4_qr(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd,
                 int itime, int ixsrc, int izsrc, float **src_nwav,
                 float *vx, float *vz, float *p, float *buoyVx, float *buoyVz, float *modP,
                 int verbose);

#endif
