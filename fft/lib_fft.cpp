// Dispatch of the one-dimensional transforms to their paths, and the paths for
// lengths that neither fast path takes.
//
//   power of two, or a prime-factor table length (twice one for real data)
//                           -> SIMD passes in single precision (fft_simd.cpp)
//   other n <= kDirectMax   -> direct DFT from a cached table (n^2, but n is small)
//   other n >  kDirectMax   -> chirp-z convolution (Bluestein) on power-of-two
//                              transforms: O(n log n), equal to the definition
//                              within float rounding
//
// The in-place prime-factor transforms (pfafft.cpp) and the double-precision Hartley
// transform (fft_hartley.cpp) stay available to callers; the latter also builds the
// chirp spectra, where double precision is cheap because it happens once per length.
//
// The direct path and the chirp path keep their tables per thread, so every path may
// run on many threads at once; nothing on a transform path takes a lock.
#include "common.h"
#include "fft.h"
#include "fft_internal.h"

#include <omp.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace fftlib {

void alloc_fail(const char *who)
{
    std::fprintf(stderr, "%s: memory allocation error\n", who);
    outputReportUnfinished();
    std::exit(1);
}

void *xalloc(std::size_t bytes, const char *who)
{
    std::size_t rounded = (bytes + 63) / 64 * 64;
    if (rounded == 0) rounded = 64;
    void *p = std::aligned_alloc(64, rounded);
    if (!p) alloc_fail(who);
    return p;
}

ThreadBuffer::~ThreadBuffer() { std::free(p); }

void *ThreadBuffer::get(std::size_t bytes, const char *who)
{
    if (bytes > cap) {
        std::free(p);
        p = nullptr;
        cap = 0;
        p = xalloc(bytes, who);
        cap = bytes;
    }
    return p;
}

}  // namespace fftlib

using fftlib::ThreadBuffer;

