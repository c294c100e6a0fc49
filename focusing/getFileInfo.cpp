#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "focusing.h"
#include "suinput.h"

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
        *d1 = h0.d1;
        *f1 = h0.f1;
        // Headers written without d1 but with the microsecond word still say the interval.
        if (*d1 == 0.0f && h0.dt != 0) *d1 = (float)h0.dt * 1e-6f;
    }
    *f2 = h0.f2;
    *scl = suScale(h0.scalco);
    const float s = *scl;

    // The fields the scans need, read on all threads; the scans themselves then walk them in
    // file order.
    struct Fields {
        int sx, fldr, gx, ns;
    };
    const long long ntr = in.ntraces;
    std::vector<Fields> fields((size_t)ntr);
#pragma omp parallel
    suVisitTraces(&in, [&](long long k, const unsigned char *trace) {
        TraceHeader th;
        std::memcpy(&th, trace, sizeof th);
        fields[(size_t)k] = Fields{th.sx, th.fldr, th.gx, th.ns};
    });
    for (long long t = 0; t < ntr; t++)
        if (fields[(size_t)t].ns != in.ns)
            verr("file %s: trace %lld has ns = %d samples, the first trace %d; every trace must hold "
                 "the same number of samples", file_name, t + 1, fields[(size_t)t].ns, in.ns);

    // First gather: the trace step of the file is the one of its first gather.
    const Fields f0 = fields[0];
    Fields last = f0;
    int c = 1;
    for (long long t = 1; t < ntr; t++) {
        const Fields &h = fields[(size_t)t];
        if (h.sx != f0.sx || h.fldr != f0.fldr) break;
        last = h;
        c++;
    }
    if (c == 1) {
        *d2 = h0.d2;
    } else {
        float step = (float)((double)last.gx - (double)f0.gx) / (float)(c - 1);
        *d2 = std::fabs(step) * s;
        if (step == 0.0f && nint(1000.0 * step) != nint(1000.0 * std::fabs(h0.d2))) *d2 = h0.d2;
    }

    // Full scan: gather count, the largest gather (one-trace gathers count too) and the
    // offset range, offsets rounded to centimetres.
    int maxTraces = 0, gathers = 0, inGather = 0;
    int gsx = 0, gfldr = 0;
    bool firstTrace = true;
    for (long long t = 0; t < ntr; t++) {
        const Fields &h = fields[(size_t)t];
        float off = (float)nint(100.0 * (double)((float)((double)h.gx - (double)h.sx) * s)) / 100.0f;
        if (firstTrace) {
            *xmin = off;
            *xmax = off;
        } else {
            if (off < *xmin) *xmin = off;
            if (off > *xmax) *xmax = off;
        }
        if (firstTrace || h.sx != gsx || h.fldr != gfldr) {
            if (!firstTrace && inGather > maxTraces) maxTraces = inGather;
            gathers++;
            inGather = 0;
            gsx = h.sx;
            gfldr = h.fldr;
        }
        firstTrace = false;
        inGather++;
    }
    if (inGather > maxTraces) maxTraces = inGather;
    *n2 = maxTraces;
    *ngath = gathers;
    suClose(&in);
    return 0;
}
