// The passes of the SIMD transforms built for 8-wide vectors; fft_simd.cpp calls them
// on processors that have AVX2. The operations are those of the 4-wide build.
#include <immintrin.h>

#include "fft.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <utility>

// Only the functions defined from here on are built for AVX2, never the inline ones of
// the headers above, which the linker may pick for callers on any processor. clang
// ignores GCC's target pragma; its attribute pragma marks the same functions.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#define FFT_MODULES_ABI avx2
#include "fft_modules.h"

namespace {
constexpr int kWide = 8;
#define FFT_FORWARD forward_impl
#include "fft_passes.inc"
#undef FFT_FORWARD
}  // namespace

// ---- powers of two: two passes per sweep (fft_pow2.inc) on 8-wide vectors ---------------

namespace {

// Transposes an 8 x 8 block of floats in place in three rounds: pairs of rows, groups of four,
// then 128-bit halves. The first two rounds work inside each half, so u0 holds column 0 of rows 0
// to 3 in its low half and column 4 in its high half.
inline void transpose8(__m256 *r)
{
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    // Selector 0x20 joins the low halves, giving columns 0 to 3; 0x31 below joins the high halves,
    // giving columns 4 to 7.
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// The vector operations that fft_pow2.inc is compiled against, through VT and FP. T16 offers the
// same members at width 16, so a change to this interface must be made in both. The unnamed
// namespace keeps the two instantiations apart at link time.
struct T8 {
    using V = __m256;
    static constexpr int W = 8;
    // Loads and stores are the unaligned forms, so p needs no 32-byte alignment.
    static V ld(const float *p) { return _mm256_loadu_ps(p); }
    static void st(float *p, V v) { _mm256_storeu_ps(p, v); }
    static V bc(float x) { return _mm256_set1_ps(x); }
    // eight complex values from interleaved storage, the imaginary parts times flip if F
    template <bool F>
    static void ldz(const float *zf, V flip, V &re, V &im)
    {
        // Gathers the even lanes in the low half and the odd lanes in the high half: a becomes
        // re0..re3, im0..im3, and b the same for values 4 to 7.
        const __m256i perm = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        const V a = _mm256_permutevar8x32_ps(ld(zf), perm), b = _mm256_permutevar8x32_ps(ld(zf + 8), perm);
        re = _mm256_permute2f128_ps(a, b, 0x20);
        im = _mm256_permute2f128_ps(a, b, 0x31);
        if (F) im = flip * im;
    }
    static V rev(V v) { return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }
    // eight complex values to interleaved storage, the imaginary parts times flip
    static void stz(float *zf, V re, V imv, V flip)
    {
        const V im = flip * imv;
        // Unpacking works per 128-bit half, so lo holds values 0, 1, 4, 5 and hi holds 2, 3, 6, 7;
        // the permutes restore the order.
        const V lo = _mm256_unpacklo_ps(re, im), hi = _mm256_unpackhi_ps(re, im);
        st(zf, _mm256_permute2f128_ps(lo, hi, 0x20));
        st(zf + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    // Writes lane l of r[t] to o[16 l + t], 128 floats in all, and overwrites r on the way. Lane 3
    // of r[10], for example, lands at o[58].
    static void rows16(V *r, float *o)
    {
        transpose8(r);
        transpose8(r + 8);
#pragma GCC unroll 8
        for (int l = 0; l < 8; l++) {
            st(o + 16 * l, r[l]);
            st(o + 16 * l + 8, r[8 + l]);
        }
    }
};
using VT = T8;
using FP = T8;

#include "fft_pow2.inc"

}  // namespace

namespace fftlib {
// rr and ri are references to pointers, so the passes can set the caller's own pointers.
void forward_avx2(int n, int npass, const int *radix, const float *w, float *xr, float *xi, float *yr, float *yi,
                  float *&rr, float *&ri)
{
    forward_impl(n, npass, radix, w, xr, xi, yr, yi, rr, ri);
}

void forward_avx2_pow2(int n, int npass, const int *radix, const float *w, float *xr, float *xi, float *yr,
                       float *yi, float *&rr, float *&ri)
{
    Pow2Entries<>::forward(n, npass, radix, w, xr, xi, yr, yi, rr, ri);
}

void cc_avx2_pow2(int n, int npass, const int *radix, const float *w, FloatComplex *z, float flip, float *xr,
                  float *xi, float *yr, float *yi)
{
    Pow2Entries<>::cc(n, npass, radix, w, z, flip, xr, xi, yr, yi);
}

void rc_avx2_pow2(int N, int npass, const int *radix, const float *w, const float *post, const float *r,
                  FloatComplex *c, float f, float *xr, float *xi, float *yr, float *yi)
{
    Pow2Entries<>::rc(N, npass, radix, w, post, r, c, f, xr, xi, yr, yi);
}

void cr_avx2_pow2(int N, int npass, const int *radix, const float *w, const float *post, const FloatComplex *c,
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