namespace {

// Above this length a length that no fast path takes goes to the chirp-z path: at
// 128 the direct sums (about 4n^2 flops) already cost more than the chirp path's two
// transforms of length 512, and their float sums lose accuracy as n grows.
constexpr int kDirectMax = 128;

// Above this many samples a multi-trace call made outside a parallel region shares
// its traces out among the threads (each trace is still computed exactly as alone).
constexpr long long kParallelWork = 1 << 15;
// Samples per block of traces handed to one thread at a time.
constexpr long long kBlockWork = 1 << 14;

// The logarithm test of the dispatch rule; for positive n it accepts exactly the lengths
// with one bit set, so those take the bit test and only the others pay for log and pow.
bool is_pow2(int n)
{
    if (n > 0 && (n & (n - 1)) == 0) return true;
    double p = std::log(static_cast<double>(n)) * 1.4426950408889634;
    long e = static_cast<long>(p > 0 ? p + 0.5 : p - 0.5);
    double q = std::pow(2.0, static_cast<double>(e));
    long qi = static_cast<long>(q > 0 ? q + 0.5 : q - 0.5);
    return n == qi;
}

enum class Path { Fast, Direct, Chirp };

Path complex_path(int n)
{
    if (is_pow2(n) || npfa(n) == n) return Path::Fast;
    return n <= kDirectMax ? Path::Direct : Path::Chirp;
}

Path real_path(int n)
{
    if (is_pow2(n) || npfar(n) == n) return Path::Fast;
    return n <= kDirectMax ? Path::Direct : Path::Chirp;
}

// ---- direct-transform tables, one per kind and per thread ------------------------------

struct DftTable {
    int nprev = 0;
    float *csval = nullptr;  // nprev pairs (cos, sin) of k*2*pi/nprev
    ~DftTable() { std::free(csval); }
};

thread_local DftTable cc_table, rc_table, cr_table;

// Table in float arithmetic: w and k*w rounded to float, cosf/sinf.
const float *float_table(DftTable &t, int n, const char *who)
{
    if (t.nprev != n) {
        std::free(t.csval);
        t.csval = nullptr;
        t.nprev = 0;
        float *cs = static_cast<float *>(fftlib::xalloc(2 * sizeof(float) * n, who));
        float w = static_cast<float>(2.0 * M_PI / static_cast<double>(static_cast<float>(n)));
        cs[0] = 1.0f;
        cs[1] = 0.0f;
        for (int k = 1; k < n; k++) {
            float a = static_cast<float>(k) * w;
            cs[2 * k] = std::cos(a);
            cs[2 * k + 1] = std::sin(a);
        }
        t.csval = cs;
        t.nprev = n;
    }
    return t.csval;
}

// Table in double arithmetic, stored as floats (complex-to-real kind).
const float *double_table(DftTable &t, int n, const char *who)
{
    if (t.nprev != n) {
        std::free(t.csval);
        t.csval = nullptr;
        t.nprev = 0;
        float *cs = static_cast<float *>(fftlib::xalloc(2 * sizeof(float) * n, who));
        double w = 2.0 * M_PI / static_cast<double>(static_cast<float>(n));
        for (int k = 0; k < n; k++) {
            cs[2 * k] = static_cast<float>(std::cos(k * w));
            cs[2 * k + 1] = static_cast<float>(std::sin(k * w));
        }
        t.csval = cs;
        t.nprev = n;
    }
    return t.csval;
}

thread_local ThreadBuffer dft_scratch;

// ---- chirp-z path ----------------------------------------------------------------------

// Per thread: the chirp w[j] = exp(sign*pi*i*j^2/n) and the spectrum of its conjugate,
// laid out for a cyclic convolution of length M (a power of two >= 2n-1) and already
// divided by M, for the last (n, sign) this thread used. Both are formed in double and
// rounded once; the two convolution transforms run on the single-precision SIMD passes.
struct ChirpPlan {
    int n = 0, sign = 0, M = 0;
    float *wre = nullptr, *wim = nullptr;  // n values
    float *bre = nullptr, *bim = nullptr;  // M values
    float *are = nullptr, *aim = nullptr;  // M values of work space, twice
    float *tre = nullptr, *tim = nullptr;
    ~ChirpPlan() { release(); }
    void release()
    {
        for (float **p : {&wre, &wim, &bre, &bim, &are, &aim, &tre, &tim}) {
            std::free(*p);
            *p = nullptr;
        }
        n = sign = M = 0;
    }
};

thread_local ChirpPlan chirp_plan;

ChirpPlan &chirp_for(int n, int sign, const char *who)
{
    ChirpPlan &pl = chirp_plan;
    if (pl.n == n && pl.sign == sign) return pl;
    if (n > (1 << 29)) {
        // its convolution length would pass the largest power of two an int holds
        std::fprintf(stderr, "%s: no transform of length %d (lengths above %d must come from optncr or optncc)\n",
                     who, n, 1 << 29);
        outputReportUnfinished();
        std::exit(1);
    }
    pl.release();
    int M = 1;
    while (M < 2 * n - 1) M <<= 1;
    auto getf = [&](std::size_t count) { return static_cast<float *>(fftlib::xalloc(count * sizeof(float), who)); };
    pl.wre = getf(n);
    pl.wim = getf(n);
    pl.bre = getf(M);
    pl.bim = getf(M);
    pl.are = getf(M);
    pl.aim = getf(M);
    pl.tre = getf(M);
    pl.tim = getf(M);
    double *dre = static_cast<double *>(fftlib::xalloc(sizeof(double) * M, who));
    double *dim = static_cast<double *>(fftlib::xalloc(sizeof(double) * M, who));
    std::memset(dre, 0, sizeof(double) * M);
    std::memset(dim, 0, sizeof(double) * M);
    const long long two_n = 2LL * n;
    const double scale = 1.0 / M;
    for (int j = 0; j < n; j++) {
        // j^2 mod 2n keeps the angle exact for any n.
        long long e = (static_cast<long long>(j) * j) % two_n;
        double a = M_PI * static_cast<double>(e) / n;
        double c = std::cos(a), s = sign * std::sin(a);
        pl.wre[j] = static_cast<float>(c);
        pl.wim[j] = static_cast<float>(s);
        dre[j] = c * scale;
        dim[j] = -s * scale;
        if (j > 0) {
            dre[M - j] = dre[j];
            dim[M - j] = dim[j];
        }
    }
    fft(M, dre, dim);
    for (int j = 0; j < M; j++) {
        pl.bre[j] = static_cast<float>(dre[j]);
        pl.bim[j] = static_cast<float>(dim[j]);
    }
    std::free(dre);
    std::free(dim);
    pl.n = n;
    pl.sign = sign;
    pl.M = M;
    return pl;
}

// X[k] = w[k] * sum_j (x[j] w[j]) conj(w[k-j]); x given as separate parts (xim may be
// null for zeros). Result in out_re/out_im (n values; may alias the input).
void chirp_transform(int n, int sign, const float *xre, const float *xim, float *out_re, float *out_im,
                     const char *who)
{
    ChirpPlan &pl = chirp_for(n, sign, who);
    const int M = pl.M;
    float *are = pl.are, *aim = pl.aim;
    for (int j = 0; j < n; j++) {
        const float a = xre[j], b = xim ? xim[j] : 0.0f;
        are[j] = a * pl.wre[j] - b * pl.wim[j];
        aim[j] = a * pl.wim[j] + b * pl.wre[j];
    }
    for (int j = n; j < M; j++) are[j] = aim[j] = 0.0f;
    fftlib::simd_forward_split(M, are, aim, pl.tre, pl.tim, who);
    // product with the chirp's spectrum, conjugated: the sign -1 transform of the
    // conjugate is the conjugate of the inverse transform
    for (int j = 0; j < M; j++) {
        const float a = are[j], b = aim[j];
        are[j] = a * pl.bre[j] - b * pl.bim[j];
        aim[j] = 0.0f - (a * pl.bim[j] + b * pl.bre[j]);
    }
    fftlib::simd_forward_split(M, are, aim, pl.tre, pl.tim, who);
    for (int k = 0; k < n; k++) {
        const float a = are[k], b = 0.0f - aim[k];
        out_re[k] = a * pl.wre[k] - b * pl.wim[k];
        out_im[k] = a * pl.wim[k] + b * pl.wre[k];
    }
}

thread_local ThreadBuffer chirp_io_re, chirp_io_im;

void cc_chirp(FloatComplex *z, int n, int sign, const char *who)
{
    float *re = static_cast<float *>(chirp_io_re.get(sizeof(float) * n, who));
    float *im = static_cast<float *>(chirp_io_im.get(sizeof(float) * n, who));
    for (int j = 0; j < n; j++) {
        re[j] = z[j].re;
        im[j] = z[j].im;
    }
    chirp_transform(n, sign, re, im, re, im, who);
    for (int j = 0; j < n; j++) z[j] = {re[j], im[j]};
}

void rc_chirp(const float *r, FloatComplex *c, int n, int sign, const char *who)
{
    float *re = static_cast<float *>(chirp_io_re.get(sizeof(float) * n, who));
    float *im = static_cast<float *>(chirp_io_im.get(sizeof(float) * n, who));
    chirp_transform(n, sign, r, nullptr, re, im, who);
    for (int k = 0; k <= n / 2; k++) c[k] = {re[k], im[k]};
    c[0].im = 0.0f;
    if (n % 2 == 0) c[n / 2].im = 0.0f;
}

// The half spectrum is read as Hermitian: the imaginary parts of c[0] and, for even
// n, of c[n/2] cannot belong to a real sequence and are taken as zero.
void cr_chirp(const FloatComplex *c, float *r, int n, int sign, const char *who)
{
    float *re = static_cast<float *>(chirp_io_re.get(sizeof(float) * n, who));
    float *im = static_cast<float *>(chirp_io_im.get(sizeof(float) * n, who));
    re[0] = c[0].re;
    im[0] = 0.0f;
    for (int k = 1; k <= n / 2; k++) {
        re[k] = c[k].re;
        im[k] = c[k].im;
        re[n - k] = c[k].re;
        im[n - k] = -c[k].im;
    }
    if (n % 2 == 0) im[n / 2] = 0.0f;
    chirp_transform(n, sign, re, im, re, im, who);
    for (int j = 0; j < n; j++) r[j] = re[j];
}

// ---- one trace of each kind on whichever path serves n --------------------------------

void rc_trace(Path path, float *r, FloatComplex *c, int n, int sign, const char *who)
{
    switch (path) {
    case Path::Fast: fftlib::simd_rc(r, c, n, sign, who); break;
    case Path::Direct: rcdft(r, c, n, sign, who); break;
    case Path::Chirp: rc_chirp(r, c, n, sign, who); break;
    }
}

void cr_trace(Path path, FloatComplex *c, float *r, int n, int sign, const char *who)
{
    switch (path) {
    case Path::Fast: fftlib::simd_cr(c, r, n, sign, who); break;
    case Path::Direct: crdft(c, r, n, sign, who); break;
    case Path::Chirp: cr_chirp(c, r, n, sign, who); break;
    }
}

void cc_trace(Path path, FloatComplex *z, int n, int sign, const char *who)
{
    switch (path) {
    case Path::Fast: fftlib::simd_cc(z, n, sign, who); break;
    case Path::Direct: ccdft(z, n, sign, who); break;
    case Path::Chirp: cc_chirp(z, n, sign, who); break;
    }
}

// Runs body(t0, t1) over contiguous blocks of traces, on all threads when the call is
// large and made outside a parallel region. Blocks are handed out as threads become
// free, so a thread that the system delays holds up only its own block. Each trace is
// computed the same way whichever block it falls in, so the result does not depend on
// the thread count.
template <class Body>
void over_traces(int n, int ntrc, Body body)
{
    if (ntrc <= 0) return;
    const long long work = static_cast<long long>(n) * ntrc;
    if (ntrc > 1 && work >= kParallelWork && !omp_in_parallel() && omp_get_max_threads() > 1) {
        const int chunk = static_cast<int>(std::max<long long>(1, kBlockWork / n));
        const int nblocks = (ntrc + chunk - 1) / chunk;
        // The helpers compute under the caller's floating-point modes (flush-to-zero,
        // denormals-are-zero, rounding), so every trace gets the bits a serial call gives.
        const unsigned csr = _mm_getcsr();
#pragma omp parallel
        {
            const unsigned own = _mm_getcsr();
            _mm_setcsr(csr);
#pragma omp for schedule(dynamic, 1)
            for (int b = 0; b < nblocks; b++) body(b * chunk, std::min(ntrc, (b + 1) * chunk));
            _mm_setcsr(own);
        }
    } else {
        body(0, ntrc);
    }
}

}  // namespace

