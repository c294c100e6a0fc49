// Up/down decomposition of the pressure recorded along one horizontal line, in the
// frequency-wavenumber domain. Spectra are frequency-major: element (iw, ikx) at
// iw*nkx + ikx for iw = 0 .. nt/2, as xt2wkx produces them with leading dimension nkx.
#ifndef TREMORA_DECOMPOSITION_H
#define TREMORA_DECOMPOSITION_H

#include "fft.h"

// up = (P - L Vz)/2 and down = (P + L Vz)/2 with L = w rho / kz, tapered in wavenumber
// up to the propagation angle estimated from the spectra (or the parameter kangle).
// Every element of up and down is written; bins outside [fmin, fmax] are zero.
// up may be the same array as p and down the same as vz (each element is read
// before it is overwritten), so the caller can decompose in place.
void kxwdecomp(FloatComplex *p, FloatComplex *vz, FloatComplex *up, FloatComplex *down,
               int nkx, float dx, int nt, float dt, float fmin, float fmax, float cp, float rho,
               int verbose);

// The operator of one angular frequency w into L (nkx values), with stabilisation (eps k)^2.
void decud(int nkx, FloatComplex *L, float w, float rho, float cp, float dx, float angle, float eps);
// 1/sqrt(x + stab) for x > 0, i/sqrt(stab - x) for x < 0, 0 for x = 0.
FloatComplex firoot(float x, float stab);
// Stabilised inverse of the principal square root of z.
FloatComplex ciroot(FloatComplex z, float stab);
// Principal square root of z.
FloatComplex nwr_csqrt(FloatComplex z);

#endif
