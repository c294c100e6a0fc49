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
// Every operation is an IEEE single-precision add, subtract or multiply in a fixed
// order, so the 4- and 8-wide builds of the kernels give identical bits.
#include "fft.h"
#include "fft_internal.h"
#include "fft_modules.h"

#include <immintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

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

inline void cmul(__m128 ar, __m128 ai, __m128 wr, __m128 wi, __m128 &yr, __m128 &yi)
{
    yr = _mm_sub_ps(_mm_mul_ps(ar, wr), _mm_mul_ps(ai, wi));
    yi = _mm_add_ps(_mm_mul_ps(ar, wi), _mm_mul_ps(ai, wr));
}

// The radix-4 butterfly of four vectors, twiddles applied to outputs 1..3.
struct Quad {
    __m128 r0, i0, r1, i1, r2, i2, r3, i3;
};

inline Quad butterfly(__m128 ar, __m128 ai, __m128 br, __m128 bi, __m128 cr, __m128 ci, __m128 dr, __m128 di)
{
    __m128 apcr = _mm_add_ps(ar, cr), apci = _mm_add_ps(ai, ci);
    __m128 amcr = _mm_sub_ps(ar, cr), amci = _mm_sub_ps(ai, ci);
    __m128 bpdr = _mm_add_ps(br, dr), bpdi = _mm_add_ps(bi, di);
    __m128 bmdr = _mm_sub_ps(br, dr), bmdi = _mm_sub_ps(bi, di);
    Quad q;
    q.r0 = _mm_add_ps(apcr, bpdr);
    q.i0 = _mm_add_ps(apci, bpdi);
    q.r2 = _mm_sub_ps(apcr, bpdr);
    q.i2 = _mm_sub_ps(apci, bpdi);
    q.r1 = _mm_add_ps(amcr, bmdi);  // amc - i*bmd
    q.i1 = _mm_sub_ps(amci, bmdr);
    q.r3 = _mm_sub_ps(amcr, bmdi);  // amc + i*bmd
    q.i3 = _mm_add_ps(amci, bmdr);
    return q;
}

inline void twiddle(Quad &q, const float *w, int M, int p, bool broadcast)
{
    __m128 w1r, w1i, w2r, w2i, w3r, w3i;
    if (broadcast) {
        w1r = _mm_set1_ps(w[p]);
        w1i = _mm_set1_ps(w[M + p]);
        w2r = _mm_set1_ps(w[2 * M + p]);
        w2i = _mm_set1_ps(w[3 * M + p]);
        w3r = _mm_set1_ps(w[4 * M + p]);
        w3i = _mm_set1_ps(w[5 * M + p]);
    } else {
        w1r = _mm_loadu_ps(w + p);
        w1i = _mm_loadu_ps(w + M + p);
        w2r = _mm_loadu_ps(w + 2 * M + p);
        w2i = _mm_loadu_ps(w + 3 * M + p);
        w3r = _mm_loadu_ps(w + 4 * M + p);
        w3i = _mm_loadu_ps(w + 5 * M + p);
    }
    cmul(q.r1, q.i1, w1r, w1i, q.r1, q.i1);
    cmul(q.r2, q.i2, w2r, w2i, q.r2, q.i2);
    cmul(q.r3, q.i3, w3r, w3i, q.r3, q.i3);
}