// ---- direct transforms ---------------------------------------------------------------------

void ccdft(FloatComplex *z, int n, int sign, const char *who)
{
    const float *cs = float_table(cc_table, n, who);
    FloatComplex *out = static_cast<FloatComplex *>(dft_scratch.get(sizeof(FloatComplex) * n, who));
    const float fs = static_cast<float>(sign);
    for (int k = 0; k < n; k++) {
        float sre = 0.0f, sim = 0.0f;
        int e = 0;  // (j*k) mod n, advanced by k so that it never overflows
        for (int j = 0; j < n; j++) {
            const float C = cs[2 * e], S = fs * cs[2 * e + 1];
            sre += z[j].re * C - z[j].im * S;
            sim += z[j].re * S + z[j].im * C;
            e += k;
            if (e >= n) e -= n;
        }
        out[k] = {sre, sim};
    }
    std::memcpy(z, out, sizeof(FloatComplex) * n);
}

void rcdft(float *r, FloatComplex *c, int n, int sign, const char *who)
{
    const float *cs = float_table(rc_table, n, who);
    const float fs = static_cast<float>(sign);
    for (int k = 0; k < (n + 2) / 2; k++) {
        float sre = 0.0f, sim = 0.0f;
        int e = 0;
        for (int j = 0; j < n; j++) {
            sre += r[j] * cs[2 * e];
            sim += r[j] * (fs * cs[2 * e + 1]);
            e += k;
            if (e >= n) e -= n;
        }
        c[k] = {sre, sim};
    }
}

