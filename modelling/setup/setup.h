// Public entry points of tremora's model and source set-up. getParameters itself
// is declared with the records in modelling.h.
#ifndef TREMORA_SETUP_H
#define TREMORA_SETUP_H

#include "modelling.h"
#include "setup_sources.h"

// Header probe of a model file (SU, one trace per x, one sample per depth):
// samples per trace n1, traces n2, spacings d1 (depth) and d2 (x), origins f1, f2,
// the smallest and largest sample (zero_skip != 0: the smallest non-zero one) and
// axis = 1 when the first trid is 130. A malformed or truncated file, or a grid that
// is not square, ends the program naming the file. Returns 0.
int getModelInfo(const char *file_name, int *n1, int *n2, float *d1, float *d2, float *f1,
                 float *f2, float *min, float *max, int *axis, int zero_skip, int verbose);

// Header probe of a signature file: samples per trace n1, traces n2, sample interval
// d1 [s], trace spacing d2, start time f1 [s] and the frequency estimate fmax [Hz]
// (left untouched when no trace gives one). With no file name nothing is set. Returns 0.
int getWaveletInfo(const char *file_src, int *n1, int *n2, float *d1, float *d2, float *f1,
                   float *fmax, int verbose);

// Receiver x, source x, receiver depth and source depth [m] of each of the n2 traces
// of a signature file of n1 samples per trace, into caller-owned arrays of n2 floats;
// the scales of the first header apply to every trace. Returns 0.
int getWaveletHeaders(const char *file_src, int n1, int n2, float *gx, float *sx,
                      float *gelev, float *selev);

// Fills the staggered coefficient arrays (paddedNz*paddedNx floats each, zero-filled
// by the caller) from the model files: buoyancies and moduli times dt/dx, and for the
// visco schemes the relaxation arrays (1/tau_sigma, tau_epsilon, unscaled); absorbing
// zones repeat the nearest model value. Arrays a scheme does not use may be null.
int readModel(ModelGrid mod, BoundaryConditions bnd, float *buoyVx, float *buoyVz,
              float *modP, float *modLambda, float *modMu, float *relaxSigma,
              float *relaxEpsS, float *relaxEpsP);

#endif
