// Application of the reflection response to the operators of all focal points.
//
// Per frequency the synthesis is a complex matrix product: for used shot j (shot number k)
// and focal point l,
//     W_lj(w) = sum_i R_k(x_i, w) * O_l(x_i, w),   i over the receivers of shot k, in order,
// followed by one inverse transform per (l, j). Every sum of one (shot, focal point,
// frequency) is formed by one thread with the same order of additions, so the result is the
// same bit for bit for any number of threads; the work is shared among all threads, which
// keeps every core busy even with a single focal point.
//
// Blocking: a task is one chunk of CH frequencies for a block of used shots and a block of
// focal points. The tasks run chunk by chunk, so the threads share one chunk of the operators
// in the last-level cache while each streams the R chunks of its own shots, and R is read
// from memory once per focal block. Within a task the focal points are taken in groups whose
// operator chunks stay in the core's cache beside the task's R chunks, and a micro-kernel sums
// a few shots times a few focal points over their receivers with its accumulators in
// registers; with 8-lane vectors and many focal points, the receivers are taken in blocks
// instead, whose R values wait split in the core's cache (see blockPairs). The band sums
// wait until every chunk of a pair is done; then the pair's inverse transform follows.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <cmath>
#include <vector>

#include <omp.h>

#include "focusing.h"
#include "suinput.h"

namespace {

constexpr int CH = BAND_CHUNK; // frequencies per chunk
constexpr int KBMAX = 8;   // used shots per task
constexpr int LBMAX = 64;  // focal points per task
constexpr int LGROUP = 16; // focal points whose operator chunks a task keeps in cache at once
constexpr int NSMAX = 2;   // shots per micro-kernel
constexpr int NLMAX = 4;   // focal points per micro-kernel (16-lane vectors)
constexpr int NLNARROW = 3; // focal points per micro-kernel (8-lane vectors)
constexpr int RAHEAD = 32; // receivers of R fetched ahead of the sum

// The operator spectrum is rebuilt by every call, so its layout is this file's own: chunk c of
// focal point l holds, for every grid trace, CH real parts followed by CH imaginary parts; for
// 8-lane vectors, 8 real and 8 imaginary parts of each half of the chunk, so that the sums of
// one half read 64 contiguous bytes per trace and leave the other half's bytes alone.
// Chunk c of a shot's R holds CH interleaved values for every receiver (reflIndex). Within a
// chunk the receivers and the grid traces follow each other, so the sum over receivers reads
// one contiguous block of R and gathers from one contiguous block of the operator. One chunk
// of R is split into real and imaginary lanes once and then serves several focal points.
//
// The chunk arithmetic uses the compiler's generic vectors: 16 lanes on machines with 512-bit
// vectors, 8 lanes (half a chunk at a time) on the others. Every lane forms
// (ar*br - ai*bi, ar*bi + ai*br) and adds it to its sum, the same operations in the same
// order for every lane and every instruction set, so the result does not depend on the
// instructions chosen at run time.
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

// out[s*NL + q][c] = sum over the receivers i (in order) of R_s,i[c] * O_q,ix(i)[c] over one
// chunk, for NS shots whose receivers lie on the same grid traces and NL focal points at
// once: each value of R split into lanes serves NL focal points and each operator value NS
// shots, so one load feeds several products. Every pair keeps its own sums, each lane formed
// as (ar*br - ai*bi, ar*bi + ai*br) and added in receiver order whatever NS and NL are.
// R: CH interleaved values per receiver; O: 2*CH floats per trace.
template <int NS, int NL>
__attribute__((always_inline)) inline void sumReceiversChunk(const FloatComplex *const *R, const float *const *O,
                                                             const int *ix, int ntr, FloatComplex *const *out)
{
    const v16i evens = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
    const v16i odds = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31};
    v16f sr[NS][NL], si[NS][NL];
    for (int s = 0; s < NS; s++)
        for (int q = 0; q < NL; q++) sr[s][q] = si[s][q] = v16f{};
    for (int i = 0; i < ntr; i++) {
        v16f ar[NS], ai[NS];
        for (int s = 0; s < NS; s++) {
            const float *a = reinterpret_cast<const float *>(R[s] + (size_t)i * CH);
            // R is read once per focal block: fetch it a page ahead, also across the page ends
            // where the hardware prefetcher stops, so one core keeps enough reads in flight.
            __builtin_prefetch(a + RAHEAD * 2 * CH, 0, 3);
            __builtin_prefetch(a + RAHEAD * 2 * CH + 16, 0, 3);
            const v16f a0 = load16(a), a1 = load16(a + 16);
            ar[s] = __builtin_shuffle(a0, a1, evens);
            ai[s] = __builtin_shuffle(a0, a1, odds);
        }
        const size_t off = (size_t)ix[i] * 2 * CH;
        for (int q = 0; q < NL; q++) {
            const v16f br = load16(O[q] + off), bi = load16(O[q] + off + CH);
            for (int s = 0; s < NS; s++) {
                sr[s][q] += ar[s] * br - ai[s] * bi;
                si[s][q] += ar[s] * bi + ai[s] * br;
            }
        }
    }
    const v16i lo = {0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23};
    const v16i hi = {8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31};
    for (int s = 0; s < NS; s++)
        for (int q = 0; q < NL; q++) {
            float *o = reinterpret_cast<float *>(out[s * NL + q]);
            store16(o, __builtin_shuffle(sr[s][q], si[s][q], lo));
            store16(o + 16, __builtin_shuffle(sr[s][q], si[s][q], hi));
        }
}