// One radix-4 pass: L = current length, s = stride (L*s = n), M = L/4.
// y[q + s(4p+k)] = w^(kp) * sum_j x[q + s(p + jM)] (-i)^(jk)
void pass4(int L, int s, const float *w, const float *xr, const float *xi, float *yr, float *yi)
{
    const int M = L / 4;
    if (s >= 4) {
        for (int p = 0; p < M; p++) {
            const float *ar = xr + s * p, *ai = xi + s * p;
            float *or_ = yr + 4 * s * p, *oi = yi + 4 * s * p;
            const std::size_t sm = static_cast<std::size_t>(s) * M;
            for (int q = 0; q < s; q += 4) {
                Quad v = butterfly(_mm_loadu_ps(ar + q), _mm_loadu_ps(ai + q), _mm_loadu_ps(ar + sm + q),
                                   _mm_loadu_ps(ai + sm + q), _mm_loadu_ps(ar + 2 * sm + q),
                                   _mm_loadu_ps(ai + 2 * sm + q), _mm_loadu_ps(ar + 3 * sm + q),
                                   _mm_loadu_ps(ai + 3 * sm + q));
                if (p != 0) twiddle(v, w, M, p, true);
                _mm_storeu_ps(or_ + q, v.r0);
                _mm_storeu_ps(oi + q, v.i0);
                _mm_storeu_ps(or_ + s + q, v.r1);
                _mm_storeu_ps(oi + s + q, v.i1);
                _mm_storeu_ps(or_ + 2 * s + q, v.r2);
                _mm_storeu_ps(oi + 2 * s + q, v.i2);
                _mm_storeu_ps(or_ + 3 * s + q, v.r3);
                _mm_storeu_ps(oi + 3 * s + q, v.i3);
            }
        }
        return;
    }
    if (s == 1 && M >= 4) {
        // Vectors run along p; a 4x4 transpose puts the outputs of each p side by side.
        for (int p = 0; p < M; p += 4) {
            Quad v = butterfly(_mm_loadu_ps(xr + p), _mm_loadu_ps(xi + p), _mm_loadu_ps(xr + M + p),
                               _mm_loadu_ps(xi + M + p), _mm_loadu_ps(xr + 2 * M + p), _mm_loadu_ps(xi + 2 * M + p),
                               _mm_loadu_ps(xr + 3 * M + p), _mm_loadu_ps(xi + 3 * M + p));
            twiddle(v, w, M, p, false);
            _MM_TRANSPOSE4_PS(v.r0, v.r1, v.r2, v.r3);
            _MM_TRANSPOSE4_PS(v.i0, v.i1, v.i2, v.i3);
            _mm_storeu_ps(yr + 4 * p, v.r0);
            _mm_storeu_ps(yr + 4 * p + 4, v.r1);
            _mm_storeu_ps(yr + 4 * p + 8, v.r2);
            _mm_storeu_ps(yr + 4 * p + 12, v.r3);
            _mm_storeu_ps(yi + 4 * p, v.i0);
            _mm_storeu_ps(yi + 4 * p + 4, v.i1);
            _mm_storeu_ps(yi + 4 * p + 8, v.i2);
            _mm_storeu_ps(yi + 4 * p + 12, v.i3);
        }
        return;
    }
    // Short passes of small lengths, one value at a time, same operations.
    for (int p = 0; p < M; p++) {
        for (int q = 0; q < s; q++) {
            const int j0 = q + s * p;
            const int jm = s * M;
            float ar = xr[j0], ai = xi[j0], br = xr[j0 + jm], bi = xi[j0 + jm];
            float cr = xr[j0 + 2 * jm], ci = xi[j0 + 2 * jm], dr = xr[j0 + 3 * jm], di = xi[j0 + 3 * jm];
            float apcr = ar + cr, apci = ai + ci, amcr = ar - cr, amci = ai - ci;
            float bpdr = br + dr, bpdi = bi + di, bmdr = br - dr, bmdi = bi - di;
            float r0 = apcr + bpdr, i0 = apci + bpdi, r2 = apcr - bpdr, i2 = apci - bpdi;
            float r1 = amcr + bmdi, i1 = amci - bmdr, r3 = amcr - bmdi, i3 = amci + bmdr;
            if (p != 0) {
                float t;
                t = r1 * w[p] - i1 * w[M + p];
                i1 = r1 * w[M + p] + i1 * w[p];
                r1 = t;
                t = r2 * w[2 * M + p] - i2 * w[3 * M + p];
                i2 = r2 * w[3 * M + p] + i2 * w[2 * M + p];
                r2 = t;
                t = r3 * w[4 * M + p] - i3 * w[5 * M + p];
                i3 = r3 * w[5 * M + p] + i3 * w[4 * M + p];
                r3 = t;
            }
            const int o = q + s * 4 * p;
            yr[o] = r0;
            yi[o] = i0;
            yr[o + s] = r1;
            yi[o + s] = i1;
            yr[o + 2 * s] = r2;
            yi[o + 2 * s] = i2;
            yr[o + 3 * s] = r3;
            yi[o + 3 * s] = i3;
        }
    }
}

// Final radix-2 pass of odd powers: L = 2, s = n/2.
void pass2(int s, const float *xr, const float *xi, float *yr, float *yi)
{
    int q = 0;
    for (; q + 4 <= s; q += 4) {
        __m128 ar = _mm_loadu_ps(xr + q), ai = _mm_loadu_ps(xi + q);
        __m128 br = _mm_loadu_ps(xr + s + q), bi = _mm_loadu_ps(xi + s + q);
        _mm_storeu_ps(yr + q, _mm_add_ps(ar, br));
        _mm_storeu_ps(yi + q, _mm_add_ps(ai, bi));
        _mm_storeu_ps(yr + s + q, _mm_sub_ps(ar, br));
        _mm_storeu_ps(yi + s + q, _mm_sub_ps(ai, bi));
    }
    for (; q < s; q++) {
        float ar = xr[q], ai = xi[q], br = xr[s + q], bi = xi[s + q];
        yr[q] = ar + br;
        yi[q] = ai + bi;
        yr[s + q] = ar - br;
        yi[s + q] = ai - bi;
    }
}

using fftlib::CV;
typedef float v4 __attribute__((vector_size(16)));

inline v4 load4(const float *p)
{
    v4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float *p, v4 v) { std::memcpy(p, &v, sizeof v); }

