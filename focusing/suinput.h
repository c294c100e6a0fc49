// Internal helpers of the focusing program: checked SU input and the rounding rule.
#ifndef ONDULIS_SUINPUT_H
#define ONDULIS_SUINPUT_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common.h"

// Rounds half away from zero (add 0.5 to a positive value, subtract it from any other, then
// truncate). Values beyond the int range saturate instead of overflowing the conversion,
// so a wild header or parameter turns into an index that the range checks refuse.
inline int nint(double x)
{
    double r = x > 0 ? x + 0.5 : x - 0.5;
    if (!(r == r)) return INT_MIN; // NaN: no valid index
    if (r >= 2147483647.0) return INT_MAX;
    if (r <= -2147483648.0) return INT_MIN;
    return (int)r;
}

// Scale of a coordinate or elevation field: negative s divides, positive multiplies, 0 is 1.
inline float suScale(int s)
{
    if (s < 0) return 1.0f / (float)(-s);
    if (s > 0) return (float)s;
    return 1.0f;
}

// An SU file opened for reading whose layout has been checked: every trace holds ns samples
// and the file is a whole number of traces.
struct SuInput {
    FILE *fp = nullptr;
    const char *name = nullptr;
    long long size = 0;     // bytes
    int ns = 0;             // samples per trace, from the first header
    long long ntraces = 0;  // whole traces in the file
    long long next = 0;     // index of the next trace to be read
    bool skipped = false;   // samples skipped: the stream is behind, headers come from the map
    const unsigned char *map = nullptr;  // a window of the file mapped for header scans
    long long mapStart = 0, mapLength = 0;
    bool mapFailed = false;
};

// Opens and checks the layout; returns false when the file cannot be opened. A file shorter
// than one header, ns = 0, or a size that is not a whole number of traces ends the program.
bool suOpen(SuInput *in, const char *name);
void suClose(SuInput *in);
// Reads the next header; false at the end of the file. A header whose ns differs from the
// first one ends the program (a trace of another length would shift every later trace).
bool suReadHeader(SuInput *in, TraceHeader *h);
// Reads the samples of the trace whose header was just read (ns floats into x).
void suReadSamples(SuInput *in, float *x);
void suSkipSamples(SuInput *in);
// Reads traces k..k+count-1 whole (header and samples, as stored) into buf, which holds
// count * suTraceBytes(in) bytes, with one positioned read: several threads may call it at
// once, and the stream's position is left alone. False when the file ends early, the read
// fails or the traces lie outside the file.
bool suReadTracesAt(const SuInput *in, long long k, long long count, unsigned char *buf);
inline size_t suTraceBytes(const SuInput *in) { return sizeof(TraceHeader) + sizeof(float) * (size_t)in->ns; }
// What went wrong on the threads of a visit of traces. A parallel region cannot be left with
// a fatal message, so the threads only note the fault and the caller reports it once the
// region has ended (suReportFault).
struct SuVisitFault {
    int kind = 0;            // 0 none, 1 a short read, 2 no memory for a thread's buffer
    long long first = 0;     // first and last trace of the block that could not be read
    long long last = 0;
};
// Ends the program with a message naming the file when the visit noted a fault.
void suReportFault(const SuInput *in, const SuVisitFault &fault);

// The calling thread's share of traces k0..k1-1 of the file, for each thread of the
// enclosing OpenMP parallel region: visit(k, trace) for trace k, whose bytes (header, then
// samples as stored) stay valid during the call. The traces are read in blocks of whole
// traces, one positioned read a block, as one call per trace cost more than copying a block;
// the blocks are dealt out statically and each thread visits its traces in file order. A
// block that cannot be read is noted in fault (the first in file order wins) and not
// visited. Ends with the region's barrier, as a work-shared loop does.
template <class Visit>
void suVisitTraces(const SuInput *in, long long k0, long long k1, SuVisitFault *fault, Visit &&visit)
{
    const size_t tb = suTraceBytes(in);
    const long long ntr = std::max(0LL, k1 - k0);
    const long long block = std::max(1LL, (long long)((256 << 10) / tb));
    const long long nblocks = (ntr + block - 1) / block;
    // Every byte is read before it is looked at: the buffer is not cleared first.
    const size_t bytes = (size_t)std::min(block, std::max(ntr, 1LL)) * tb;
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[bytes]);
    const bool ok = buf != nullptr;
    if (!ok) {
#pragma omp critical(suVisitFault)
        if (fault->kind == 0 || k0 < fault->first) *fault = SuVisitFault{2, k0, k1 - 1};
    }
#pragma omp for schedule(static)
    for (long long b = 0; b < nblocks; b++) {
        const long long first = k0 + b * block, n = std::min(block, k1 - first);
        if (!ok) continue;
        if (!suReadTracesAt(in, first, n, buf.get())) {
#pragma omp critical(suVisitFault)
            if (fault->kind == 0 || first < fault->first) *fault = SuVisitFault{1, first, first + n - 1};
            continue;
        }
        for (long long j = 0; j < n; j++) visit(first + j, buf.get() + (size_t)j * tb);
    }
}
// Back to the first trace.
void suRewind(SuInput *in);

// Samples are numbers the transforms and sums can carry: a NaN or an infinity in one sample
// of an input turns every result into NaN. suCheckFinite ends the program when one of
// x[0..n-1], the samples of trace `trace` (from 0), is not finite; suRefuseSample gives its
// message for sample `sample` (from 0) holding `value`. Both name the file, and the trace
// and the sample counted from 1.
void suCheckFinite(const char *file, long long trace, const float *x, int n);
[[noreturn]] void suRefuseSample(const char *file, long long trace, int sample, float value);
// The index of the first sample of x[0..n-1] that is not a finite number, or -1. The test
// of the exponent bits runs over whole vectors; only a trace that holds such a sample is
// searched for it.
inline int suFirstNonFinite(const float *x, int n)
{
    // An exponent of all ones, and only that, carries into the sign bit.
    uint32_t any = 0;
    for (int i = 0; i < n; i++) {
        uint32_t b;
        std::memcpy(&b, x + i, sizeof b);
        any |= (b & 0x7f800000u) + 0x00800000u;
    }
    if (!(any & 0x80000000u)) return -1;
    for (int i = 0; i < n; i++)
        if (!std::isfinite(x[i])) return i;
    return -1;
}

#endif
