/*
 * Passes its arguments unchanged to rc1_fft; one variant takes the integers by pointer.
 */
#include "fft.h"
void rc1fft(float *r, FloatComplex *c, int n, int sign) { rc1_fft(r, c, n, sign); }
void Rrc1fft(float *r, FloatComplex *c, int n, int sign) { rc1_fft(r, c, n, sign); }
void rc1fftf(float *r, FloatComplex *c, int *n, int *sign) { rc1_fft(r, c, *n, *sign); }