// One pass of odd or composite radix R (sign -1): the module gives the +1 transform,
// whose output R-k is the -1 output k.
// y[q + s(Rp+k)] = w^(kp) * sum_j x[q + s(p + jM)] exp(-2 pi i jk/R)
template <int R>
void mpass(int L, int s, const float *w, const float *xr, const float *xi, float *yr, float *yi)
{
    const int M = L / R;
    const std::size_t sm = static_cast<std::size_t>(s) * M;
    const fftlib::Roots &rt = fftlib::roots();
    auto scalar = [&](int p, int q) {
        CV<float> x[R], y[R];
        for (int j = 0; j < R; j++) x[j] = {xr[q + s * p + j * sm], xi[q + s * p + j * sm]};
        fftlib::Dft<R, float>::run(x, y, rt);
        const std::size_t o = q + static_cast<std::size_t>(s) * R * p;
        yr[o] = y[0].re;
        yi[o] = y[0].im;
        for (int k = 1; k < R; k++) {
            CV<float> v = fftlib::mulc(y[R - k], w[(2 * (k - 1)) * M + p], w[(2 * (k - 1) + 1) * M + p]);
            yr[o + k * s] = v.re;
            yi[o + k * s] = v.im;
        }
    };
    if (s >= 4) {
        for (int p = 0; p < M; p++) {
            float wr[R], wi[R];
            for (int k = 1; k < R; k++) {
                wr[k] = w[(2 * (k - 1)) * M + p];
                wi[k] = w[(2 * (k - 1) + 1) * M + p];
            }
            const float *ar = xr + static_cast<std::size_t>(s) * p, *ai = xi + static_cast<std::size_t>(s) * p;
            float *o_r = yr + static_cast<std::size_t>(s) * R * p, *o_i = yi + static_cast<std::size_t>(s) * R * p;
            int q = 0;
            for (; q + 4 <= s; q += 4) {
                CV<v4> x[R], y[R];
#pragma GCC unroll 16
                for (int j = 0; j < R; j++) x[j] = {load4(ar + j * sm + q), load4(ai + j * sm + q)};
                fftlib::Dft<R, v4>::run(x, y, rt);
                store4(o_r + q, y[0].re);
                store4(o_i + q, y[0].im);
#pragma GCC unroll 16
                for (int k = 1; k < R; k++) {
                    CV<v4> v = fftlib::mulc(y[R - k], wr[k], wi[k]);
                    store4(o_r + k * s + q, v.re);
                    store4(o_i + k * s + q, v.im);
                }
            }
            for (; q < s; q++) scalar(p, q);
        }
        return;
    }
    int p = 0;
    if (s == 1) {
        // vectors along p; the outputs of each p go out R apart
        for (; p + 4 <= M; p += 4) {
            CV<v4> x[R], y[R];
#pragma GCC unroll 16
            for (int j = 0; j < R; j++) x[j] = {load4(xr + p + j * M), load4(xi + p + j * M)};
            fftlib::Dft<R, v4>::run(x, y, rt);
            CV<v4> out[R];
            out[0] = y[0];
#pragma GCC unroll 16
            for (int k = 1; k < R; k++) {
                v4 wr = load4(w + (2 * (k - 1)) * M + p), wi = load4(w + (2 * (k - 1) + 1) * M + p);
                out[k] = {y[R - k].re * wr - y[R - k].im * wi, y[R - k].re * wi + y[R - k].im * wr};
            }
            for (int l = 0; l < 4; l++)
                for (int k = 0; k < R; k++) {
                    yr[R * (p + l) + k] = out[k].re[l];
                    yi[R * (p + l) + k] = out[k].im[l];
                }
        }
    }
    for (; p < M; p++)
        for (int q = 0; q < s; q++) scalar(p, q);
}

// Sign -1 transform of (xr, xi) of length n >= 2, using (yr, yi) as the other buffer;
// returns the buffer pair that holds the result.
void forward(int n, const Plan &pl, float *xr, float *xi, float *yr, float *yi, float *&rr, float *&ri)
{
    const float *w = pl.w;
    int s = 1, L = n;
    for (int i = 0; i < pl.npass; i++) {
        const int R = pl.radix[i];
        switch (R) {
        case 2: pass2(s, xr, xi, yr, yi); break;
        case 4: pass4(L, s, w, xr, xi, yr, yi); break;
        case 3: mpass<3>(L, s, w, xr, xi, yr, yi); break;
        case 5: mpass<5>(L, s, w, xr, xi, yr, yi); break;
        case 7: mpass<7>(L, s, w, xr, xi, yr, yi); break;
        case 8: mpass<8>(L, s, w, xr, xi, yr, yi); break;
        case 9: mpass<9>(L, s, w, xr, xi, yr, yi); break;
        case 11: mpass<11>(L, s, w, xr, xi, yr, yi); break;
        case 13: mpass<13>(L, s, w, xr, xi, yr, yi); break;
        case 16: mpass<16>(L, s, w, xr, xi, yr, yi); break;
        }
        w += 2 * static_cast<std::size_t>(R - 1) * (L / R);
        s *= R;
        L /= R;
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    rr = xr;
    ri = xi;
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
    const float *zf = reinterpret_cast<const float *>(z);
    // sign +1 is the conjugate of the sign -1 transform of the conjugate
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
