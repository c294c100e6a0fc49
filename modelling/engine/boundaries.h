// Edge conditions of the time step: free surfaces (flat or following the
// topography row `surface` on the top), rigid walls, tapered absorbing zones and,
// for the acoustic scheme, the perfectly matched layer.
//
// Both routines must be called by every thread of the per-step parallel section at
// every step (they contain team barriers) and take the same argument list, so that
// a kernel can pass one set of pointers to both. Acoustic, visco-acoustic and SH
// kernels pass their pressure as `tzz` and null for txx, txz, modLambda, modMu.
// Every grid array is paddedNz x paddedNx floats, element (ix, iz) at
// ix*paddedNz + iz; the caller owns them all.
#ifndef TREMORA_ENGINE_BOUNDARIES_H
#define TREMORA_ENGINE_BOUNDARIES_H

#include "modelling.h"

// After the velocity update: writes vx and vz (acoustic free-surface mirror, rigid
// walls, PML velocity stage, taper zones). Creates the velocity-stage PML work
// arrays at itime 0 and releases them at itime nt-1. Returns 0.
int boundariesP(ModelGrid mod, BoundaryConditions bnd, float *vx, float *vz, float *tzz, float *txx,
                float *txz, float *buoyVx, float *buoyVz, float *modP, float *modLambda, float *modMu,
                int itime, int verbose);

// After the pressure or stress update (and the stress-side sources): writes tzz
// (pressure), txx, txz (PML pressure stage, acoustic and elastic free surfaces).
// Creates the pressure-stage PML work arrays at itime 0 and releases them at
// itime nt-1. Returns 0.
int boundariesV(ModelGrid mod, BoundaryConditions bnd, float *vx, float *vz, float *tzz, float *txx,
                float *txz, float *buoyVx, float *buoyVz, float *modP, float *modLambda, float *modMu,
                int itime, int verbose);

#endif
