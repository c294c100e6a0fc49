/*
 * Three call forms of one complex-to-real transform, all ending in cr1_fft.
 */
#include "fft.h"
void cr1fft(FloatComplex *c, float *r, int n, int sign) { cr1_fft(c, r, n, sign); }
void Rcr1fft(FloatComplex *c, float *r, int n, int sign) { cr1_fft(c, r, n, sign); }
void cr1fftf(FloatComplex *c, float *r, int *n, int *sign) { cr1_fft(c, r, *n, *sign); }
