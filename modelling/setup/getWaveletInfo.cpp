// Header probe of the signature file: sampling, trace count and an estimate of the
// highest frequency the signatures carry, which sets the default fmax of the
// dispersion check.
#include "fft.h"
#include "setup.h"
#include "setup_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

int getWaveletInfo(const char *file_src, int *n1, int *n2, float *d1, float *d2, float *f1,
                   float *fmax, int verbose)
{
    if (!file_src) return 0;

    SuReader su;
    suOpen(&su, file_src, "file_src");
    const TraceHeader &hdr = su.first;

    // Fields that are not numbers would make the sampling or the time axis undefined.
    requireFinite("file_src", file_src, "d1", hdr.d1);
    requireFinite("file_src", file_src, "f1", hdr.f1);
    requireFinite("file_src", file_src, "d2", hdr.d2);
    requireFinite("file_src", file_src, "f2", hdr.f2);

    int ns = su.ns;
    float dt, tstart;
    if (hdr.trid == 1 || hdr.dt != 0) {
        dt = (float)(hdr.dt * 1e-6);
        tstart = (float)(hdr.delrt * 0.001);
        if (dt == 0.0f) dt = hdr.d1;
    } else {
        dt = hdr.d1;
        tstart = hdr.f1;
    }

    int nfft = optncr(ns);
    int nf = nfft / 2 + 1;
    std::vector<float> trace((size_t)nfft);
    std::vector<FloatComplex> spectrum((size_t)nf);

    TraceHeader next;
    int itrace = 0;
    do {
        std::fill(trace.begin(), trace.end(), 0.0f);
        suReadSamples(&su, trace.data(), itrace);
        for (int i = 0; i < ns; i++)
            if (!std::isfinite(trace[i]))
                verr("file_src %s: trace %d sample %d (counted from 0) holds %g; a signature must "
                     "hold finite numbers", file_src, itrace, i, trace[i]);

        float amax = 0.0f;
        for (int i = 0; i < ns; i++) amax = std::max(amax, std::fabs(trace[i]));
        if (trace[0] > 0.001f * amax) {
            fprintf(stderr, "WARNING: file_src has a large amplitude %f at t=0\n", trace[0]);
            fprintf(stderr, "This will introduce high frequencies and can cause dispersion.\n");
        }

        // Without a positive sample interval there is no frequency axis to
        // measure on; the trace then gives no estimate.
        if (dt > 0.0f) {
            rc1fft(trace.data(), spectrum.data(), nfft, 1);
            int ipeak = 0;
            float peak = -1.0f;
            for (int k = 0; k < nf; k++) {
                float a = std::sqrt(spectrum[k].re * spectrum[k].re + spectrum[k].im * spectrum[k].im);
                if (a > peak) { peak = a; ipeak = k; }
            }
            // The first bin past the peak that falls below 1/400 of it (about -52 dB).
            for (int k = ipeak; k < nf; k++) {
                float a = std::sqrt(spectrum[k].re * spectrum[k].re + spectrum[k].im * spectrum[k].im);
                if (400.0f * a < peak) {
                    *fmax = (float)(k - 1) / ((float)nfft * dt);
                    break;
                }
            }
        }
        itrace++;
    } while (suNextHeader(&su, &next, itrace));
    suClose(&su);

    *n1 = ns;
    *n2 = su.ntraces;
    *d1 = dt;
    *d2 = hdr.d2;
    *f1 = tstart;

    if (verbose > 2) {
        vmess("For file %s", file_src);
        vmess("nt=%d nx=%d", *n1, *n2);
        vmess("dt=%f dx=%f", *d1, *d2);
        vmess("fmax=%f", *fmax);
        vmess("tstart=%f", *f1);
    }
    return 0;
}
