// Application of the reflection response to the operators of all focal points.
//
// Per frequency the synthesis is a complex matrix product: for used shot j (shot number k)
// and focal point l,
//     W_lj(w) = sum_i R_k(x_i, w) * O_l(x_i, w),   i over the receivers of shot k, in order,
// followed by one inverse transform per (l, j). Every (shot, focal point) pair is computed
// by one thread with the same order of additions, so the result is the same bit for bit for
// any number of threads; the pairs are shared among all threads, which keeps every core busy
// even with a single focal point.
//
// Blocking: a task is a block of used shots times a block of focal points. Its band is walked
// in chunks of CH frequencies; within a chunk the R rows of the shot block and the operator
// rows of the focal block stay in the core's cache while every pair of the task sums over its
// receivers with the chunk's accumulators in registers.
#include <algorithm>
#include <cstring>
#include <cmath>
#include <vector>

#include <omp.h>

#include "focusing.h"
#include "suinput.h"

namespace {

constexpr int CH = 8;     // frequencies per chunk: 64 bytes of each R and operator row
constexpr int KBMAX = 8;  // used shots per task
constexpr int LBMAX = 8;  // focal points per task

// The band is walked in chunks of CH = 8 complex values (16 floats), handled as one vector
// of the compiler's generic vector type; on a machine without wide registers it is split
// into narrower ones. A complex product is formed from lane shuffles exactly as the scalar
// code forms it, (ar*br - ai*bi, ar*bi + ai*br), so every lane rounds as the scalar tail does
// and the result does not depend on the instruction set chosen at run time.
// The generic vector type is passed between inlined helpers only, never across a call.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float v16f __attribute__((vector_size(64)));
typedef int v16i __attribute__((vector_size(64)));

inline v16f load16(const FloatComplex *p)
{
    v16f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store16(FloatComplex *p, v16f v) { std::memcpy(p, &v, sizeof v); }

// out_l[c] = sum over the receivers i (in order) of R_i[c] * O_l,ix(i)[c], for NL focal
// points at once so that every R value is loaded once for all of them.
template <int NL>
inline void sumReceiversChunk(const FloatComplex *R, const FloatComplex *const *O, const int *ix, int ntr, int nw,
                              FloatComplex *const *out)
{
    const v16i dupRe = {0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14};
    const v16i dupIm = {1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15};
    const v16i swap = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
    const v16f sign = {-1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1};
    v16f acc[NL];
    for (int q = 0; q < NL; q++) acc[q] = v16f{};
    for (int i = 0; i < ntr; i++) {
        const v16f a = load16(R + (size_t)i * nw);
        const v16f are = __builtin_shuffle(a, dupRe), aim = __builtin_shuffle(a, dupIm);
        const size_t off = (size_t)ix[i] * nw;
        for (int q = 0; q < NL; q++) {
            const v16f b = load16(O[q] + off);
            const v16f t1 = are * b;                          // (ar*br, ar*bi)
            const v16f t2 = aim * __builtin_shuffle(b, swap); // (ai*bi, ai*br)
            acc[q] += t1 + t2 * sign;                         // (ar*br - ai*bi, ar*bi + ai*br)
        }
    }
    for (int q = 0; q < NL; q++) store16(out[q], acc[q]);
}

// The same for a last chunk of cl < CH values, one focal point at a time.
inline void sumReceiversTail(const FloatComplex *R, const FloatComplex *O, const int *ix, int ntr, int nw, int cl,
                             FloatComplex *out)
{
    float ar[CH] = {}, ai[CH] = {};
    for (int i = 0; i < ntr; i++) {
        const FloatComplex *a = R + (size_t)i * nw;
        const FloatComplex *b = O + (size_t)ix[i] * nw;
        for (int c = 0; c < cl; c++) {
            ar[c] += a[c].re * b[c].re - a[c].im * b[c].im;
            ai[c] += a[c].re * b[c].im + a[c].im * b[c].re;
        }
    }
    for (int c = 0; c < cl; c++) out[c] = FloatComplex{ar[c], ai[c]};
}

struct TaskArgs {
    const FloatComplex *R;   // reflSpectrum
    const FloatComplex *O;   // operatorSpectrum
    const int *ixrcv;
    const int *traces;       // shotTraceCount
    const int *shotpossyn;
    int nx, nxs, nw;
};

// All pairs of the used shots j0..j1-1 and focal points l0..l1-1; acc[(j-j0)*LBMAX + l-l0]
// receives the band of each pair. Compiled for several instruction sets, chosen at run time.
__attribute__((target_clones("default", "avx2", "arch=x86-64-v4")))
void accumulateTask(const TaskArgs &t, int j0, int j1, int l0, int l1, FloatComplex *acc)
{
    const int nw = t.nw;
    for (int c0 = 0; c0 < nw; c0 += CH) {
        const int cl = std::min(CH, nw - c0);
        for (int j = j0; j < j1; j++) {
            const int k = t.shotpossyn[j];
            const FloatComplex *R = t.R + (size_t)k * t.nx * nw + c0;
            const int *ix = t.ixrcv + (size_t)k * t.nx;
            const int ntr = t.traces[k];
            int l = l0;
            if (cl == CH) {
                for (; l + 4 <= l1; l += 4) {
                    const FloatComplex *O[4];
                    FloatComplex *out[4];
                    for (int q = 0; q < 4; q++) {
                        O[q] = t.O + (size_t)(l + q) * t.nxs * nw + c0;
                        out[q] = acc + ((size_t)(j - j0) * LBMAX + (l + q - l0)) * nw + c0;
                    }
                    sumReceiversChunk<4>(R, O, ix, ntr, nw, out);
                }
                for (; l < l1; l++) {
                    const FloatComplex *O[1] = {t.O + (size_t)l * t.nxs * nw + c0};
                    FloatComplex *out[1] = {acc + ((size_t)(j - j0) * LBMAX + (l - l0)) * nw + c0};
                    sumReceiversChunk<1>(R, O, ix, ntr, nw, out);
                }
            } else {
                for (; l < l1; l++)
                    sumReceiversTail(R, t.O + (size_t)l * t.nxs * nw + c0, ix, ntr, nw, cl,
                                     acc + ((size_t)(j - j0) * LBMAX + (l - l0)) * nw + c0);
            }
        }
    }
}

bool insideModel(float v, float fxsb, float fxse)
{
    return nint((double)(v - fxse)) <= 0 && nint((double)(v - fxsb)) >= 0;
}

int gridIndex(float x, float fxsb, float idxs)
{
    return nint((double)((x - fxsb) * idxs));
}

} // namespace

void synthesis(const FloatComplex *reflSpectrum, FloatComplex *operatorSpectrum,
               const float *oper, float *result, int nx, int /*nt*/, float dt, float /*fxse*/,
               float fxsb, float dxs, float /*dxsrc*/, float dx, int nxs, int /*nts*/,
               const float * /*focalX*/, int Nfoc, const float *shotXrcv, const float * /*shotXsrc*/,
               int /*ixa*/, int /*ixb*/, int ntfft, int nw, int nw_low, int /*nw_high*/, int mode,
               int /*reciprocity*/, int nshots, const int *ixpossyn, int npossyn, double *tfft,
               int verbose, int gridOrder, const int *shotTraceCount, const int *shotpossyn)
{
    const double t0 = wallclock_time();
    const int nfreq = ntfft / 2 + 1;
    std::fill(result, result + (size_t)Nfoc * nxs * ntfft, 0.0f);
    std::fill(operatorSpectrum, operatorSpectrum + (size_t)Nfoc * nxs * nw, FloatComplex{0.0f, 0.0f});

    // Operator spectrum: in grid order every trace, in shot-position order the rows of the
    // used shots, each stored at its grid trace (the other traces stay zero).
    const int nrows = gridOrder ? nxs : npossyn;
    const float fmode = (float)mode;
#pragma omp parallel
    {
        setFlushToZero();
        std::vector<float> x((size_t)ntfft);
        std::vector<FloatComplex> X((size_t)nfreq);
#pragma omp for schedule(static)
        for (long long q = 0; q < (long long)Nfoc * nrows; q++) {
            const int l = (int)(q / nrows), row = (int)(q % nrows);
            const int col = gridOrder ? row : ixpossyn[row];
            std::copy(oper + ((size_t)l * nxs + row) * ntfft, oper + ((size_t)l * nxs + row + 1) * ntfft, x.begin());
            rc1fft(x.data(), X.data(), ntfft, -1);
            FloatComplex *o = operatorSpectrum + ((size_t)l * nxs + col) * nw;
            for (int r = 0; r < nw; r++) o[r] = FloatComplex{X[nw_low + r].re, fmode * X[nw_low + r].im};
        }
    }

    // Grid trace of every receiver; synthesisPosistions has checked each used one.
    std::vector<int> ixrcv((size_t)nshots * nx, 0);
    const float idxs = 1.0f / dxs;
    for (int s = 0; s < nshots; s++)
        for (int i = 0; i < shotTraceCount[s]; i++)
            ixrcv[(size_t)s * nx + i] = gridIndex(shotXrcv[(size_t)s * nx + i], fxsb, idxs);

    const double t1 = wallclock_time();
    *tfft += t1 - t0;

    // Block sizes: focal blocks as large as allowed, shot blocks small enough that every
    // thread has several tasks.
    const int nthreads = omp_get_max_threads();
    const int LB = std::min(Nfoc, LBMAX);
    const int nlb = (Nfoc + LB - 1) / LB;
    int KB = KBMAX;
    while (KB > 1 && (long long)((npossyn + KB - 1) / KB) * nlb < 4LL * nthreads) KB /= 2;
    const int nkb = (npossyn + KB - 1) / KB;
    const float scale = (dt / (float)ntfft) * dx;
    const TaskArgs targs{reflSpectrum, operatorSpectrum, ixrcv.data(), shotTraceCount, shotpossyn, nx, nxs, nw};
    int usedThreads = 0;

#pragma omp parallel
    {
        setFlushToZero();
#pragma omp single
        usedThreads = omp_get_num_threads();
        std::vector<FloatComplex> acc((size_t)KBMAX * LBMAX * nw);
        std::vector<FloatComplex> spec((size_t)nfreq);
        std::vector<float> trace((size_t)ntfft);
#pragma omp for schedule(dynamic, 1)
        for (long long task = 0; task < (long long)nkb * nlb; task++) {
            // Shot-block-major order: neighbouring tasks share the operator block in cache.
            const int jb = (int)(task / nlb), lb = (int)(task % nlb);
            const int j0 = jb * KB, j1 = std::min(npossyn, j0 + KB);
            const int l0 = lb * LB, l1 = std::min(Nfoc, l0 + LB);
            accumulateTask(targs, j0, j1, l0, l1, acc.data());
            for (int j = j0; j < j1; j++) {
                for (int l = l0; l < l1; l++) {
                    const FloatComplex *a = acc.data() + ((size_t)(j - j0) * LBMAX + (l - l0)) * nw;
                    std::fill(spec.begin(), spec.end(), FloatComplex{0.0f, 0.0f});
                    std::copy(a, a + nw, spec.begin() + nw_low);
                    cr1fft(spec.data(), trace.data(), ntfft, 1);
                    float *res = result + ((size_t)l * nxs + j) * ntfft;
                    for (int t = 0; t < ntfft; t++) res[t] += scale * trace[t];
                }
            }
        }
    }
    if (verbose > 3)
        for (int j = 0; j < npossyn; j++) vmess("*** Shot gather %d processed ***", shotpossyn[j]);
    if (verbose)
        vmess("OMP: parallel region = %f seconds (%d threads)", wallclock_time() - t0,
              usedThreads ? usedThreads : nthreads);
}

void synthesisPosistions(int nx, int /*nt*/, int nxs, int /*ntfft*/, const float *focalX, int /*Nfoc*/,
                         float /*dt*/, float fxse, float fxsb, float dxs, float dxsrc, float /*dx*/,
                         const float *shotXrcv, const float *shotXsrc, int ixa, int ixb,
                         int /*reciprocity*/, int nshots, int *ixpossyn, int *npossyn, int verbose,
                         const int *shotTraceCount, int *shotpossyn)
{
    *npossyn = 0;
    const float idxs = 1.0f / dxs;
    const bool window = ixa != 0 || ixb != 0;
    const float wlo = focalX[0] - (float)ixb * dxsrc, whi = focalX[0] + (float)ixa * dxsrc;
    // Positions come from scaled header integers (millimetres times 0.001f), which land a
    // rounding error away from the window's ends; a shot on an end belongs to the window.
    const float weps = 1e-4f * std::max(std::fabs(dxsrc), dxs);
    for (int k = 0; k < nshots; k++) {
        const float xs = shotXsrc[k];
        const int ntr = shotTraceCount[k];
        const float xr1 = ntr > 0 ? shotXrcv[(size_t)k * nx] : xs;
        const float xrN = ntr > 0 ? shotXrcv[(size_t)k * nx + ntr - 1] : xs;
        const int position = nint((double)((xs - fxsb) / dxs));
        if (verbose > 2) {
            vmess("source position:     %.2f in operator %d", xs, position);
            vmess("receiver positions:  %.2f <--> %.2f", xr1, xrN);
        }
        // Every position that will index the operator grid must lie on it, not only the
        // source and the two end receivers in metres.
        bool inside = insideModel(xs, fxsb, fxse) && insideModel(xr1, fxsb, fxse) &&
                      insideModel(xrN, fxsb, fxse) && position >= 0 && position < nxs;
        for (int i = 0; i < ntr && inside; i++) {
            int ix = gridIndex(shotXrcv[(size_t)k * nx + i], fxsb, idxs);
            inside = ix >= 0 && ix < nxs;
        }
        if (!inside) {
            vwarn("source/receiver positions are outside synthesis model");
            vwarn("integration calculation is stopped at gather %d", k);
            vmess("xsrc = %.2f xrcv_1 = %.2f xrvc_N = %.2f", xs, xr1, xrN);
            return;
        }
        if (window && (xs < wlo - weps || xs > whi + weps)) continue;
        const int j = *npossyn;
        ixpossyn[j] = position;
        shotpossyn[j] = k;
        (*npossyn)++;
        if (verbose > 2) {
            int trace = window ? nint((double)((xs - wlo) / dxs)) : k;
            vmess("ixpossyn[%d] = %d ixsrc=%d ix=%d", j, position, position, trace);
        }
    }
}
