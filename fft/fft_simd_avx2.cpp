// The passes of the SIMD transforms built for 8-wide vectors; fft_simd.cpp calls them
// on processors that have AVX2. The operations are those of the 4-wide build.
#include <immintrin.h>

#include "fft.h"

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

// ---- powers of two: two radix-4 passes per sweep over the data ----------------------------
//
// The same butterflies as the pass-by-pass driver above, element for element and in the
// same order, but two consecutive radix-4 passes (or a radix-4 and the last radix-2 pass)
// run on values held in registers, so the data are read and written half as often. A
// twiddle multiply is applied exactly where the pass-by-pass code applies it (always in a
// first pass with vectors along p, never at p = 0 elsewhere), so the bits are the same.

namespace {

struct C8 {
    __m256 r, i;
};

inline void bfly4(const C8 &a, const C8 &b, const C8 &c, const C8 &d, C8 &y0, C8 &y1, C8 &y2, C8 &y3)
{
    const __m256 apcr = a.r + c.r, apci = a.i + c.i, amcr = a.r - c.r, amci = a.i - c.i;
    const __m256 bpdr = b.r + d.r, bpdi = b.i + d.i, bmdr = b.r - d.r, bmdi = b.i - d.i;
    y0 = {apcr + bpdr, apci + bpdi};
    y2 = {apcr - bpdr, apci - bpdi};
    y1 = {amcr + bmdi, amci - bmdr};
    y3 = {amcr - bmdi, amci + bmdr};
}

inline C8 cmul8(const C8 &a, __m256 wr, __m256 wi) { return {a.r * wr - a.i * wi, a.r * wi + a.i * wr}; }

inline __m256 ld8(const float *p) { return _mm256_loadu_ps(p); }
inline void st8(float *p, __m256 v) { _mm256_storeu_ps(p, v); }

// Eight complex values from interleaved storage; the imaginary parts times flip.
inline C8 ld_z(const float *zf, __m256 flip)
{
    const __m256i perm = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256 a = _mm256_permutevar8x32_ps(ld8(zf), perm), b = _mm256_permutevar8x32_ps(ld8(zf + 8), perm);
    return {_mm256_permute2f128_ps(a, b, 0x20), flip * _mm256_permute2f128_ps(a, b, 0x31)};
}

// Eight complex values to interleaved storage; the imaginary parts times flip.
inline void st_z(float *zf, const C8 &v, __m256 flip)
{
    const __m256 im = flip * v.i;
    const __m256 lo = _mm256_unpacklo_ps(v.r, im), hi = _mm256_unpackhi_ps(v.r, im);
    st8(zf, _mm256_permute2f128_ps(lo, hi, 0x20));
    st8(zf + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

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
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// The first two radix-4 passes (lengths n and n/4, strides 1 and 4), vectors along p of
// the second pass; M = n/4, M2 = n/16 (a multiple of 8). Input split (xr, xi) or, when
// ZIN, interleaved at zin with the imaginary parts times flip. Output split (yr, yi).
template <bool ZIN>
void first_pair(int n, const float *wa, const float *wb, const float *xr, const float *xi, const float *zin,
                __m256 flip, float *yr, float *yi)
{
    const int M = n / 4, M2 = n / 16;
    for (int p2 = 0; p2 < M2; p2 += 8) {
        C8 t[4][4];
#pragma GCC unroll 4
        for (int j2 = 0; j2 < 4; j2++) {
            const int p = p2 + j2 * M2;
            C8 x[4];
#pragma GCC unroll 4
            for (int j = 0; j < 4; j++) {
                if constexpr (ZIN)
                    x[j] = ld_z(zin + 2 * static_cast<std::size_t>(p + j * M), flip);
                else
                    x[j] = {ld8(xr + p + j * M), ld8(xi + p + j * M)};
            }
            bfly4(x[0], x[1], x[2], x[3], t[j2][0], t[j2][1], t[j2][2], t[j2][3]);
#pragma GCC unroll 3
            for (int k = 1; k < 4; k++)
                t[j2][k] = cmul8(t[j2][k], ld8(wa + (2 * (k - 1)) * M + p), ld8(wa + (2 * (k - 1) + 1) * M + p));
        }
        __m256 orr[16], oii[16];
#pragma GCC unroll 4
        for (int k = 0; k < 4; k++) {
            C8 u[4];
            bfly4(t[0][k], t[1][k], t[2][k], t[3][k], u[0], u[1], u[2], u[3]);
#pragma GCC unroll 3
            for (int k2 = 1; k2 < 4; k2++) {
                C8 v = cmul8(u[k2], ld8(wb + (2 * (k2 - 1)) * M2 + p2), ld8(wb + (2 * (k2 - 1) + 1) * M2 + p2));
                if (p2 == 0) {
                    // the second pass leaves p = 0 untouched
                    v.r[0] = u[k2].r[0];
                    v.i[0] = u[k2].i[0];
                }
                u[k2] = v;
            }
#pragma GCC unroll 4
            for (int k2 = 0; k2 < 4; k2++) {
                orr[k + 4 * k2] = u[k2].r;
                oii[k + 4 * k2] = u[k2].i;
            }
        }
        // lane l holds p = p2 + l, whose 16 outputs are consecutive
        transpose8(orr);
        transpose8(orr + 8);
        transpose8(oii);
        transpose8(oii + 8);
        float *o_r = yr + 16 * static_cast<std::size_t>(p2), *o_i = yi + 16 * static_cast<std::size_t>(p2);
#pragma GCC unroll 8
        for (int l = 0; l < 8; l++) {
            st8(o_r + 16 * l, orr[l]);
            st8(o_r + 16 * l + 8, orr[8 + l]);
            st8(o_i + 16 * l, oii[l]);
            st8(o_i + 16 * l + 8, oii[8 + l]);
        }
    }
}

template <bool ZOUT>
inline void put(float *o_r, float *o_i, float *zout, std::size_t idx, const C8 &v, __m256 flip)
{
    if constexpr (ZOUT) {
        st_z(zout + 2 * idx, v, flip);
    } else {
        st8(o_r + idx, v.r);
        st8(o_i + idx, v.i);
    }
}

// A radix-4 pass of length L at stride s >= 8 followed by the pass of radix RB (4, or the
// last radix 2) at stride 4s, vectors along q. Output split or, when ZOUT, interleaved.
template <int RB, bool ZOUT>
void pair_q(int L, int s, const float *wa, const float *wb, const float *xr, const float *xi, float *yr, float *yi,
            float *zout, __m256 flip)
{
    const int M = L / 4, M2 = M / RB;
    const std::size_t sM = static_cast<std::size_t>(s) * M, sM2 = static_cast<std::size_t>(s) * M2;
    for (int p2 = 0; p2 < M2; p2++) {
        __m256 war[RB][3], wai[RB][3];
        bool tw[RB];
#pragma GCC unroll 4
        for (int j2 = 0; j2 < RB; j2++) {
            const int p = p2 + j2 * M2;
            tw[j2] = p != 0;
#pragma GCC unroll 3
            for (int k = 1; k < 4; k++) {
                war[j2][k - 1] = _mm256_set1_ps(wa[(2 * (k - 1)) * M + p]);
                wai[j2][k - 1] = _mm256_set1_ps(wa[(2 * (k - 1) + 1) * M + p]);
            }
        }
        __m256 wbr[3], wbi[3];
        const bool twb = RB == 4 && p2 != 0;
        if (RB == 4) {
#pragma GCC unroll 3
            for (int k2 = 1; k2 < 4; k2++) {
                wbr[k2 - 1] = _mm256_set1_ps(wb[(2 * (k2 - 1)) * M2 + p2]);
                wbi[k2 - 1] = _mm256_set1_ps(wb[(2 * (k2 - 1) + 1) * M2 + p2]);
            }
        }
        const std::size_t ib = static_cast<std::size_t>(s) * p2;
        const std::size_t ob = 4 * static_cast<std::size_t>(s) * RB * p2;
        for (int q = 0; q < s; q += 8) {
            C8 t[RB][4];
#pragma GCC unroll 4
            for (int j2 = 0; j2 < RB; j2++) {
                const std::size_t i0 = ib + q + j2 * sM2;
                C8 x[4];
#pragma GCC unroll 4
                for (int j = 0; j < 4; j++) x[j] = {ld8(xr + i0 + j * sM), ld8(xi + i0 + j * sM)};
                bfly4(x[0], x[1], x[2], x[3], t[j2][0], t[j2][1], t[j2][2], t[j2][3]);
                if (tw[j2]) {
#pragma GCC unroll 3
                    for (int k = 1; k < 4; k++) t[j2][k] = cmul8(t[j2][k], war[j2][k - 1], wai[j2][k - 1]);
                }
            }
#pragma GCC unroll 4
            for (int k = 0; k < 4; k++) {
                const std::size_t o0 = ob + q + static_cast<std::size_t>(s) * k;
                if constexpr (RB == 4) {
                    C8 u[4];
                    bfly4(t[0][k], t[1][k], t[2][k], t[3][k], u[0], u[1], u[2], u[3]);
                    if (twb) {
#pragma GCC unroll 3
                        for (int k2 = 1; k2 < 4; k2++) u[k2] = cmul8(u[k2], wbr[k2 - 1], wbi[k2 - 1]);
                    }
#pragma GCC unroll 4
                    for (int k2 = 0; k2 < 4; k2++)
                        put<ZOUT>(yr, yi, zout, o0 + 4 * static_cast<std::size_t>(s) * k2, u[k2], flip);
                } else {
                    const C8 a = t[0][k], b = t[1][k];
                    put<ZOUT>(yr, yi, zout, o0, C8{a.r + b.r, a.i + b.i}, flip);
                    put<ZOUT>(yr, yi, zout, o0 + 4 * static_cast<std::size_t>(s), C8{a.r - b.r, a.i - b.i}, flip);
                }
            }
        }
    }
}

// The last pass alone: radix 4 of length 4 (RB = 4) or radix 2 of length 2, stride s = n/R.
template <int R, bool ZOUT>
void last_single(int s, const float *xr, const float *xi, float *yr, float *yi, float *zout, __m256 flip)
{
    const std::size_t ss = static_cast<std::size_t>(s);
    for (std::size_t q = 0; q < ss; q += 8) {
        if constexpr (R == 4) {
            C8 x[4], y[4];
#pragma GCC unroll 4
            for (int j = 0; j < 4; j++) x[j] = {ld8(xr + q + j * ss), ld8(xi + q + j * ss)};
            bfly4(x[0], x[1], x[2], x[3], y[0], y[1], y[2], y[3]);
#pragma GCC unroll 4
            for (int k = 0; k < 4; k++) put<ZOUT>(yr, yi, zout, q + k * ss, y[k], flip);
        } else {
            const C8 a = {ld8(xr + q), ld8(xi + q)}, b = {ld8(xr + q + ss), ld8(xi + q + ss)};
            put<ZOUT>(yr, yi, zout, q, C8{a.r + b.r, a.i + b.i}, flip);
            put<ZOUT>(yr, yi, zout, q + ss, C8{a.r - b.r, a.i - b.i}, flip);
        }
    }
}

// n a power of two >= 128 with the passes of the plan (radix 4 ..., then 2 for odd
// powers). Z: input and output interleaved at z (imaginary parts times flip on the way in
// and out), (xr, xi) and (yr, yi) work space. Otherwise input (xr, xi), and (rr, ri) is
// set to the pair that holds the result.
template <bool Z>
void pow2_driver(int n, int npass, const int *radix, const float *w, float *z, float flipv, float *xr, float *xi,
                 float *yr, float *yi, float *&rr, float *&ri)
{
    const __m256 flip = _mm256_set1_ps(flipv);
    const float *wp[40] = {};
    int L = n;
    for (int i = 0; i < npass; i++) {
        wp[i] = w;
        w += 2 * static_cast<std::size_t>(radix[i] - 1) * (L / radix[i]);
        L /= radix[i];
    }
    // (cr, ci): data of the current pass; (nr, ni): the other buffer pair
    float *cr = xr, *ci = xi, *nr = yr, *ni = yi;
    if constexpr (Z) {
        first_pair<true>(n, wp[0], wp[1], nullptr, nullptr, z, flip, xr, xi);
        cr = xr, ci = xi, nr = yr, ni = yi;
    } else {
        first_pair<false>(n, wp[0], wp[1], xr, xi, nullptr, flip, yr, yi);
        cr = yr, ci = yi, nr = xr, ni = xi;
    }
    int i = 2, s = 16;
    L = n / 16;
    while (i < npass) {
        const bool pair = i + 1 < npass;
        const bool last = i + (pair ? 2 : 1) >= npass;
        if (pair) {
            if (radix[i + 1] == 4) {
                if (Z && last)
                    pair_q<4, true>(L, s, wp[i], wp[i + 1], cr, ci, nullptr, nullptr, z, flip);
                else
                    pair_q<4, false>(L, s, wp[i], wp[i + 1], cr, ci, nr, ni, nullptr, flip);
            } else {
                if (Z && last)
                    pair_q<2, true>(L, s, wp[i], wp[i + 1], cr, ci, nullptr, nullptr, z, flip);
                else
                    pair_q<2, false>(L, s, wp[i], wp[i + 1], cr, ci, nr, ni, nullptr, flip);
            }
            s *= 4 * radix[i + 1];
            L /= 4 * radix[i + 1];
            i += 2;
        } else {
            if (radix[i] == 4) {
                if (Z)
                    last_single<4, true>(s, cr, ci, nullptr, nullptr, z, flip);
                else
                    last_single<4, false>(s, cr, ci, nr, ni, nullptr, flip);
            } else {
                if (Z)
                    last_single<2, true>(s, cr, ci, nullptr, nullptr, z, flip);
                else
                    last_single<2, false>(s, cr, ci, nr, ni, nullptr, flip);
            }
            s *= radix[i];
            L /= radix[i];
            i += 1;
        }
        std::swap(cr, nr);
        std::swap(ci, ni);
    }
    rr = cr;
    ri = ci;
}

}  // namespace

namespace fftlib {
void forward_avx2(int n, int npass, const int *radix, const float *w, float *xr, float *xi, float *yr, float *yi,
                  float *&rr, float *&ri)
{
    forward_impl(n, npass, radix, w, xr, xi, yr, yi, rr, ri);
}

void forward_avx2_pow2(int n, int npass, const int *radix, const float *w, float *xr, float *xi, float *yr,
                       float *yi, float *&rr, float *&ri)
{
    pow2_driver<false>(n, npass, radix, w, nullptr, 1.0f, xr, xi, yr, yi, rr, ri);
}

void cc_avx2_pow2(int n, int npass, const int *radix, const float *w, FloatComplex *z, float flip, float *xr,
                  float *xi, float *yr, float *yi)
{
    float *rr, *ri;
    pow2_driver<true>(n, npass, radix, w, reinterpret_cast<float *>(z), flip, xr, xi, yr, yi, rr, ri);
}
}  // namespace fftlib

#pragma GCC pop_options