void crdft(FloatComplex *c, float *r, int n, int sign, const char *who)
{
    const float *cs = double_table(cr_table, n, who);
    const float fs = static_cast<float>(sign);
    const int kmax = (n + 2) / 2;
    for (int j = 0; j < n; j++) {
        double sum = 0.0;
        int e = 0;  // (j*k) mod n
        for (int k = 0; k < kmax; k++) {
            const float term = c[k].re * cs[2 * e] - c[k].im * (fs * cs[2 * e + 1]);
            const bool once = (k == 0) || (n % 2 == 0 && k == n / 2);
            sum += once ? static_cast<double>(term) : 2.0 * static_cast<double>(term);
            e += j;
            if (e >= n) e -= n;
        }
        r[j] = static_cast<float>(sum);
    }
}

// ---- dispatchers -------------------------------------------------------------------------------

void rc1_fft(float *r, FloatComplex *c, int n, int sign)
{
    if (n < 1) return;
    rc_trace(real_path(n), r, c, n, sign, "rc1_fft");
}

void cr1_fft(FloatComplex *c, float *r, int n, int sign)
{
    if (n < 1) return;
    cr_trace(real_path(n), c, r, n, sign, "cr1_fft");
}

void cc1_fft(FloatComplex *z, int n, int sign)
{
    if (n < 1) return;
    cc_trace(complex_path(n), z, n, sign, "cc1_fft");
}

void rcm_fft(float *r, FloatComplex *c, int n, int ntrc, int ldr, int ldc, int sign)
{
    if (n < 1 || ntrc <= 0) return;
    const Path path = real_path(n);
    over_traces(n, ntrc, [&](int t0, int t1) {
        for (int t = t0; t < t1; t++)
            rc_trace(path, r + static_cast<std::ptrdiff_t>(t) * ldr, c + static_cast<std::ptrdiff_t>(t) * ldc, n, sign,
                     "rcm_fft");
    });
}

void crm_fft(FloatComplex *c, float *r, int n, int ntrc, int ldc, int ldr, int sign)
{
    if (n < 1 || ntrc <= 0) return;
    const Path path = real_path(n);
    over_traces(n, ntrc, [&](int t0, int t1) {
        for (int t = t0; t < t1; t++)
            cr_trace(path, c + static_cast<std::ptrdiff_t>(t) * ldc, r + static_cast<std::ptrdiff_t>(t) * ldr, n, sign,
                     "crm_fft");
    });
}

void ccm_fft(FloatComplex *z, int n, int ntrc, int ldz, int sign)
{
    if (n < 1 || ntrc <= 0) return;
    const Path path = complex_path(n);
    over_traces(n, ntrc, [&](int t0, int t1) {
        for (int t = t0; t < t1; t++) cc_trace(path, z + static_cast<std::ptrdiff_t>(t) * ldz, n, sign, "ccm_fft");
    });
}
