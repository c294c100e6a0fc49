/*
 * Thin wrappers that pass value or pointer arguments to one transform.
 */
#include "focusing.h"

void cc1fft(FloatComplex *z, int n, int sign) { cc1_fft(z, n, sign); }
void Rcc1fft(FloatComplex *z, int n, int sign) { cc1_fft(z, n, sign); }
void cc1fft_(FloatComplex *z, int *n, int *sign) { cc1_fft(z, *n, *sign); }
