// The power-of-two sweeps of the SIMD transforms (fft_pow2.inc) built for 16-wide vectors;
// fft_simd.cpp calls them on processors that have AVX-512. The operations are those of the
// 4- and 8-wide builds, so the bits are the same.
#include <immintrin.h>

#include "fft.h"

#include <cstddef>
#include <utility>

// Only the functions defined from here on are built for AVX-512 (as in fft_simd_avx2.cpp).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
// GCC 12 warns about the deliberately undefined vectors inside its own AVX-512 headers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

struct T16 {
    using V = __m512;
    static constexpr int W = 16;
    static V ld(const float *p) { return _mm512_loadu_ps(p); }
    static void st(float *p, V v) { _mm512_storeu_ps(p, v); }
    static V bc(float x) { return _mm512_set1_ps(x); }
    // sixteen complex values from interleaved storage, the imaginary parts times flip if F
    template <bool F>
    static void ldz(const float *zf, V flip, V &re, V &im)
    {
        const __m512i ev = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const __m512i od = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        const V a = ld(zf), b = ld(zf + 16);
        re = _mm512_permutex2var_ps(a, ev, b);
        im = _mm512_permutex2var_ps(a, od, b);
        if (F) im = flip * im;
    }
    static V rev(V v)
    {
        return _mm512_permutexvar_ps(_mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), v);
    }
    // sixteen complex values to interleaved storage, the imaginary parts times flip
    static void stz(float *zf, V re, V imv, V flip)
    {
        const V im = flip * imv;
        const __m512i lo = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        const __m512i hi = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        st(zf, _mm512_permutex2var_ps(re, lo, im));
        st(zf + 16, _mm512_permutex2var_ps(re, hi, im));
    }
    // 16 x 16 transpose: lane l of r[t] to o[16 l + t]
    static void rows16(V *r, float *o)
    {
        V t[16], u[16];
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            t[2 * i] = _mm512_unpacklo_ps(r[2 * i], r[2 * i + 1]);
            t[2 * i + 1] = _mm512_unpackhi_ps(r[2 * i], r[2 * i + 1]);
        }
#pragma GCC unroll 4
        for (int i = 0; i < 4; i++) {
            u[4 * i] = _mm512_shuffle_ps(t[4 * i], t[4 * i + 2], 0x44);
            u[4 * i + 1] = _mm512_shuffle_ps(t[4 * i], t[4 * i + 2], 0xEE);
            u[4 * i + 2] = _mm512_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0x44);
            u[4 * i + 3] = _mm512_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0xEE);
        }
        // u[4i + c], 128-bit block b: rows 4i..4i+3 of column 4b + c
#pragma GCC unroll 4
        for (int c = 0; c < 4; c++) {
            const V v0 = _mm512_shuffle_f32x4(u[c], u[4 + c], 0x88), v1 = _mm512_shuffle_f32x4(u[c], u[4 + c], 0xDD);
            const V w0 = _mm512_shuffle_f32x4(u[8 + c], u[12 + c], 0x88),
                    w1 = _mm512_shuffle_f32x4(u[8 + c], u[12 + c], 0xDD);
            st(o + 16 * c, _mm512_shuffle_f32x4(v0, w0, 0x88));
            st(o + 16 * (8 + c), _mm512_shuffle_f32x4(v0, w0, 0xDD));
            st(o + 16 * (4 + c), _mm512_shuffle_f32x4(v1, w1, 0x88));
            st(o + 16 * (12 + c), _mm512_shuffle_f32x4(v1, w1, 0xDD));
        }
    }
};
using VT = T16;
using FP = T16;

#include "fft_pow2.inc"

}  // namespace

namespace fftlib {
void forward_avx512_pow2(int n, int npass, const int *radix, const float *w, float *xr, float *xi, float *yr,
                         float *yi, float *&rr, float *&ri)
{
    Pow2Entries<>::forward(n, npass, radix, w, xr, xi, yr, yi, rr, ri);
}

void cc_avx512_pow2(int n, int npass, const int *radix, const float *w, FloatComplex *z, float flip, float *xr,
                    float *xi, float *yr, float *yi)
{
    Pow2Entries<>::cc(n, npass, radix, w, z, flip, xr, xi, yr, yi);
}

void rc_avx512_pow2(int N, int npass, const int *radix, const float *w, const float *post, const float *r,
                    FloatComplex *c, float f, float *xr, float *xi, float *yr, float *yi)
{
    Pow2Entries<>::rc(N, npass, radix, w, post, r, c, f, xr, xi, yr, yi);
}

void cr_avx512_pow2(int N, int npass, const int *radix, const float *w, const float *post, const FloatComplex *c,
                    float *r, float f, float *xr, float *xi, float *yr, float *yi)
{
    Pow2Entries<>::cr(N, npass, radix, w, post, c, r, f, xr, xi, yr, yi);
}
}  // namespace fftlib

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
