/*
 * Hands both call forms to ccm_fft; the pointer form needs non-null scalars.
 */
#include "fft.h"
void ccmfft(FloatComplex *z, int n, int ntrc, int ldz, int sign) { ccm_fft(z, n, ntrc, ldz, sign); }
void ccmfftf(FloatComplex *z, int *n, int *ntrc, int *ldz, int *sign)
{
    ccm_fft(z, *n, *ntrc, *ldz, *sign);
}
