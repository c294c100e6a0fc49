// Fast transforms in single precision with SIMD passes, for powers of two and for the
// lengths of the prime-factor table.
//
// The data are split into real and imaginary arrays and run through out-of-place
// passes that sort themselves (no bit reversal, no index map): radix 4 with one radix-2
// pass for powers of two; for table lengths the power-of-two factor (16, 8 or 4) first,
// so that every later pass runs its vectors along contiguous data, then the odd factors
// (13, 11, 9, 7, 5, 3) and a final radix 2. Every thread keeps the twiddle factors of the lengths it has used (taken in
// double, rounded once) and its own work arrays, so transforms on different threads
// share nothing. Only the sign -1 kernel exists: sign +1 is its conjugate, and real
// data of length n run as complex data of length n/2 with a linear pass either side.
//
// Powers of two from 128 on (256 with AVX-512) take those same passes two at a time
// (fft_pow2.inc): half the sweeps over the data, the interleaved input read by the first
// sweep and the interleaved result written by the last, on the widest vectors present.
//
// Every operation is an IEEE single-precision add, subtract or multiply in a fixed
// order, so the 4-, 8- and 16-wide builds of the kernels give identical bits.
#include "fft.h"
#include "fft_internal.h"
#include "fft_modules.h"

#include <immintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace fftlib {
// The passes built for 8-wide vectors (fft_simd_avx2.cpp).
void forward_avx2(int n, int npass, const int *radix, const float *w, float *xr, float *xi, float *yr, float *yi,
                  float *&rr, float *&ri);
// Powers of two from kPow2Fused on: the same passes two at a time (fft_simd_avx2.cpp).
void forward_avx2_pow2(int n, int npass, const int *radix, const float *w, float *xr, float *xi, float *yr,
                       float *yi, float *&rr, float *&ri);
// The same for one interleaved trace in place, imaginary parts times flip on the way in and out.
void cc_avx2_pow2(int n, int npass, const int *radix, const float *w, FloatComplex *z, float flip, float *xr,
                  float *xi, float *yr, float *yi);
// The same on 16-wide vectors (fft_simd_avx512.cpp), from kPow2Fused512 on.
void forward_avx512_pow2(int n, int npass, const int *radix, const float *w, float *xr, float *xi, float *yr,
                         float *yi, float *&rr, float *&ri);
void cc_avx512_pow2(int n, int npass, const int *radix, const float *w, FloatComplex *z, float flip, float *xr,
                    float *xi, float *yr, float *yi);
// Real data whose half length N is such a power of two: simd_rc and simd_cr with the
// packing read by the first sweep, the unpacking written by the last one and the linear
// passes at full width (post: the plan's table of the linear pass, f as in simd_rc / simd_cr).
void rc_avx2_pow2(int N, int npass, const int *radix, const float *w, const float *post, const float *r,
                  FloatComplex *c, float f, float *xr, float *xi, float *yr, float *yi);
void cr_avx2_pow2(int N, int npass, const int *radix, const float *w, const float *post, const FloatComplex *c,
                  float *r, float f, float *xr, float *xi, float *yr, float *yi);
void rc_avx512_pow2(int N, int npass, const int *radix, const float *w, const float *post, const float *r,
                    FloatComplex *c, float f, float *xr, float *xi, float *yr, float *yi);
void cr_avx512_pow2(int N, int npass, const int *radix, const float *w, const float *post, const FloatComplex *c,
                    float *r, float f, float *xr, float *xi, float *yr, float *yi);
}

