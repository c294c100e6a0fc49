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
// in chunks of CH frequencies; within a chunk the R blocks of the shot block and the operator
// blocks of the focal block stay in the core's cache while every pair of the task sums over
// its receivers with the chunk's accumulators in registers.
#include <algorithm>
#include <cstring>
#include <cmath>
#include <vector>

#include <omp.h>

#include "focusing.h"
#include "suinput.h"

namespace {

constexpr int CH = BAND_CHUNK; // frequencies per chunk
constexpr int KBMAX = 8;       // used shots per task
constexpr int LBMAX = 16;      // focal points per task

// The operator spectrum is rebuilt by every call, so its layout is this file's own: chunk c of
// focal point l holds, for every grid trace, CH real parts followed by CH imaginary parts.
// Chunk c of a shot's R holds CH interleaved values for every receiver (reflIndex). Within a
// chunk the receivers and the grid traces follow each other, so the sum over receivers reads
// one contiguous block of R and gathers from one contiguous block of the operator. One chunk
// of R is split into real and imaginary lanes once and then serves several focal points.
//
// The chunk arithmetic uses the compiler's generic vectors (split into narrower registers on
// machines without wide ones). Every lane forms (ar*br - ai*bi, ar*bi + ai*br) and adds it
// to its sum, the same operations in the same order for every lane and every instruction
// set, so the result does not depend on the instructions chosen at run time.
// The generic vector type is passed between inlined helpers only, never across a call.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float v16f __attribute__((vector_size(64)));
typedef int v16i __attribute__((vector_size(64)));
static_assert(CH == 16, "one chunk is one 16-lane vector of real and one of imaginary parts");

inline v16f load16(const float *p)
{
    v16f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store16(float *p, v16f v) { std::memcpy(p, &v, sizeof v); }

// out_q[c] = sum over the receivers i (in order) of R_i[c] * O_q,ix(i)[c] over one chunk, for
// NL focal points at once. R: CH interleaved values per receiver; O: 2*CH floats per trace.
template <int NL>
inline void sumReceiversChunk(const FloatComplex *R, const float *const *O, const int *ix, int ntr,
                              FloatComplex *const *out)
{
    const v16i evens = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
    const v16i odds = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31};
    v16f sr[NL], si[NL];
    for (int q = 0; q < NL; q++) sr[q] = si[q] = v16f{};
    for (int i = 0; i < ntr; i++) {
        const float *a = reinterpret_cast<const float *>(R + (size_t)i * CH);
        const v16f a0 = load16(a), a1 = load16(a + 16);
        const v16f ar = __builtin_shuffle(a0, a1, evens), ai = __builtin_shuffle(a0, a1, odds);
        const size_t off = (size_t)ix[i] * 2 * CH;
        for (int q = 0; q < NL; q++) {
            const v16f br = load16(O[q] + off), bi = load16(O[q] + off + CH);
            sr[q] += ar * br - ai * bi;
            si[q] += ar * bi + ai * br;
        }
    }
    const v16i lo = {0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23};
    const v16i hi = {8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31};
    for (int q = 0; q < NL; q++) {
        float *o = reinterpret_cast<float *>(out[q]);
        store16(o, __builtin_shuffle(sr[q], si[q], lo));
        store16(o + 16, __builtin_shuffle(sr[q], si[q], hi));
    }
}

// The same for two shots whose receivers lie on the same grid traces: each operator value is
// loaded once for both, which halves the operator reads from the cache that bound the single
// shot loop. Each pair keeps its own sums, formed exactly as in sumReceiversChunk.
template <int NL>
inline void sumReceiversChunk2(const FloatComplex *R0, const FloatComplex *R1, const float *const *O,
                               const int *ix, int ntr, FloatComplex *const *out0, FloatComplex *const *out1)
{
    const v16i evens = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
    const v16i odds = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31};
    v16f sr0[NL], si0[NL], sr1[NL], si1[NL];
    for (int q = 0; q < NL; q++) sr0[q] = si0[q] = sr1[q] = si1[q] = v16f{};
    for (int i = 0; i < ntr; i++) {
        const float *a = reinterpret_cast<const float *>(R0 + (size_t)i * CH);
        const float *b = reinterpret_cast<const float *>(R1 + (size_t)i * CH);
        const v16f a0 = load16(a), a1 = load16(a + 16), b0 = load16(b), b1 = load16(b + 16);
        const v16f ar = __builtin_shuffle(a0, a1, evens), ai = __builtin_shuffle(a0, a1, odds);
        const v16f cr = __builtin_shuffle(b0, b1, evens), ci = __builtin_shuffle(b0, b1, odds);
        const size_t off = (size_t)ix[i] * 2 * CH;
        for (int q = 0; q < NL; q++) {
            const v16f br = load16(O[q] + off), bi = load16(O[q] + off + CH);
            sr0[q] += ar * br - ai * bi;
            si0[q] += ar * bi + ai * br;
            sr1[q] += cr * br - ci * bi;
            si1[q] += cr * bi + ci * br;
        }
    }
    const v16i lo = {0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23};
    const v16i hi = {8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31};
    for (int q = 0; q < NL; q++) {
        float *o = reinterpret_cast<float *>(out0[q]);
        store16(o, __builtin_shuffle(sr0[q], si0[q], lo));
        store16(o + 16, __builtin_shuffle(sr0[q], si0[q], hi));
        o = reinterpret_cast<float *>(out1[q]);
        store16(o, __builtin_shuffle(sr1[q], si1[q], lo));
        store16(o + 16, __builtin_shuffle(sr1[q], si1[q], hi));
    }
}

