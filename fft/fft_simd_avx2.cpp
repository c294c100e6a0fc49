// The passes of the SIMD transforms built for 8-wide vectors; fft_simd.cpp calls them
// on processors that have AVX2. The operations are those of the 4-wide build.
#include <immintrin.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <utility>

#pragma GCC push_options
#pragma GCC target("avx2")

#define FFT_MODULES_ABI avx2
#include "fft_modules.h"

namespace {
constexpr int kWide = 8;
#define FFT_FORWARD forward_impl
#include "fft_passes.inc"
#undef FFT_FORWARD
}  // namespace

namespace fftlib {
void forward_avx2(int n, int npass, const int *radix, const float *w, float *xr, float *xi, float *yr, float *yi,
                  float *&rr, float *&ri)
{
    forward_impl(n, npass, radix, w, xr, xi, yr, yi, rr, ri);
}
}  // namespace fftlib

#pragma GCC pop_options
