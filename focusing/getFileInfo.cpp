#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "focusing.h"
#include "suinput.h"

namespace {

// A header value the run takes as an axis: a NaN or an infinity there would spread into
// every position, offset and output header.
void checkAxis(const char *file, const char *field, float v)
{
    if (!std::isfinite(v))
        verr("file %s: the %s of the first trace header is %g; it must be a finite number", file, field,
             (double)v);
}

// The scan in pieces: a piece of the file is read on all threads, and its headers are then
// walked in file order. The pieces start at one trace and grow eightfold up to 64 MiB, so
// a file whose size promises more traces than it holds (a sparse file of zeros behind one
// good header) is refused at its second header, and what the scan holds at once never grows
// with the file.
constexpr long long kPieceBytes = 64LL << 20;

} // namespace

// The geometry of an input is known before anything is allocated, so every later reader can
// be bounded by it. Gathers are runs of traces with equal sx and fldr.
int getFileInfo(const char *file_name, int *n1, int *n2, int *ngath, float *d1, float *d2,
                float *f1, float *f2, float *xmin, float *xmax, float *scl, int *ntraces)
{
    if (!file_name) {
        *n1 = 0;
        *n2 = 0;
        return -1;
    }
    SuInput in;
    if (!suOpen(&in, file_name)) verr("File %s does not exist or cannot be opened", file_name);
    if (in.ntraces > 2147483647LL) verr("file %s holds more traces than this program can count", file_name);
    *ntraces = (int)in.ntraces;

    TraceHeader h0;
    suReadHeader(&in, &h0);
    *n1 = h0.ns;
    if (h0.trid == 1 && h0.dt != 0) {
        *d1 = (float)h0.dt * 1e-6f;
        *f1 = (float)h0.delrt * 0.001f;
    } else {
        checkAxis(file_name, "d1", h0.d1);
        checkAxis(file_name, "f1", h0.f1);
        *d1 = h0.d1;
        *f1 = h0.f1;
        // Headers written without d1 but with the microsecond word still say the interval.
        if (*d1 == 0.0f && h0.dt != 0) *d1 = (float)h0.dt * 1e-6f;
    }
    checkAxis(file_name, "f2", h0.f2);
    *f2 = h0.f2;
    *scl = suScale(h0.scalco);
    const float s = *scl;

    // The fields the scans need, read on all threads; the scans themselves then walk them in
    // file order.
    struct Fields {
        int sx, fldr, gx, ns;
    };
    const long long ntr = in.ntraces;
    const long long maxPiece = std::max(1LL, kPieceBytes / (long long)suTraceBytes(&in));
    std::vector<Fields> fields;
    try {
        fields.reserve((size_t)std::min(maxPiece, ntr));
    } catch (const std::bad_alloc &) {
        verr("out of memory for the scan of file %s", file_name);
    }

    // First gather: the trace step of the file is the one of its first gather.
    Fields first{}, last{};
    bool inFirst = true;
    int c = 0;
    // Full scan: gather count, the largest gather (one-trace gathers count too) and the
    // offset range, offsets rounded to centimetres.
    int maxTraces = 0, gathers = 0, inGather = 0;
    int gsx = 0, gfldr = 0;
    for (long long k0 = 0, piece = 1; k0 < ntr; k0 += piece, piece = std::min(8 * piece, maxPiece)) {
        piece = std::min(piece, ntr - k0);
        fields.resize((size_t)piece);
        SuVisitFault fault;
#pragma omp parallel if (piece > 64)
        suVisitTraces(&in, k0, k0 + piece, &fault, [&](long long k, const unsigned char *trace) {
            TraceHeader th;
            std::memcpy(&th, trace, sizeof th);
            fields[(size_t)(k - k0)] = Fields{th.sx, th.fldr, th.gx, th.ns};
        });
        suReportFault(&in, fault);

        for (long long j = 0; j < piece; j++) {
            const long long t = k0 + j;
            const Fields &h = fields[(size_t)j];
            if (h.ns != in.ns)
                verr("file %s: trace %lld has ns = %d samples, the first trace %d; every trace must hold "
                     "the same number of samples", file_name, t + 1, h.ns, in.ns);
            if (t == 0) first = h;
            if (inFirst && (h.sx != first.sx || h.fldr != first.fldr)) inFirst = false;
            if (inFirst) {
                last = h;
                c++;
            }
            float off = (float)nint(100.0 * (double)((float)((double)h.gx - (double)h.sx) * s)) / 100.0f;
            if (t == 0) {
                *xmin = off;
                *xmax = off;
            } else {
                if (off < *xmin) *xmin = off;
                if (off > *xmax) *xmax = off;
            }
            if (t == 0 || h.sx != gsx || h.fldr != gfldr) {
                if (t > 0 && inGather > maxTraces) maxTraces = inGather;
                gathers++;
                inGather = 0;
                gsx = h.sx;
                gfldr = h.fldr;
            }
            inGather++;
        }
    }
    if (inGather > maxTraces) maxTraces = inGather;

    if (c == 1) {
        *d2 = h0.d2;
    } else {
        float step = (float)((double)last.gx - (double)first.gx) / (float)(c - 1);
        *d2 = std::fabs(step) * s;
        if (step == 0.0f && nint(1000.0 * step) != nint(1000.0 * std::fabs(h0.d2))) *d2 = h0.d2;
    }
    checkAxis(file_name, "d2", *d2);
    *n2 = maxTraces;
    *ngath = gathers;
    suClose(&in);
    return 0;
}
