/*
 * Loads a whole file of shot gathers into a table of band-limited spectra, with the positions and
 * trace count of each shot beside it. A first parallel pass collects header fields, a serial pass
 * turns them into a (shot, trace) slot per trace, and a second parallel pass transforms the
 * samples and writes them to those slots. A file that cannot be opened returns -1; a layout that
 * does not fit the caller's tables ends the program.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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
    // The transform has bins 0..ntfft/2: with ntfft = 1024 there are 513, so nw_low = 5 allows nw
    // up to 508.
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
    std::vector<Fields> fields((size_t)ntr);
    short scalco = 0, scalel = 0;
#pragma omp parallel
    suVisitTraces(&in, [&](long long t, const unsigned char *trace) {
        TraceHeader th;
        std::memcpy(&th, trace, sizeof th);
        fields[(size_t)t] = Fields{th.sx, th.fldr, th.gx, th.selev, th.ns};
        // Only the thread that visits trace 0 writes the scale factors, and the region's closing
        // barrier comes before they are read. They then apply to the whole file.
        if (t == 0) {
            scalco = th.scalco;
            scalel = th.scalel;
        }
    });
    const float scl = suScale(scalco);
    const float sclz = suScale(scalel);

    std::vector<int> slotShot((size_t)ntr), slotTrace((size_t)ntr);
    int i = -1, k = 0;
    int gsx = 0, gfldr = 0;
    for (long long t = 0; t < ntr; t++) {
        const Fields &h = fields[(size_t)t];
        if (h.ns != ns)
            verr("file %s: trace %lld has ns = %d samples, the first trace %d; every trace must hold "
                 "the same number of samples", file_shot, t + 1, h.ns, ns);
        // Only neighbouring traces are compared, so the traces of one shot must be contiguous; a
        // pair of sx and fldr that returns later opens a new shot.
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
        // Both widths are checked because the positions use rows of nxrcv and the spectrum is
        // indexed with nx.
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
    // Swapping with an empty vector releases the memory before the sample pass, which clear()
    // would not do.
    std::vector<Fields>().swap(fields);

    const float factor = (float)M_PI * f0;
#pragma omp parallel
    {
        setFlushToZero();
        std::vector<float> x((size_t)ntfft);
        std::vector<FloatComplex> X((size_t)(ntfft / 2 + 1));
        suVisitTraces(&in, [&](long long t, const unsigned char *trace) {
            std::memcpy(x.data(), trace + sizeof(TraceHeader), sizeof(float) * (size_t)ns);
            // The thread reuses x for every trace, so the tail must be zeroed again each time.
            std::fill(x.begin() + ns, x.end(), 0.0f);
            if (tsq != 0.0f)
                for (int j = 0; j < ns; j++) x[j] *= std::pow((float)j * dt, tsq);
            // Gain exp(pi * f0 * t / Q), growing with time: f0 = 30, Q = 100 and t = 1 s give
            // about 2.57.
            if (Q != 0.0f && f0 != 0.0f)
                for (int j = 0; j < ns; j++) x[j] *= (float)std::exp((double)((float)j * dt * factor / Q));
            rc1fft(x.data(), X.data(), ntfft, -1);
            for (int r = 0; r < nw; r++) {
                // Each trace has its own slot, so the threads write to disjoint elements and need
                // no lock.
                FloatComplex &v = reflSpectrum[reflIndex(slotShot[(size_t)t], slotTrace[(size_t)t], r, nx, nw)];
                v.re = weight * X[nw_low + r].re;
                // With mode = -1 this stores the complex conjugate, which is the spectrum of the
                // time-reversed trace.
                v.im = (float)mode * weight * X[nw_low + r].im;
            }
        });
    }
    suClose(&in);
    return 0;
}
