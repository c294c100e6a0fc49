/*
 * Passes its arguments unchanged to rcm_fft; one variant takes the integers by pointer.
 */
#include "fft.h"
void rcmfft(float *r, FloatComplex *c, int n, int ntrc, int ldr, int ldc, int sign)
{
    rcm_fft(r, c, n, ntrc, ldr, ldc, sign);
}
void rcmfftf(float *r, FloatComplex *c, int *n, int *ntrc, int *ldr, int *ldc, int *sign)
{
    rcm_fft(r, c, *n, *ntrc, *ldr, *ldc, *sign);
}