// The same sums for machines whose vectors hold 8 floats: one half of the chunk (bins
// 8h..8h+7) at a time, in 8-lane vectors with fewer accumulators, as the 16-lane form does not
// stay in registers there. Each lane forms exactly the products and sums of its bin above.
typedef float v8f __attribute__((vector_size(32)));
typedef int v8i __attribute__((vector_size(32)));

__attribute__((always_inline)) inline v8f load8(const float *p)
{
    v8f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

__attribute__((always_inline)) inline void store8(float *p, v8f v) { std::memcpy(p, &v, sizeof v); }

// The finished sums of NS shots times NL focal points, written interleaved into half h of
// each pair's chunk of the band.
template <int NS, int NL>
__attribute__((always_inline)) inline void storeHalfSums(const v8f (&sr)[NS][NL], const v8f (&si)[NS][NL],
                                                         FloatComplex *const *out, int h)
{
    const v8i lo = {0, 8, 1, 9, 2, 10, 3, 11};
    const v8i hi = {4, 12, 5, 13, 6, 14, 7, 15};
    for (int s = 0; s < NS; s++)
        for (int q = 0; q < NL; q++) {
            float *o = reinterpret_cast<float *>(out[s * NL + q]) + 16 * h;
            store8(o, __builtin_shuffle(sr[s][q], si[s][q], lo));
            store8(o + 8, __builtin_shuffle(sr[s][q], si[s][q], hi));
        }
}

template <int NS, int NL>
__attribute__((always_inline)) inline void sumReceiversHalf(const FloatComplex *const *R, const float *const *O,
                                                            const int *ix, int ntr, FloatComplex *const *out, int h)
{
    const v8i evens = {0, 2, 4, 6, 8, 10, 12, 14};
    const v8i odds = {1, 3, 5, 7, 9, 11, 13, 15};
    v8f sr[NS][NL], si[NS][NL];
    for (int s = 0; s < NS; s++)
        for (int q = 0; q < NL; q++) sr[s][q] = si[s][q] = v8f{};
    for (int i = 0; i < ntr; i++) {
        v8f ar[NS], ai[NS];
        for (int s = 0; s < NS; s++) {
            const float *a = reinterpret_cast<const float *>(R[s] + (size_t)i * CH) + 16 * h;
            if (h == 0) {
                __builtin_prefetch(a + RAHEAD * 2 * CH, 0, 3);
                __builtin_prefetch(a + RAHEAD * 2 * CH + 16, 0, 3);
            }
            const v8f a0 = load8(a), a1 = load8(a + 8);
            ar[s] = __builtin_shuffle(a0, a1, evens);
            ai[s] = __builtin_shuffle(a0, a1, odds);
        }
        const size_t off = (size_t)ix[i] * 2 * CH + 16 * h;
        for (int q = 0; q < NL; q++) {
            const v8f br = load8(O[q] + off), bi = load8(O[q] + off + 8);
            for (int s = 0; s < NS; s++) {
                sr[s][q] += ar[s] * br - ai[s] * bi;
                si[s][q] += ar[s] * bi + ai[s] * br;
            }
        }
    }
    storeHalfSums<NS, NL>(sr, si, out, h);
}

// The sums of a single focal point against NS shots over both halves of the chunk in one pass
// over the receivers. With one focal point the products are few and the time goes to reading
// R from memory: taking the halves in two passes would read each R value twice and leave
// the memory stream idle while the second pass runs from the cache. Each lane forms
// exactly the products and sums of sumReceiversHalf.
template <int NS>
__attribute__((always_inline)) inline void sumReceiversBoth(const FloatComplex *const *R, const float *O,
                                                            const int *ix, int ntr, FloatComplex *const *out,
                                                            const FloatComplex *const *Rn, int nx)
{
    const v8i evens = {0, 2, 4, 6, 8, 10, 12, 14};
    const v8i odds = {1, 3, 5, 7, 9, 11, 13, 15};
    v8f sr[2][NS][1], si[2][NS][1]; // half, shot
    for (int h = 0; h < 2; h++)
        for (int s = 0; s < NS; s++) sr[h][s][0] = si[h][s][0] = v8f{};
    for (int i = 0; i < ntr; i++) {
        const size_t off = (size_t)ix[i] * 2 * CH;
        for (int s = 0; s < NS; s++) {
            const float *a = reinterpret_cast<const float *>(R[s] + (size_t)i * CH);
            // Near the end of its rows, fetch the start of the next shots' rows instead (Rn,
            // null past the task's last shots), so the stream runs on from one group to the next.
            if (i + RAHEAD < ntr) {
                __builtin_prefetch(a + RAHEAD * 2 * CH, 0, 3);
                __builtin_prefetch(a + RAHEAD * 2 * CH + 16, 0, 3);
            } else if (Rn[s] && i + RAHEAD - ntr < nx) {
                const float *b = reinterpret_cast<const float *>(Rn[s] + (size_t)(i + RAHEAD - ntr) * CH);
                __builtin_prefetch(b, 0, 3);
                __builtin_prefetch(b + 16, 0, 3);
            }
            for (int h = 0; h < 2; h++) {
                const v8f a0 = load8(a + 16 * h), a1 = load8(a + 16 * h + 8);
                const v8f ar = __builtin_shuffle(a0, a1, evens), ai = __builtin_shuffle(a0, a1, odds);
                const v8f br = load8(O + off + 16 * h), bi = load8(O + off + 16 * h + 8);
                sr[h][s][0] += ar * br - ai * bi;
                si[h][s][0] += ar * bi + ai * br;
            }
        }
    }
    storeHalfSums<NS, 1>(sr[0], si[0], out, 0);
    storeHalfSums<NS, 1>(sr[1], si[1], out, 1);
}

struct TaskArgs {
    const FloatComplex *R;   // reflSpectrum
    const float *O;          // operator spectrum in split chunks
    const int *ixrcv;        // grid traces of the receivers, row j for used shot j
    const int *traces;       // shotTraceCount
    const int *shotpossyn;
    const unsigned char *sameAsNext; // used shot j has its receivers on the grid traces of j+1
    float *W;                // band sums: pair (l, j) at W + (l*wrows + j)*wstride floats
    size_t wrows, wstride;
    int nx, nxs, nchunk;
};

// The 8-lane form blocked for the caches of such a machine. Per task, the receivers are taken
// in blocks of KC; the R values of a block of all the task's shots are split into real and
// imaginary lanes once, into a scratch that stays in the core's cache while every focal point
// of the task passes over it, so the sums themselves shuffle nothing and their loads are cache
// hits. With no shuffle in the loop the float units spend every cycle on the products, and two
// shots times two focal points (eight accumulators) already keep them busy. The sums of a pair
// are kept in a second scratch from one block to the next: a float stored and loaded again is
// the same float, so each sum is still formed in receiver order. Blocks of 64 receivers rather
// than 32: half the micro-kernel calls and half the trips of the sums through that scratch,
// for a split block (64 KiB per half) that leaves the first-level cache for the second.
constexpr int KC = 64; // receivers per block
constexpr int KBNARROW = 16; // used shots per task
constexpr int NLSPLIT = 8;   // fewest focal points per task that take R from the split scratch
constexpr int NSBLK = 2, NLBLK = 2; // shots times focal points per blocked micro-kernel

struct alignas(64) NarrowScratch {
    float rs[2][KBNARROW][KC][2 * 8];         // split R: half, shot, receiver, 8 real then 8 imaginary
    float part[LBMAX][KBNARROW][2][2 * 8];    // sums so far: focal point, shot, half, as above
};

// One block of n receivers of NS shots (on the same grid traces ix) against NL focal points in
// one half of a chunk: the pairs' sums start at zero in the first block, continue from the
// scratch in the others, and are written interleaved to out in the last.
template <int NS, int NL>
__attribute__((always_inline)) inline void sumBlockHalf(const float *const *Rs, const float *const *O,
                                                        const int *ix, int n, float *const *acc,
                                                        FloatComplex *const *out, bool first, bool last, int h)
{
    v8f sr[NS][NL], si[NS][NL];
    for (int s = 0; s < NS; s++)
        for (int q = 0; q < NL; q++)
            if (first) {
                sr[s][q] = si[s][q] = v8f{};
            } else {
                sr[s][q] = load8(acc[s * NL + q]);
                si[s][q] = load8(acc[s * NL + q] + 8);
            }
    for (int i = 0; i < n; i++) {
        v8f ar[NS], ai[NS];
        for (int s = 0; s < NS; s++) {
            ar[s] = load8(Rs[s] + i * 16);
            ai[s] = load8(Rs[s] + i * 16 + 8);
        }
        const size_t off = (size_t)ix[i] * 2 * CH;
        for (int q = 0; q < NL; q++) {
            const v8f br = load8(O[q] + off), bi = load8(O[q] + off + 8);
            for (int s = 0; s < NS; s++) {
                sr[s][q] += ar[s] * br - ai[s] * bi;
                si[s][q] += ar[s] * bi + ai[s] * br;
            }
        }
    }
    if (last) {
        storeHalfSums<NS, NL>(sr, si, out, h);
    } else {
        for (int s = 0; s < NS; s++)
            for (int q = 0; q < NL; q++) {
                store8(acc[s * NL + q], sr[s][q]);
                store8(acc[s * NL + q] + 8, si[s][q]);
            }
    }
}

// NL focal points from l against NS used shots from j in chunk c.
template <bool WIDE, int NS, int NL>
__attribute__((always_inline)) inline void focalGroup(const TaskArgs &t, int c, int j, int l,
                                                      const FloatComplex *const *R, const int *ix, int ntr,
                                                      const FloatComplex *const *Rn)
{
    const float *O[NL];
    FloatComplex *out[NS * NL];
    for (int q = 0; q < NL; q++) {
        O[q] = t.O + ((size_t)(l + q) * t.nchunk + c) * t.nxs * 2 * CH;
        for (int s = 0; s < NS; s++)
            out[s * NL + q] =
                reinterpret_cast<FloatComplex *>(t.W + ((size_t)(l + q) * t.wrows + j + s) * t.wstride) + (size_t)c * CH;
    }
    if (WIDE) {
        sumReceiversChunk<NS, NL>(R, O, ix, ntr, out);
    } else if (NL == 1) {
        sumReceiversBoth<NS>(R, O[0], ix, ntr, out, Rn, t.nx);
    } else {
        sumReceiversHalf<NS, NL>(R, O, ix, ntr, out, 0);
        sumReceiversHalf<NS, NL>(R, O, ix, ntr, out, 1);
    }
}

// Focal points l0..l1-1 against the NS used shots from j, all on the same grid traces, in chunk c;
// the task's used shots end before j1.
template <bool WIDE, int NL_, int NS>
__attribute__((always_inline)) inline void shotGroup(const TaskArgs &t, int c, int j, int j1, int l0, int l1)
{
    const FloatComplex *R[NS], *Rn[NS];
    for (int s = 0; s < NS; s++) {
        R[s] = t.R + ((size_t)t.shotpossyn[j + s] * t.nchunk + c) * t.nx * CH;
        Rn[s] = j + NS + s < j1 ? t.R + ((size_t)t.shotpossyn[j + NS + s] * t.nchunk + c) * t.nx * CH : nullptr;
    }
    const int k = t.shotpossyn[j];
    const int *ix = t.ixrcv + (size_t)j * t.nx;
    const int ntr = t.traces[k];
    int l = l0;
    for (; l + NL_ <= l1; l += NL_) focalGroup<WIDE, NS, NL_>(t, c, j, l, R, ix, ntr, Rn);
    static_assert(NL_ <= 6, "one remainder case per focal count below NL_");
    switch (l1 - l) {
    case 5: focalGroup<WIDE, NS, (NL_ > 5 ? 5 : 1)>(t, c, j, l, R, ix, ntr, Rn); break;
    case 4: focalGroup<WIDE, NS, (NL_ > 4 ? 4 : 1)>(t, c, j, l, R, ix, ntr, Rn); break;
    case 3: focalGroup<WIDE, NS, (NL_ > 3 ? 3 : 1)>(t, c, j, l, R, ix, ntr, Rn); break;
    case 2: focalGroup<WIDE, NS, (NL_ > 2 ? 2 : 1)>(t, c, j, l, R, ix, ntr, Rn); break;
    case 1: focalGroup<WIDE, NS, 1>(t, c, j, l, R, ix, ntr, Rn); break;
    default: break;
    }
}

// Chunk c of the used shots j0..j1-1 against the focal points l0..l1-1. The focal points are
// taken in groups whose operator chunks stay in the core's cache together with the R chunks
// of the task's shots.
template <bool WIDE, int NS_, int NL_>
__attribute__((always_inline)) inline void accumulateBody(const TaskArgs &t, int c, int j0, int j1, int l0, int l1)
{
    for (int lg = l0; lg < l1; lg += LGROUP) {
        const int lg1 = std::min(l1, lg + LGROUP);
        for (int j = j0; j < j1;) {
            int g = 1;
            while (g < NS_ && j + g < j1 && t.sameAsNext[j + g - 1]) g++;
            static_assert(NS_ <= 4, "one case per group size");
            switch (g) {
            case 4: shotGroup<WIDE, NL_, (NS_ > 3 ? 4 : 1)>(t, c, j, j1, lg, lg1); break;
            case 3: shotGroup<WIDE, NL_, (NS_ > 2 ? 3 : 1)>(t, c, j, j1, lg, lg1); break;
            case 2: shotGroup<WIDE, NL_, (NS_ > 1 ? 2 : 1)>(t, c, j, j1, lg, lg1); break;
            default: shotGroup<WIDE, NL_, 1>(t, c, j, j1, lg, lg1); break;
            }
            j += g;
        }
    }
}

__attribute__((target("arch=x86-64-v4"))) void accumulateWide(const TaskArgs &t, int c, int j0, int j1, int l0, int l1)
{
    accumulateBody<true, NSMAX, NLMAX>(t, c, j0, j1, l0, l1);
}

// Chunk c of the used shots j0..j1-1 against the focal points l0..l1-1 in blocks of receivers.
template <int NS, int NL>
__attribute__((always_inline)) inline void blockPairs(const TaskArgs &t, NarrowScratch &sc, int c, int h, int k0,
                                                      int n, bool last, int j, int j0, int l, int l0)
{
    const float *Rs[NS], *O[NL];
    float *acc[NS * NL];
    FloatComplex *out[NS * NL];
    for (int s = 0; s < NS; s++) Rs[s] = sc.rs[h][j + s - j0][0];
    for (int q = 0; q < NL; q++) {
        O[q] = t.O + ((size_t)(l + q) * t.nchunk + c) * t.nxs * 2 * CH + 16 * h;
        for (int s = 0; s < NS; s++) {
            acc[s * NL + q] = sc.part[l + q - l0][j + s - j0][h];
            out[s * NL + q] =
                reinterpret_cast<FloatComplex *>(t.W + ((size_t)(l + q) * t.wrows + j + s) * t.wstride) + (size_t)c * CH;
        }
    }
    sumBlockHalf<NS, NL>(Rs, O, t.ixrcv + (size_t)j * t.nx + k0, n, acc, out, k0 == 0, last, h);
}

__attribute__((target_clones("default", "avx2"))) void accumulateNarrow(const TaskArgs &t, int c, int j0, int j1,
                                                                       int l0, int l1, NarrowScratch *scr)
{
    // A few focal points read each R value once, straight from the band: splitting it first
    // would cost more than it saves.
    if (l1 - l0 < NLSPLIT || !scr) {
        accumulateBody<false, NSMAX, NLNARROW>(t, c, j0, j1, l0, l1);
        return;
    }
    NarrowScratch &sc = *scr;
    static_assert(NSBLK == 2 && NLBLK == 2, "one case per group size below");
    // Groups of up to two used shots on the same grid traces (then of the same trace count).
    int gj[KBNARROW], gn[KBNARROW], ng = 0, maxtr = 0;
    for (int j = j0; j < j1;) {
        int g = 1;
        while (g < NSBLK && j + g < j1 && t.sameAsNext[j + g - 1]) g++;
        gj[ng] = j;
        gn[ng++] = g;
        j += g;
    }
    for (int j = j0; j < j1; j++) maxtr = std::max(maxtr, t.traces[t.shotpossyn[j]]);
    const v8i evens = {0, 2, 4, 6, 8, 10, 12, 14};
    const v8i odds = {1, 3, 5, 7, 9, 11, 13, 15};
    // A shot without traces still gets its (zero) sums written in the first block.
    for (int k0 = 0; k0 == 0 || k0 < maxtr; k0 += KC) {
        for (int j = j0; j < j1; j++) {
            const int ntr = t.traces[t.shotpossyn[j]], n = std::min(KC, ntr - k0);
            const float *a =
                reinterpret_cast<const float *>(t.R + ((size_t)t.shotpossyn[j] * t.nchunk + c) * t.nx * CH + (size_t)k0 * CH);
            for (int i = 0; i < n; i++, a += 2 * CH) {
                // R is read once per focal block: fetch the next block while this one is summed.
                __builtin_prefetch(a + KC * 2 * CH, 0, 2);
                __builtin_prefetch(a + KC * 2 * CH + 16, 0, 2);
                for (int h = 0; h < 2; h++) {
                    const v8f a0 = load8(a + 16 * h), a1 = load8(a + 16 * h + 8);
                    store8(sc.rs[h][j - j0][i], __builtin_shuffle(a0, a1, evens));
                    store8(sc.rs[h][j - j0][i] + 8, __builtin_shuffle(a0, a1, odds));
                }
            }
        }
        for (int h = 0; h < 2; h++)
            for (int l = l0; l < l1; l += NLBLK)
                for (int g = 0; g < ng; g++) {
                    const int j = gj[g], ntr = t.traces[t.shotpossyn[j]];
                    if (k0 > 0 && k0 >= ntr) continue; // done in an earlier block
                    const int n = std::min(KC, ntr - k0);
                    const bool last = k0 + KC >= ntr;
                    if (l + 1 < l1) {
                        if (gn[g] == 2)
                            blockPairs<2, 2>(t, sc, c, h, k0, n, last, j, j0, l, l0);
                        else
                            blockPairs<1, 2>(t, sc, c, h, k0, n, last, j, j0, l, l0);
                    } else {
                        if (gn[g] == 2)
                            blockPairs<2, 1>(t, sc, c, h, k0, n, last, j, j0, l, l0);
                        else
                            blockPairs<1, 1>(t, sc, c, h, k0, n, last, j, j0, l, l0);
                    }
                }
    }
}

bool narrowForm() { return !__builtin_cpu_supports("x86-64-v4"); }

// The instruction set is chosen at run time; every form gives the same bits.
void accumulateTask(const TaskArgs &t, int c, int j0, int j1, int l0, int l1, NarrowScratch *sc)
{
    if (!narrowForm())
        accumulateWide(t, c, j0, j1, l0, l1);
    else
        accumulateNarrow(t, c, j0, j1, l0, l1, sc);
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
               int /*reciprocity*/, int /*nshots*/, const int *ixpossyn, int npossyn, double *tfft,
               int verbose, int gridOrder, const int *shotTraceCount, const int *shotpossyn)
{
    const double t0 = wallclock_time();
    const int nfreq = ntfft / 2 + 1;
    const int nwp = synthesisBandStride(nw), nchunk = nwp / CH;
    float *Osplit = reinterpret_cast<float *>(operatorSpectrum);
    const size_t ofocal = (size_t)nxs * 2 * nwp; // floats of one focal point's operator spectrum
    const int olanes = narrowForm() ? 8 : CH;      // real parts, then as many imaginary parts

    // Grid trace of every receiver of every used shot (row j for used shot j), and whether
    // used shot j has its receivers on the grid traces of j+1 (then the two share each
    // operator load in the micro-kernel); filled by all threads at the start of the region.
    // synthesisPosistions has checked each position. Entries past a shot's traces are never read.
    std::unique_ptr<int[]> ixrcv(new int[(size_t)std::max(npossyn, 1) * nx]);
    std::vector<unsigned char> sameAsNext((size_t)std::max(npossyn, 1), 0);
    const float idxs = 1.0f / dxs;

    // The band sums of every pair are kept until all chunks are done. In place of a buffer of
    // their own they sit at the start of the pair's result row, which is overwritten by the
    // pair's transform only after they are read; a band wider than a row gets a buffer.
    const bool inRows = (size_t)2 * nwp <= (size_t)ntfft;
    std::vector<FloatComplex> wbuf(inRows ? 0 : (size_t)Nfoc * npossyn * nwp);
    float *W = inRows ? result : reinterpret_cast<float *>(wbuf.data());
    const size_t wrows = inRows ? (size_t)nxs : (size_t)npossyn, wstride = inRows ? (size_t)ntfft : (size_t)2 * nwp;

    // Tasks: a chunk of the band for a block of used shots and a block of focal points. Shot
    // blocks small enough that every thread has several tasks.
    const int nthreads = omp_get_max_threads();
    const int LB = std::min(Nfoc, LBMAX);
    const int nlb = (Nfoc + LB - 1) / LB;
    const bool splitR = narrowForm() && LB >= NLSPLIT;
    int KB = splitR ? KBNARROW : KBMAX;
    while (KB > 1 && (long long)((npossyn + KB - 1) / KB) * nlb * nchunk < 4LL * nthreads) KB /= 2;
    const int nkb = (npossyn + KB - 1) / KB;
    const float scale = (dt / (float)ntfft) * dx;
    std::vector<std::atomic<int>> chunksDone((size_t)nlb * nkb); // value-initialised: zeros
    std::vector<std::atomic<int>> pairsTaken((size_t)nlb * nkb);  // transforms handed out per block
    const TaskArgs targs{reflSpectrum, Osplit, ixrcv.get(), shotTraceCount, shotpossyn, sameAsNext.data(),
                         W, wrows, wstride, nx, nxs, nchunk};
    // In shot-position order each grid trace takes the row of the last used shot lying on
    // it, as if the rows were stored one after the other; -1: no used shot, the trace is zero.
    std::vector<int> rowOfTrace(gridOrder ? 0 : (size_t)nxs, -1);
    if (!gridOrder)
        for (int j = 0; j < npossyn; j++) rowOfTrace[ixpossyn[j]] = j;
    const float fmode = (float)mode;
    int usedThreads = 0;
    double t1 = t0;
    bool noMemory = false;

    // One parallel region for the whole call: every stage is a work-shared loop.
#pragma omp parallel
    {
        setFlushToZero();
#pragma omp single nowait
        usedThreads = omp_get_num_threads();
        // Every thread's work space, taken before any work: a thread without it notes the
        // fault, and once the operator spectrum's barrier has passed all threads leave the
        // region together, as no exception may leave it.
        std::vector<float> x;
        std::vector<FloatComplex> X, spectrum;
        std::unique_ptr<NarrowScratch> scratch;
        bool ok = true;
        try {
            x.resize((size_t)ntfft);
            X.resize((size_t)nfreq);
            // Only the band of the spectrum is ever written: the bins outside it stay zero.
            spectrum.assign((size_t)nfreq, FloatComplex{0.0f, 0.0f});
            if (splitR) scratch.reset(new NarrowScratch);
        } catch (const std::bad_alloc &) {
            ok = false;
#pragma omp atomic write
            noMemory = true;
        }

        // Complete at the barrier that ends the operator spectrum, before any product.
#pragma omp for schedule(static) nowait
        for (int j = 0; j < npossyn; j++) {
            const int k = shotpossyn[j], ntr = shotTraceCount[k];
            int *ix = ixrcv.get() + (size_t)j * nx;
            for (int i = 0; i < ntr; i++) ix[i] = gridIndex(shotXrcv[(size_t)k * nx + i], fxsb, idxs);
            if (j + 1 == npossyn) continue;
            const int k1 = shotpossyn[j + 1];
            bool same = shotTraceCount[k1] == ntr;
            for (int i = 0; i < ntr && same; i++) same = gridIndex(shotXrcv[(size_t)k1 * nx + i], fxsb, idxs) == ix[i];
            sameAsNext[j] = same;
        }

        // Operator spectrum, one grid trace of one focal point per step, each written once in
        // every chunk: the transformed row of the trace (in grid order every trace, in
        // shot-position order the used shot lying on it) or zeros.
#pragma omp for schedule(static)
        for (long long q = 0; q < (long long)Nfoc * nxs; q++) {
            if (!ok) continue;
            const int l = (int)(q / nxs), col = (int)(q % nxs);
            const int row = gridOrder ? col : rowOfTrace[col];
            float *o = Osplit + (size_t)l * ofocal + (size_t)col * 2 * CH;
            const size_t ochunk = (size_t)nxs * 2 * CH;
            if (row < 0) {
                for (int c = 0; c < nchunk; c++) std::fill(o + c * ochunk, o + c * ochunk + 2 * CH, 0.0f);
                continue;
            }
            std::copy(oper + ((size_t)l * nxs + row) * ntfft, oper + ((size_t)l * nxs + row + 1) * ntfft, x.begin());
            rc1fft(x.data(), X.data(), ntfft, -1);
            for (int c = 0; c < nchunk; c++) {
                float *oc = o + c * ochunk;
                const int r0 = c * CH, n = std::min(CH, nw - r0);
                for (int r = 0; r < CH; r++) {
                    float *re = oc + r + (r & ~(olanes - 1)); // olanes is 8 or CH
                    re[0] = r < n ? X[nw_low + r0 + r].re : 0.0f;
                    re[olanes] = r < n ? fmode * X[nw_low + r0 + r].im : 0.0f;
                }
            }
        }
#pragma omp master
        t1 = wallclock_time();
        bool anyFailed;
#pragma omp atomic read
        anyFailed = noMemory;
        if (!anyFailed) {
            // Rows of no used shot stay zero.
#pragma omp for schedule(static) nowait
            for (long long q = 0; q < (long long)Nfoc * (nxs - npossyn); q++) {
                const int l = (int)(q / (nxs - npossyn)), j = npossyn + (int)(q % (nxs - npossyn));
                std::fill(result + ((size_t)l * nxs + j) * ntfft, result + ((size_t)l * nxs + j + 1) * ntfft, 0.0f);
            }

            // Focal-block-major, then chunk-major: the threads work on the same chunk of the
            // operators at once, which stays in the last-level cache while each thread streams its
            // own shots' R; R is read once per focal block. The thread that completes the last
            // chunk of a block of pairs starts on their transforms, so no thread waits for the
            // others between the products and the transforms; the transforms are handed out a few
            // pairs at a time, so that threads left without products help with the blocks that
            // complete last instead of waiting at the end of the region.
            auto blockPairCount = [&](int b) {
                const int lb = b / nkb, jb = b % nkb;
                return (std::min(Nfoc, lb * LB + LB) - lb * LB) * (std::min(npossyn, jb * KB + KB) - jb * KB);
            };
            // Called only once every chunk of block b is summed and seen (acquire) by this thread.
            auto transformBlock = [&](int b) {
                const int lb = b / nkb, jb = b % nkb, j0 = jb * KB, l0 = lb * LB;
                const int nj = std::min(npossyn, j0 + KB) - j0, npairs = blockPairCount(b);
                constexpr int PAIRSTEP = 16;
                for (;;) {
                    const int p0 = pairsTaken[(size_t)b].fetch_add(PAIRSTEP, std::memory_order_relaxed);
                    if (p0 >= npairs) break;
                    for (int p = p0; p < std::min(npairs, p0 + PAIRSTEP); p++) {
                        const int l = l0 + p / nj, j = j0 + p % nj;
                        const float *w = W + ((size_t)l * wrows + j) * wstride;
                        std::memcpy(spectrum.data() + nw_low, w, sizeof(FloatComplex) * (size_t)nw);
                        cr1fft(spectrum.data(), x.data(), ntfft, 1);
                        float *res = result + ((size_t)l * nxs + j) * ntfft;
                        for (int t = 0; t < ntfft; t++) res[t] = 0.0f + scale * x[t];
                    }
                }
            };
#pragma omp for schedule(dynamic, 1) nowait
            for (long long task = 0; task < (long long)nlb * nchunk * nkb; task++) {
                const int lb = (int)(task / ((long long)nchunk * nkb));
                const int c = (int)(task / nkb % nchunk), jb = (int)(task % nkb);
                const int j0 = jb * KB, j1 = std::min(npossyn, j0 + KB);
                const int l0 = lb * LB, l1 = std::min(Nfoc, l0 + LB);
                accumulateTask(targs, c, j0, j1, l0, l1, scratch.get());
                // acq_rel: the last one sees every other chunk's sums of the block.
                if (chunksDone[(size_t)lb * nkb + jb].fetch_add(1, std::memory_order_acq_rel) + 1 < nchunk) continue;
                transformBlock(lb * nkb + jb);
            }
            // Every product task has been handed out: the blocks still open complete within one
            // task each. Help with the transforms of any block that is complete until none is left.
            for (bool pending = true; pending;) {
                pending = false;
                for (int b = 0; b < nlb * nkb; b++) {
                    if (pairsTaken[(size_t)b].load(std::memory_order_relaxed) >= blockPairCount(b)) continue;
                    // acquire: reading the last count sees the sums of every chunk of the block.
                    if (chunksDone[(size_t)b].load(std::memory_order_acquire) < nchunk) {
                        pending = true;
                        continue;
                    }
                    transformBlock(b);
                }
                if (pending) __builtin_ia32_pause();
            }
        }
    }
    if (noMemory) verr("out of memory for the work space of the synthesis threads");
    *tfft += t1 - t0;
    if (verbose > 3)
        for (int j = 0; j < npossyn; j++) vmess("*** Shot gather %d processed ***", shotpossyn[j]);
    if (verbose)
        vmess("OMP: parallel region = %f seconds (%d threads)", wallclock_time() - t0,
              usedThreads ? usedThreads : nthreads);
}

int synthesisPosistions(int nx, int /*nt*/, int nxs, int /*ntfft*/, const float *focalX, int /*Nfoc*/,
                         float /*dt*/, float fxse, float fxsb, float dxs, float dxsrc, float /*dx*/,
                         const float *shotXrcv, const float *shotXsrc, int ixa, int ixb,
                         int /*reciprocity*/, int nshots, int *ixpossyn, int *npossyn, int verbose,
                         const int *shotTraceCount, int *shotpossyn)
{
    *npossyn = 0;
    int outside = 0;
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
            // One misplaced gather says nothing about the others: it alone is left out.
            vwarn("source/receiver positions are outside synthesis model");
            vwarn("shot gather %d (source x = %.2f m, receivers %.2f to %.2f m) lies outside the operator "
                  "grid %.2f to %.2f m: it is not used", k, xs, xr1, xrN, fxsb, fxse);
            outside++;
            continue;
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
    return outside;
}