namespace {

using fftlib::ThreadBuffer;

// ---- twiddle plans ----------------------------------------------------------------------

// For a complex length n: per pass of radix R and current length L (M = L/R), the
// twiddles w^(kp) for k = 1..R-1, p < M, w = exp(-2 pi i/L), as 2(R-1) float arrays.
struct Plan {
    int n = 0;
    int npass = 0;
    int radix[40];
    float *w = nullptr;      // all passes' twiddles back to back
    float *post = nullptr;   // cos, sin of 2 pi k/(2n), k < n: the real-data pass of length 2n
    ~Plan()
    {
        std::free(w);
        std::free(post);
    }
};

constexpr int kPlans = 6;
struct PlanCache {
    Plan plans[kPlans];
    int next = 0;
};
thread_local PlanCache plan_cache;

// The passes of length n: radix 4 (and a last 2) for powers of two; for table lengths
// the power-of-two factor first when it is at least 4, then the others, largest first.
int radices(int n, int *r)
{
    int k = 0;
    if ((n & (n - 1)) == 0) {
        int m = n;
        for (; m >= 4; m /= 4) r[k++] = 4;
        if (m == 2) r[k++] = 2;
        return k;
    }
    int two = 1, m = n;
    while (m % 2 == 0) m /= 2, two *= 2;
    int odd[8], no = 0;
    if (m % 9 == 0) odd[no++] = 9, m /= 9;
    for (int p : {13, 11, 7, 5, 3})
        if (m % p == 0) odd[no++] = p, m /= p;
    if (two >= 4) r[k++] = two;
    // descending: 13, 11, 9, 7, 5, 3, then 2
    for (int p : {13, 11, 9, 7, 5, 3})
        for (int i = 0; i < no; i++)
            if (odd[i] == p) r[k++] = p;
    if (two == 2) r[k++] = 2;
    return k;
}

std::size_t twiddle_floats(int n, const int *r, int np)
{
    std::size_t t = 0;
    int L = n;
    for (int i = 0; i < np; i++) {
        t += 2 * static_cast<std::size_t>(r[i] - 1) * (L / r[i]);
        L /= r[i];
    }
    return t;
}

const Plan &plan_for(int n, const char *who)
{
    PlanCache &pc = plan_cache;
    for (const Plan &p : pc.plans)
        if (p.n == n) return p;
    Plan &p = pc.plans[pc.next];
    pc.next = (pc.next + 1) % kPlans;
    std::free(p.w);
    std::free(p.post);
    p.w = p.post = nullptr;
    p.n = 0;
    p.npass = radices(n, p.radix);
    float *w = static_cast<float *>(
        fftlib::xalloc(sizeof(float) * (twiddle_floats(n, p.radix, p.npass) + 1), who));
    float *o = w;
    int L = n;
    for (int i = 0; i < p.npass; i++) {
        const int R = p.radix[i], M = L / R;
        for (int k = 1; k < R; k++)
            for (int q = 0; q < M; q++) {
                // exact reduction of k*q modulo L keeps the angle accurate
                double a = -2.0 * M_PI * static_cast<double>((static_cast<long long>(k) * q) % L) / L;
                o[(2 * (k - 1)) * M + q] = static_cast<float>(std::cos(a));
                o[(2 * (k - 1) + 1) * M + q] = static_cast<float>(std::sin(a));
            }
        o += 2 * static_cast<std::size_t>(R - 1) * M;
        L = M;
    }
    float *post = static_cast<float *>(fftlib::xalloc(sizeof(float) * 2 * (static_cast<std::size_t>(n) + 4), who));
    for (int k = 0; k < n; k++) {
        double a = 2.0 * M_PI * k / (2.0 * n);
        post[k] = static_cast<float>(std::cos(a));
        post[n + 4 + k] = static_cast<float>(std::sin(a));
    }
    p.w = w;
    p.post = post;
    p.n = n;
    return p;
}

// ---- passes ------------------------------------------------------------------------------

constexpr int kWide = 4;
#define FFT_FORWARD forward_sse
#include "fft_passes.inc"
#undef FFT_FORWARD

// The 8-wide build is taken when the processor has it; the choice is made once, before
// main, and only read afterwards.
const bool use_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

const bool use_avx512 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
}();

// Shortest powers of two whose first two passes give whole 8- and 16-wide vectors along p.
constexpr int kPow2Fused = 128;
constexpr int kPow2Fused512 = 256;

bool fused_pow2(int n) { return use_avx2 && n >= kPow2Fused && (n & (n - 1)) == 0; }
bool fused512(int n) { return use_avx512 && n >= kPow2Fused512; }

