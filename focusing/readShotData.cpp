#include <algorithm>
#include <cmath>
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
    if (nw_low < 0 || nw_low + nw > ntfft / 2 + 1)
        verr("readShotData: band rows %d..%d lie outside the %d frequencies of the transform",
             nw_low, nw_low + nw - 1, ntfft / 2 + 1);

    TraceHeader h;
    suReadHeader(&in, &h);
    const float scl = suScale(h.scalco);
    const float sclz = suScale(h.scalel);
    suRewind(&in);

    const float factor = (float)M_PI * f0;
    const int ns = in.ns;

    // Traces are read in file order in blocks, and each block is then transformed by all
    // threads: a trace's spectrum depends on that trace alone, so the band is the same for
    // any number of threads, and the transforms no longer wait on one another.
    const int block = 1024;
    std::vector<float> samples((size_t)block * ns);
    std::vector<int> slotShot(block), slotTrace(block);
    auto transformBlock = [&](int count) {
#pragma omp parallel
        {
            setFlushToZero();
            std::vector<float> x((size_t)ntfft);
            std::vector<FloatComplex> X((size_t)(ntfft / 2 + 1));
#pragma omp for schedule(static)
            for (int b = 0; b < count; b++) {
                std::fill(x.begin(), x.end(), 0.0f);
                std::copy(samples.begin() + (size_t)b * ns, samples.begin() + (size_t)(b + 1) * ns, x.begin());
                if (tsq != 0.0f)
                    for (int j = 0; j < ns; j++) x[j] *= std::pow((float)j * dt, tsq);
                if (Q != 0.0f && f0 != 0.0f)
                    for (int j = 0; j < ns; j++) x[j] *= (float)std::exp((double)((float)j * dt * factor / Q));
                rc1fft(x.data(), X.data(), ntfft, -1);
                for (int r = 0; r < nw; r++) {
                    FloatComplex &v = reflSpectrum[reflIndex(slotShot[b], slotTrace[b], r, nx, nw)];
                    v.re = weight * X[nw_low + r].re;
                    v.im = (float)mode * weight * X[nw_low + r].im;
                }
            }
        }
    };

    int i = -1, k = 0, filled = 0;
    int gsx = 0, gfldr = 0;
    while (suReadHeader(&in, &h)) {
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
        suReadSamples(&in, samples.data() + (size_t)filled * ns);
        slotShot[filled] = i;
        slotTrace[filled] = k;
        if (++filled == block) {
            transformBlock(filled);
            filled = 0;
        }
        shotTraceCount[i]++;
        k++;
    }
    if (filled > 0) transformBlock(filled);
    if (i >= 0 && verbose > 2)
        std::fprintf(stderr, "finished reading shot %d (%d) with %d traces\n", gsx, i, k);
    suClose(&in);
    return 0;
}