struct TaskArgs {
    const FloatComplex *R;   // reflSpectrum
    const float *O;          // operator spectrum in split chunks
    const int *ixrcv;
    const int *traces;       // shotTraceCount
    const int *shotpossyn;
    int nx, nxs, nchunk;
};

// All pairs of the used shots j0..j1-1 and focal points l0..l1-1; acc[(j-j0)*LBMAX + l-l0]
// receives the (padded) band of each pair. Compiled for several instruction sets, chosen at
// run time.
__attribute__((target_clones("default", "avx2", "arch=x86-64-v4")))
void accumulateTask(const TaskArgs &t, int j0, int j1, int l0, int l1, FloatComplex *acc)
{
    const int nwp = t.nchunk * CH;
    // Shot j pairs with shot j+1 when both have their receivers on the same grid traces.
    bool pairs[KBMAX] = {};
    for (int j = j0; j + 1 < j1; j++) {
        const int k0 = t.shotpossyn[j], k1 = t.shotpossyn[j + 1];
        pairs[j - j0] = t.traces[k0] == t.traces[k1] &&
                        std::memcmp(t.ixrcv + (size_t)k0 * t.nx, t.ixrcv + (size_t)k1 * t.nx,
                                    sizeof(int) * (size_t)t.traces[k0]) == 0;
    }
    for (int c = 0; c < t.nchunk; c++) {
        for (int j = j0; j < j1; j++) {
            const int k = t.shotpossyn[j];
            if (pairs[j - j0] && l1 - l0 >= 4) {
                const int k1 = t.shotpossyn[j + 1];
                const FloatComplex *R0 = t.R + ((size_t)k * t.nchunk + c) * t.nx * CH;
                const FloatComplex *R1 = t.R + ((size_t)k1 * t.nchunk + c) * t.nx * CH;
                const int *ix = t.ixrcv + (size_t)k * t.nx;
                const int ntr = t.traces[k];
                int l = l0;
                for (; l + 4 <= l1; l += 4) {
                    const float *O[4];
                    FloatComplex *out0[4], *out1[4];
                    for (int q = 0; q < 4; q++) {
                        O[q] = t.O + ((size_t)(l + q) * t.nchunk + c) * t.nxs * 2 * CH;
                        out0[q] = acc + ((size_t)(j - j0) * LBMAX + (l + q - l0)) * nwp + (size_t)c * CH;
                        out1[q] = acc + ((size_t)(j + 1 - j0) * LBMAX + (l + q - l0)) * nwp + (size_t)c * CH;
                    }
                    sumReceiversChunk2<4>(R0, R1, O, ix, ntr, out0, out1);
                }
                for (; l < l1; l++) {
                    const float *O[1] = {t.O + ((size_t)l * t.nchunk + c) * t.nxs * 2 * CH};
                    FloatComplex *out0[1] = {acc + ((size_t)(j - j0) * LBMAX + (l - l0)) * nwp + (size_t)c * CH};
                    FloatComplex *out1[1] = {acc + ((size_t)(j + 1 - j0) * LBMAX + (l - l0)) * nwp + (size_t)c * CH};
                    sumReceiversChunk2<1>(R0, R1, O, ix, ntr, out0, out1);
                }
                j++;
                continue;
            }
            const FloatComplex *R = t.R + ((size_t)k * t.nchunk + c) * t.nx * CH;
            const int *ix = t.ixrcv + (size_t)k * t.nx;
            const int ntr = t.traces[k];
            int l = l0;
            for (; l + 4 <= l1; l += 4) {
                const float *O[4];
                FloatComplex *out[4];
                for (int q = 0; q < 4; q++) {
                    O[q] = t.O + ((size_t)(l + q) * t.nchunk + c) * t.nxs * 2 * CH;
                    out[q] = acc + ((size_t)(j - j0) * LBMAX + (l + q - l0)) * nwp + (size_t)c * CH;
                }
                sumReceiversChunk<4>(R, O, ix, ntr, out);
            }
            for (; l < l1; l++) {
                const float *O[1] = {t.O + ((size_t)l * t.nchunk + c) * t.nxs * 2 * CH};
                FloatComplex *out[1] = {acc + ((size_t)(j - j0) * LBMAX + (l - l0)) * nwp + (size_t)c * CH};
                sumReceiversChunk<1>(R, O, ix, ntr, out);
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
    const int nwp = synthesisBandStride(nw), nchunk = nwp / CH;
    float *Osplit = reinterpret_cast<float *>(operatorSpectrum);
    const size_t ofocal = (size_t)nxs * 2 * nwp; // floats of one focal point's operator spectrum

    // Grid trace of every receiver; synthesisPosistions has checked each used one.
    std::vector<int> ixrcv((size_t)nshots * nx, 0);
    const float idxs = 1.0f / dxs;
    for (int s = 0; s < nshots; s++)
        for (int i = 0; i < shotTraceCount[s]; i++)
            ixrcv[(size_t)s * nx + i] = gridIndex(shotXrcv[(size_t)s * nx + i], fxsb, idxs);

    // Block sizes: focal blocks as large as allowed, shot blocks small enough that every
    // thread has several tasks.
    const int nthreads = omp_get_max_threads();
    const int LB = std::min(Nfoc, LBMAX);
    const int nlb = (Nfoc + LB - 1) / LB;
    int KB = KBMAX;
    while (KB > 1 && (long long)((npossyn + KB - 1) / KB) * nlb < 4LL * nthreads) KB /= 2;
    const int nkb = (npossyn + KB - 1) / KB;
    const float scale = (dt / (float)ntfft) * dx;
    const TaskArgs targs{reflSpectrum, Osplit, ixrcv.data(), shotTraceCount, shotpossyn, nx, nxs, nchunk};
    const int nrows = gridOrder ? nxs : npossyn;
    const float fmode = (float)mode;
    int usedThreads = 0;
    double t1 = t0;

    // One parallel region for the whole call: every stage is a work-shared loop.
#pragma omp parallel
    {
        setFlushToZero();
#pragma omp single nowait
        usedThreads = omp_get_num_threads();
        std::vector<float> x((size_t)ntfft);
        std::vector<FloatComplex> X((size_t)nfreq);

#pragma omp for schedule(static)
        for (int l = 0; l < Nfoc; l++) std::fill(Osplit + (size_t)l * ofocal, Osplit + (size_t)(l + 1) * ofocal, 0.0f);

        // Operator spectrum: in grid order every trace, in shot-position order the rows of
        // the used shots, each stored at its grid trace (the other traces stay zero).
#pragma omp for schedule(static)
        for (long long q = 0; q < (long long)Nfoc * nrows; q++) {
            const int l = (int)(q / nrows), row = (int)(q % nrows);
            const int col = gridOrder ? row : ixpossyn[row];
            std::copy(oper + ((size_t)l * nxs + row) * ntfft, oper + ((size_t)l * nxs + row + 1) * ntfft, x.begin());
            rc1fft(x.data(), X.data(), ntfft, -1);
            for (int r = 0; r < nw; r++) {
                float *o = Osplit + (((size_t)l * nchunk + r / CH) * nxs + col) * 2 * CH + r % CH;
                o[0] = X[nw_low + r].re;
                o[CH] = fmode * X[nw_low + r].im;
            }
        }
#pragma omp master
        t1 = wallclock_time();

        // Rows of no used shot stay zero.
#pragma omp for schedule(static) nowait
        for (long long q = 0; q < (long long)Nfoc * (nxs - npossyn); q++) {
            const int l = (int)(q / (nxs - npossyn)), j = npossyn + (int)(q % (nxs - npossyn));
            std::fill(result + ((size_t)l * nxs + j) * ntfft, result + ((size_t)l * nxs + j + 1) * ntfft, 0.0f);
        }

        std::vector<FloatComplex> acc((size_t)KBMAX * LBMAX * nwp);
        std::vector<FloatComplex> spectrum((size_t)nfreq);
#pragma omp for schedule(dynamic, 1)
        for (long long task = 0; task < (long long)nkb * nlb; task++) {
            // Focal-block-major order: tasks running together share one operator block in the
            // last-level cache while each streams its own shots.
            const int lb = (int)(task / nkb), jb = (int)(task % nkb);
            const int j0 = jb * KB, j1 = std::min(npossyn, j0 + KB);
            const int l0 = lb * LB, l1 = std::min(Nfoc, l0 + LB);
            accumulateTask(targs, j0, j1, l0, l1, acc.data());
            for (int j = j0; j < j1; j++) {
                for (int l = l0; l < l1; l++) {
                    const FloatComplex *a = acc.data() + ((size_t)(j - j0) * LBMAX + (l - l0)) * nwp;
                    std::fill(spectrum.begin(), spectrum.end(), FloatComplex{0.0f, 0.0f});
                    std::copy(a, a + nw, spectrum.begin() + nw_low);
                    cr1fft(spectrum.data(), x.data(), ntfft, 1);
                    float *res = result + ((size_t)l * nxs + j) * ntfft;
                    for (int t = 0; t < ntfft; t++) res[t] = 0.0f + scale * x[t];
                }
            }
        }
    }
    *tfft += t1 - t0;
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
