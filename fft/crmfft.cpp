/*
 * Hands both call forms to crm_fft; ldc precedes ldr, the reverse of rcmfft.
 */
#include "fft.h"
void crmfft(FloatComplex *c, float *r, int n, int ntrc, int ldc, int ldr, int sign)
{
    crm_fft(c, r, n, ntrc, ldc, ldr, sign);
}
void crmfftf(FloatComplex *c, float *r, int *n, int *ntrc, int *ldc, int *ldr, int *sign)
{
    crm_fft(c, r, *n, *ntrc, *ldc, *ldr, *sign);
}