void forward(int n, const Plan &pl, float *xr, float *xi, float *yr, float *yi, float *&rr, float *&ri)
{
    if (fused_pow2(n) && fused512(n))
        fftlib::forward_avx512_pow2(n, pl.npass, pl.radix, pl.w, xr, xi, yr, yi, rr, ri);
    else if (fused_pow2(n))
        fftlib::forward_avx2_pow2(n, pl.npass, pl.radix, pl.w, xr, xi, yr, yi, rr, ri);
    else if (use_avx2)
        fftlib::forward_avx2(n, pl.npass, pl.radix, pl.w, xr, xi, yr, yi, rr, ri);
    else
        forward_sse(n, pl.npass, pl.radix, pl.w, xr, xi, yr, yi, rr, ri);
}

thread_local ThreadBuffer work_buf;

// Four work arrays of n floats each, 64-byte aligned, in one block.
float *work(int n, const char *who)
{
    const std::size_t stride = (static_cast<std::size_t>(n) + 15) / 16 * 16;
    return static_cast<float *>(work_buf.get(sizeof(float) * 4 * stride, who));
}
std::size_t stride_of(int n) { return (static_cast<std::size_t>(n) + 15) / 16 * 16; }

inline __m128 reverse4(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

}  // namespace

namespace fftlib {

void simd_cc(FloatComplex *z, int n, int sign, const char *who)
{
    if (n == 1) return;
    const Plan &pl = plan_for(n, who);
    float *base = work(n, who);
    const std::size_t st = stride_of(n);
    float *xr = base, *xi = base + st, *yr = base + 2 * st, *yi = base + 3 * st;
    // sign +1 is the conjugate of the sign -1 transform of the conjugate
    if (fused_pow2(n)) {
        // the first pass reads z and the last one writes it
        const float f = sign < 0 ? 1.0f : -1.0f;
        if (fused512(n))
            fftlib::cc_avx512_pow2(n, pl.npass, pl.radix, pl.w, z, f, xr, xi, yr, yi);
        else
            fftlib::cc_avx2_pow2(n, pl.npass, pl.radix, pl.w, z, f, xr, xi, yr, yi);
        return;
    }
    const float *zf = reinterpret_cast<const float *>(z);
    const __m128 flip = _mm_set1_ps(sign < 0 ? 1.0f : -1.0f);
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        __m128 a = _mm_loadu_ps(zf + 2 * j), b = _mm_loadu_ps(zf + 2 * j + 4);
        _mm_storeu_ps(xr + j, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(xi + j, _mm_mul_ps(flip, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
    }
    const float f = sign < 0 ? 1.0f : -1.0f;
    for (; j < n; j++) {
        xr[j] = z[j].re;
        xi[j] = f * z[j].im;
    }
    float *rr, *ri;
    forward(n, pl, xr, xi, yr, yi, rr, ri);
    float *of = reinterpret_cast<float *>(z);
    j = 0;
    for (; j + 4 <= n; j += 4) {
        __m128 re = _mm_loadu_ps(rr + j), im = _mm_mul_ps(flip, _mm_loadu_ps(ri + j));
        _mm_storeu_ps(of + 2 * j, _mm_unpacklo_ps(re, im));
        _mm_storeu_ps(of + 2 * j + 4, _mm_unpackhi_ps(re, im));
    }
    for (; j < n; j++) z[j] = {rr[j], f * ri[j]};
}

// Real data of even length n (or 1) as complex data z[j] = r[2j] + i r[2j+1] of length N = n/2, then
// X[k] = (E + (-i w^k) O)/2 with E = Z_k + conj Z_(N-k), O = Z_k - conj Z_(N-k), w = e^(-2 pi i/n).
void simd_rc(const float *r, FloatComplex *c, int n, int sign, const char *who)
{
    if (n <= 2) {
        c[0] = {n == 1 ? r[0] : r[0] + r[1], 0.0f};
        if (n == 2) c[1] = {r[0] - r[1], 0.0f};
        return;
    }
    const int N = n / 2;
    const Plan &pl = plan_for(N, who);
    float *base = work(N, who);
    const std::size_t st = stride_of(N);
    float *xr = base, *xi = base + st, *yr = base + 2 * st, *yi = base + 3 * st;
    if (fused_pow2(N)) {
        const float f = sign < 0 ? 1.0f : -1.0f;
        if (fused512(N))
            fftlib::rc_avx512_pow2(N, pl.npass, pl.radix, pl.w, pl.post, r, c, f, xr, xi, yr, yi);
        else
            fftlib::rc_avx2_pow2(N, pl.npass, pl.radix, pl.w, pl.post, r, c, f, xr, xi, yr, yi);
        return;
    }
    int j = 0;
    for (; j + 4 <= N; j += 4) {
        __m128 a = _mm_loadu_ps(r + 2 * j), b = _mm_loadu_ps(r + 2 * j + 4);
        _mm_storeu_ps(xr + j, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(xi + j, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (; j < N; j++) {
        xr[j] = r[2 * j];
        xi[j] = r[2 * j + 1];
    }
    float *zr, *zi;
    if (N >= 2)
        forward(N, pl, xr, xi, yr, yi, zr, zi);
    else
        zr = xr, zi = xi;

    // For real data the sign +1 spectrum is the conjugate of the sign -1 one.
    const float f = sign < 0 ? 1.0f : -1.0f;
    const float *cs = pl.post, *sn = pl.post + N + 4;
    float *of = reinterpret_cast<float *>(c);
    c[0] = {zr[0] + zi[0], 0.0f};
    c[N] = {zr[0] - zi[0], 0.0f};
    const __m128 half = _mm_set1_ps(0.5f), flip = _mm_set1_ps(f);
    int k = 1;
    // vectors of k = k..k+3 read Z_(N-k-3..N-k) reversed
    for (; k + 4 <= N; k += 4) {
        __m128 ar = _mm_loadu_ps(zr + k), ai = _mm_loadu_ps(zi + k);
        __m128 br = reverse4(_mm_loadu_ps(zr + N - k - 3)), bi = reverse4(_mm_loadu_ps(zi + N - k - 3));
        __m128 er = _mm_add_ps(ar, br), ei = _mm_sub_ps(ai, bi);
        __m128 dr = _mm_sub_ps(ar, br), di = _mm_add_ps(ai, bi);
        __m128 wr = _mm_loadu_ps(cs + k), wi = _mm_sub_ps(_mm_setzero_ps(), _mm_loadu_ps(sn + k));
        __m128 pr, pi;
        cmul(dr, di, wr, wi, pr, pi);
        __m128 xr4 = _mm_mul_ps(half, _mm_add_ps(er, pi));
        __m128 xi4 = _mm_mul_ps(flip, _mm_mul_ps(half, _mm_sub_ps(ei, pr)));
        _mm_storeu_ps(of + 2 * k, _mm_unpacklo_ps(xr4, xi4));
        _mm_storeu_ps(of + 2 * k + 4, _mm_unpackhi_ps(xr4, xi4));
    }
    for (; k < N; k++) {
        float ar = zr[k], ai = zi[k], br = zr[N - k], bi = zi[N - k];
        float er = ar + br, ei = ai - bi, dr = ar - br, di = ai + bi;
        float wr = cs[k], wi = 0.0f - sn[k];
        float pr = dr * wr - di * wi, pi = dr * wi + di * wr;
        c[k] = {0.5f * (er + pi), f * (0.5f * (ei - pr))};
    }
}

// The inverse of simd_rc's packing: Z_k = (X_k + conj X_(N-k)) + i w^k (X_k - conj X_(N-k)),
// w = e^(+2 pi i/n), then the sign +1 transform of length N gives r[2j] + i r[2j+1].
// The imaginary parts of X_0 and X_N are not read: no real sequence has them.
void simd_cr(const FloatComplex *c, float *r, int n, int sign, const char *who)
{
    if (n <= 2) {
        if (n == 1) {
            r[0] = c[0].re;
        } else {
            r[0] = c[0].re + c[1].re;
            r[1] = c[0].re - c[1].re;
        }
        return;
    }
    const int N = n / 2;
    const Plan &pl = plan_for(N, who);
    float *base = work(N, who);
    const std::size_t st = stride_of(N);
    float *xr = base, *xi = base + st, *yr = base + 2 * st, *yi = base + 3 * st;
    // deinterleave c[0..N-1] into (yr, yi), with sign -1 read as the conjugate input
    const float f = sign < 0 ? -1.0f : 1.0f;
    if (fused_pow2(N)) {
        if (fused512(N))
            fftlib::cr_avx512_pow2(N, pl.npass, pl.radix, pl.w, pl.post, c, r, f, xr, xi, yr, yi);
        else
            fftlib::cr_avx2_pow2(N, pl.npass, pl.radix, pl.w, pl.post, c, r, f, xr, xi, yr, yi);
        return;
    }
    const __m128 flip = _mm_set1_ps(f);
    const float *cf = reinterpret_cast<const float *>(c);
    int k = 0;
    for (; k + 4 <= N; k += 4) {
        __m128 a = _mm_loadu_ps(cf + 2 * k), b = _mm_loadu_ps(cf + 2 * k + 4);
        _mm_storeu_ps(yr + k, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(yi + k, _mm_mul_ps(flip, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
    }
    for (; k < N; k++) {
        yr[k] = c[k].re;
        yi[k] = f * c[k].im;
    }
    yi[0] = 0.0f;
    const float xNr = c[N].re;
    // Z_0 = (X_0 + X_N) + i (X_0 - X_N); stored conjugated for the sign -1 kernel
    xr[0] = yr[0] + xNr;
    xi[0] = 0.0f - (yr[0] - xNr);
    const float *cs = pl.post, *sn = pl.post + N + 4;
    k = 1;
    for (; k + 4 <= N; k += 4) {
        __m128 ar = _mm_loadu_ps(yr + k), ai = _mm_loadu_ps(yi + k);
        __m128 br = reverse4(_mm_loadu_ps(yr + N - k - 3)), bi = reverse4(_mm_loadu_ps(yi + N - k - 3));
        __m128 er = _mm_add_ps(ar, br), ei = _mm_sub_ps(ai, bi);
        __m128 dr = _mm_sub_ps(ar, br), di = _mm_add_ps(ai, bi);
        __m128 wr = _mm_loadu_ps(cs + k), wi = _mm_loadu_ps(sn + k);
        __m128 pr, pi;
        cmul(dr, di, wr, wi, pr, pi);
        // Z = E + i P = (er - pi, ei + pr); conjugated for the kernel
        _mm_storeu_ps(xr + k, _mm_sub_ps(er, pi));
        _mm_storeu_ps(xi + k, _mm_sub_ps(_mm_setzero_ps(), _mm_add_ps(ei, pr)));
    }
    for (; k < N; k++) {
        float ar = yr[k], ai = yi[k], br = yr[N - k], bi = yi[N - k];
        float er = ar + br, ei = ai - bi, dr = ar - br, di = ai + bi;
        float wr = cs[k], wi = sn[k];
        float pr = dr * wr - di * wi, pi = dr * wi + di * wr;
        xr[k] = er - pi;
        xi[k] = 0.0f - (ei + pr);
    }
    float *zr, *zi;
    if (N >= 2)
        forward(N, pl, xr, xi, yr, yi, zr, zi);
    else
        zr = xr, zi = xi;
    int j = 0;
    const __m128 neg = _mm_set1_ps(-1.0f);
    for (; j + 4 <= N; j += 4) {
        __m128 re = _mm_loadu_ps(zr + j), im = _mm_mul_ps(neg, _mm_loadu_ps(zi + j));
        _mm_storeu_ps(r + 2 * j, _mm_unpacklo_ps(re, im));
        _mm_storeu_ps(r + 2 * j + 4, _mm_unpackhi_ps(re, im));
    }
    for (; j < N; j++) {
        r[2 * j] = zr[j];
        r[2 * j + 1] = -zi[j];
    }
}

void simd_forward_split(int n, float *re, float *im, float *wr, float *wi, const char *who)
{
    if (n < 2) return;
    const Plan &pl = plan_for(n, who);
    float *rr, *ri;
    forward(n, pl, re, im, wr, wi, rr, ri);
    if (rr != re) {
        std::memcpy(re, rr, sizeof(float) * n);
        std::memcpy(im, ri, sizeof(float) * n);
    }
}

}  // namespace fftlib
