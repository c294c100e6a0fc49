#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <omp.h>

#include "focusing.h"
#include "suinput.h"

// R is transformed once and only its band is kept: the synthesis multiplies band rows only.
int readShotData(const char *file_shot, float *shotXrcv, float *shotXsrc, float *shotZsrc,
                 int *shotTraceCount, FloatComplex *reflSpectrum, float weight, float tsq,
                 float Q, float f0, int nw, int nw_low, int nshots, int nx, int nxrcv, int ntfft,
                 int mode, int verbose, float dt)
{
    SuInput in;
    if (!file_shot || !suOpen(&in, file_shot)) {
        std::fprintf(stderr, "input file %s has an error\n", file_shot ? file_shot : "(none)");
        std::perror("error in opening file: ");
        std::fflush(stderr);
        return -1;
    }
    if (in.ns > ntfft)
        verr("file_shot %s: traces of %d samples do not fit the transform length %d", file_shot, in.ns, ntfft);
    if (nw_low < 0 || nw_low + nw > ntfft / 2 + 1)
        verr("readShotData: band rows %d..%d lie outside the %d frequencies of the transform",
             nw_low, nw_low + nw - 1, ntfft / 2 + 1);

    const long long ntr = in.ntraces;
    const int ns = in.ns;

    // Three passes, so that the file is read on all threads: the headers (only the fields
    // the grouping needs), then the grouping of traces into shots in file order, then the
    // samples, each trace transformed by one thread. A trace's spectrum depends on that
    // trace alone, so the band is the same for any number of threads.
    struct Fields {
        int sx, fldr, gx, selev, ns;
    };
    std::vector<Fields> fields;
    std::vector<int> slotShot, slotTrace;
    try {
        fields.resize((size_t)ntr);
        slotShot.resize((size_t)ntr);
        slotTrace.resize((size_t)ntr);
    } catch (const std::bad_alloc &) {
        verr("out of memory for the trace table of the %lld traces of file_shot %s", ntr, file_shot);
    }
    short scalco = 0, scalel = 0;
    SuVisitFault fault;
#pragma omp parallel
    suVisitTraces(&in, 0, ntr, &fault, [&](long long t, const unsigned char *trace) {
        TraceHeader th;
        std::memcpy(&th, trace, sizeof th);
        fields[(size_t)t] = Fields{th.sx, th.fldr, th.gx, th.selev, th.ns};
        if (t == 0) {
            scalco = th.scalco;
            scalel = th.scalel;
        }
    });
    suReportFault(&in, fault);
    const float scl = suScale(scalco);
    const float sclz = suScale(scalel);

    int i = -1, k = 0;
    int gsx = 0, gfldr = 0;
    for (long long t = 0; t < ntr; t++) {
        const Fields &h = fields[(size_t)t];
        if (h.ns != ns)
            verr("file %s: trace %lld has ns = %d samples, the first trace %d; every trace must hold "
                 "the same number of samples", file_shot, t + 1, h.ns, ns);
        if (i < 0 || h.sx != gsx || h.fldr != gfldr) {
            if (i >= 0 && verbose > 2)
                std::fprintf(stderr, "finished reading shot %d (%d) with %d traces\n", gsx, i, k);
            i++;
            if (i >= nshots)
                verr("file_shot %s holds more than the %d shots found by its scan", file_shot, nshots);
            gsx = h.sx;
            gfldr = h.fldr;
            k = 0;
            shotXsrc[i] = (float)h.sx * scl;
            shotZsrc[i] = (float)h.selev * sclz;
            shotTraceCount[i] = 0;
        }
        if (k >= nx || k >= nxrcv)
            verr("file_shot %s: shot %d holds more than the %d traces per shot found by its scan",
                 file_shot, i, nx);
        shotXrcv[(size_t)i * nxrcv + k] = (float)h.gx * scl;
        slotShot[(size_t)t] = i;
        slotTrace[(size_t)t] = k;
        shotTraceCount[i]++;
        k++;
    }
    if (i >= 0 && verbose > 2)
        std::fprintf(stderr, "finished reading shot %d (%d) with %d traces\n", gsx, i, k);
    std::vector<Fields>().swap(fields);

    const float factor = (float)M_PI * f0;
    const bool gained = tsq != 0.0f || (Q != 0.0f && f0 != 0.0f);
    auto applyGains = [&](float *x) {
        if (tsq != 0.0f)
            for (int j = 0; j < ns; j++) x[j] *= std::pow((float)j * dt, tsq);
        if (Q != 0.0f && f0 != 0.0f)
            for (int j = 0; j < ns; j++) x[j] *= (float)std::exp((double)((float)j * dt * factor / Q));
    };
    // A trace whose transform is not finite: a sample that is not a number as read, one that
    // the gains make so, or samples too large for the sums of the transform. Each thread keeps
    // its first such trace (in file order) for the report after the region.
    struct BadTrace {
        long long trace = -1;
        int kind = 0;      // 1 as read, 2 after the gains, 3 in the transform
        int sample = 0;
        float value = 0.0f;
    };
    std::vector<BadTrace> bad((size_t)omp_get_max_threads());
    bool noMemory = false;
#pragma omp parallel
    {
        setFlushToZero();
        std::vector<float> x;
        std::vector<FloatComplex> X;
        bool ok = true;
        try {
            x.resize((size_t)ntfft);
            X.resize((size_t)(ntfft / 2 + 1));
        } catch (const std::bad_alloc &) {
            ok = false;
#pragma omp atomic write
            noMemory = true;
        }
        BadTrace &mine = bad[(size_t)omp_get_thread_num()];
        suVisitTraces(&in, 0, ntr, &fault, [&](long long t, const unsigned char *trace) {
            if (!ok || mine.trace >= 0) return;
            const unsigned char *samples = trace + sizeof(TraceHeader);
            std::memcpy(x.data(), samples, sizeof(float) * (size_t)ns);
            std::fill(x.begin() + ns, x.end(), 0.0f);
            applyGains(x.data());
            rc1fft(x.data(), X.data(), ntfft, -1);
            // Every sample enters the zero-frequency bin: one test covers the whole trace.
            if (!std::isfinite(X[0].re)) {
                mine.trace = t;
                std::memcpy(x.data(), samples, sizeof(float) * (size_t)ns);
                mine.kind = 1;
                int b = suFirstNonFinite(x.data(), ns);
                if (b < 0 && gained) {
                    applyGains(x.data());
                    mine.kind = 2;
                    b = suFirstNonFinite(x.data(), ns);
                }
                if (b < 0) {
                    mine.kind = 3;
                    b = (int)(std::max_element(x.begin(), x.begin() + ns,
                                               [](float a, float c) { return std::fabs(a) < std::fabs(c); }) -
                              x.begin());
                }
                mine.sample = b;
                mine.value = x[b];
                return;
            }
            for (int r = 0; r < nw; r++) {
                FloatComplex &v = reflSpectrum[reflIndex(slotShot[(size_t)t], slotTrace[(size_t)t], r, nx, nw)];
                v.re = weight * X[nw_low + r].re;
                v.im = (float)mode * weight * X[nw_low + r].im;
            }
        });
    }
    suReportFault(&in, fault);
    if (noMemory) verr("out of memory for the work traces of the threads that read file_shot %s", file_shot);
    const BadTrace *first = nullptr;
    for (const BadTrace &b : bad)
        if (b.trace >= 0 && (!first || b.trace < first->trace)) first = &b;
    if (first && first->kind == 1) suRefuseSample(file_shot, first->trace, first->sample, first->value);
    if (first && first->kind == 2)
        verr("file_shot %s: the gains tsq=%g, Q=%g, f0=%g make sample %d of trace %lld %g; a gain must leave "
             "every sample a finite number", file_shot, tsq, Q, f0, first->sample + 1, first->trace + 1,
             (double)first->value);
    if (first)
        verr("file_shot %s: the transform of trace %lld is not a finite number: its samples (up to %g at sample "
             "%d%s) are too large for single precision", file_shot, first->trace + 1, (double)first->value,
             first->sample + 1, gained ? ", after the gains" : "");
    suClose(&in);
    return 0;
}
