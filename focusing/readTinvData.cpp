/*
 * Fills G_d with one trace of ntfft samples per focal point and receiver, plus positions, trace
 * counts and first-arrival samples. With ray times and a wavelet the traces are modelled;
 * otherwise they are read from file_tinv, split into gathers by source and record number, picked
 * and, for mode -1, time-reversed. Ray times given without a wavelet still supply the arrival
 * samples, and the picking is skipped. All arrays share the index focal point * nxs + receiver,
 * and the code after each verr relies on that call not returning.
 */
#include <algorithm>
#include <utility>
#include <cmath>
#include <vector>

#include "focusing.h"
#include "suinput.h"

// Sample 0 stays put because time zero is its own mirror. For n=8 the swaps are 1-7, 2-6 and 3-5,
// and sample 4 also stays; applying it twice restores the trace.
static void reverseInTime(float *x, int n)
{
    // x'(0) = x(0), x'(k) = x(n-k): swap the pairs around the middle.
    for (int k = 1; k < n - k; k++) std::swap(x[k], x[n - k]);
}

// Both ends of the range are included. The strict comparison keeps the earliest of equal peaks,
// and starting from -1 makes an all-zero trace return from.
static int absMaxSample(const float *x, int from, int to)
{
    int best = from;
    float bv = -1.0f;
    for (int t = from; t <= to; t++) {
        float a = std::fabs(x[t]);
        if (a > bv) {
            bv = a;
            best = t;
        }
    }
    return best;
}

// First arrivals: the largest amplitude on the trace nearest the focal point, then followed
// outwards within +-hw samples of the neighbour's pick, so that a later, stronger event on a
// far trace cannot capture the pick.
static void pickArrivals(const float *G, int ntfft, int ns, int n, const TraceHeader &h0,
                         const TraceHeader &hlast, float scl, int hw, int *pick, int focal, int verbose)
{
    // Assumes evenly spaced receivers: the first and last gx give the spacing, and the source
    // offset divided by it gives the trace nearest the source. For gx 0 to 1000 over 11 traces and
    // sx=300 that is 300/100 = trace 3. A single trace, or equal end positions, would divide by
    // zero and keeps trace 0.
    int isrc = 0;
    if (n > 1 && hlast.gx != h0.gx) {
        float num = (float)((long long)h0.sx - h0.gx) * scl;
        float den = ((float)((long long)hlast.gx - h0.gx) * scl) / (float)(n - 1);
        isrc = nint(num / den);
    }
    if (isrc < 0 || isrc >= n) {
        int clamp = isrc < 0 ? 0 : n - 1;
        vwarn("focal point %d lies outside its receivers (source trace %d of %d): first-arrival "
              "picks start from trace %d", focal, isrc, n, clamp);
        isrc = clamp;
    }
    // The only search over the full trace. Every other pick descends from this one, so it must be
    // set before the two loops walk away from it.
    pick[isrc] = absMaxSample(G + (size_t)isrc * ntfft, 0, ns - 1);
    if (verbose > 2) vmess("Mute max at src-trace %d is sample %d", isrc, pick[isrc]);
    for (int k = isrc + 1; k < n; k++) {
        int p = pick[k - 1];
        int a = std::max(0, p - hw), b = std::min(ns - 1, p + hw);
        // The window is cut to the trace, e.g. p=3, hw=8 searches 0..11. A negative hw leaves it
        // empty, and the neighbour's pick is then carried over unchanged.
        pick[k] = a <= b ? absMaxSample(G + (size_t)k * ntfft, a, b) : std::max(0, std::min(ns - 1, p));
    }
    for (int k = isrc - 1; k >= 0; k--) {
        int p = pick[k + 1];
        int a = std::max(0, p - hw), b = std::min(ns - 1, p + hw);
        pick[k] = a <= b ? absMaxSample(G + (size_t)k * ntfft, a, b) : std::max(0, std::min(ns - 1, p));
    }
}

// Time-reversed direct arrivals built from first-arrival times: a wavelet moved to -t with
// every bin turned by the far-field phase of the time-reversed 2-D Green's function.
static void modelFromRayTimes(const char *file_ray, const char *file_amp, float *operatorXrcv,
                              float *focalX, float *focalZ, const WaveletOptions &wo,
                              int *focalTraceCount, int Nfoc, int nxs, int ntfft, int *arrivalSample,
                              float *G_d, int verbose, float dt)
{
    const int nfreq = ntfft / 2 + 1;
    // Angular frequency step of the transform: dt=0.004 and ntfft=1024 give about 1.534 rad/s per
    // bin.
    const float dw = 2.0f * (float)M_PI / (dt * (float)ntfft);
    std::vector<FloatComplex> W((size_t)nfreq);
    if (wo.wav) {
        std::vector<float> wavelet((size_t)ntfft, 0.0f);
        if (!wo.file_wav) {
            if (verbose > 0) vmess("Modeling wavelet");
            freqwave(wavelet.data(), wo.nt, wo.dt, wo.fp, wo.fmin, wo.flef, wo.frig, wo.fmax, wo.t0,
                     wo.db, wo.shift, wo.cm, wo.cn, wo.w, wo.scale, wo.scfft, wo.inv, wo.eps, verbose);
        } else {
            if (verbose > 0) vmess("Reading in wavelet");
            SuInput in;
            if (!suOpen(&in, wo.file_wav)) {
                std::perror("Error opening file containing wavelet");
                verr("file_wav %s cannot be opened", wo.file_wav);
            }
            const int ns = in.ns;
            if (ns > ntfft)
                verr("file_wav %s: the wavelet has %d samples, longer than the transform length %d",
                     wo.file_wav, ns, ntfft);
            // the wavelet is the first trace; later traces are not read
            std::vector<float> x((size_t)ns);
            TraceHeader hw;
            suReadHeader(&in, &hw);
            suReadSamples(&in, x.data());
            suClose(&in);
            suCheckFinite(wo.file_wav, 0, x.data(), ns);
            // The wavelet's second half goes to the end of the trace: negative times wrap.
            for (int i = 0; i < ns / 2; i++) {
                // For ns=4 and ntfft=8, samples 0 and 1 stay in place while 2 and 3 go to 6 and 7,
                // so the zeros lie between the two halves.
                wavelet[i] = x[i];
                wavelet[ntfft - 1 - i] = x[ns - 1 - i];
            }
        }
        rc1fft(wavelet.data(), W.data(), ntfft, -1);
    }
    vmess("Using raytime for mutewindow");

    std::vector<float> tim((size_t)Nfoc * nxs), amp;
    std::vector<TraceHeader> hdrs((size_t)Nfoc);
    // Each focal point is read as a snap of one trace whose samples are the receivers, so
    // tim[l*nxs+k] is the time from focal point l to receiver k.
    readSnapData(file_ray, tim.data(), hdrs.data(), Nfoc, 1, nxs, 0, 1, 0, nxs);
    if (file_amp) {
        amp.resize((size_t)Nfoc * nxs);
        // These headers are only a place for the reader to write; positions come from the ray-time
        // file alone.
        std::vector<TraceHeader> ha((size_t)Nfoc);
        readSnapData(file_amp, amp.data(), ha.data(), Nfoc, 1, nxs, 0, 1, 0, nxs);
    }
    for (int l = 0; l < Nfoc; l++) {
        // The receivers of a focal point lie at f1 + k*d1 of its trace of ray times.
        auto finiteField = [&](const char *field, float v) {
            if (!std::isfinite(v))
                verr("file_ray %s: the %s of trace %d is %g; the receiver positions need a finite number",
                     file_ray, field, l + 1, (double)v);
        };
        finiteField("d1", hdrs[l].d1);
        finiteField("f1", hdrs[l].f1);
        for (int k = 0; k < nxs; k++) {
            const float x = (float)k * hdrs[l].d1 + hdrs[l].f1;
            if (!std::isfinite(x))
                verr("file_ray %s: receiver %d of trace %d lies at f1 + %d*d1 = %g m, not a finite position",
                     file_ray, k + 1, l + 1, k, (double)x);
            operatorXrcv[(size_t)l * nxs + k] = x;
        }
        focalTraceCount[l] = nxs;
        focalX[l] = (float)hdrs[l].sx;
        focalZ[l] = (float)hdrs[l].sdepth;
    }
    // Times become sample numbers, e.g. 0.5 s at dt=0.004 is sample 125; times past the transform
    // end are held at ntfft-1.
    const float idt = 1.0f / dt;
    for (size_t q = 0; q < (size_t)Nfoc * nxs; q++) {
        float s = tim[q] * idt;
        int is = nint(s);
        arrivalSample[q] = is < ntfft ? is : ntfft - 1;
    }
    // Without a wavelet, G_d is left for the caller to fill from file_tinv; the arrival samples
    // set above remain in use.
    if (!wo.wav) return;
    if (file_amp)
        for (size_t q = 0; q < (size_t)Nfoc * nxs; q++)
            if (amp[q] == 0.0f)
                verr("file_amp %s: sample %zu of trace %zu is 0; the modelled direct arrival is divided by "
                     "its amplitude", file_amp, q % nxs + 1, q / nxs + 1);
    std::vector<FloatComplex> S((size_t)nfreq);
    for (int l = 0; l < Nfoc; l++) {
        for (int k = 0; k < nxs; k++) {
            size_t q = (size_t)l * nxs + k;
            float t = tim[q];
            // A phase growing with +w*t moves the wavelet earlier by t. With t=0.4, dt=0.004 and
            // ntfft=1024 the shift is 100 samples, and by wrap-around time zero of the wavelet
            // lands at sample 924.
            for (int b = 0; b < nfreq; b++) {
                // G(w) of a 2-D point source goes as exp(-i(w t + pi/4)) with this library's
                // forward sign; its time reversal is the conjugate, turned by +pi/4.
                float ph = (float)b * dw * t + (float)(M_PI / 4.0);
                double c = std::cos((double)ph), sn = std::sin((double)ph);
                float re = (float)(W[b].re * c - W[b].im * sn);
                float im = (float)(W[b].re * sn + W[b].im * c);
                if (file_amp) {
                    re /= amp[q];
                    im /= amp[q];
                }
                S[b].re = re;
                S[b].im = im;
            }
            float *row = G_d + q * ntfft;
            cr1fft(S.data(), row, ntfft, 1);
            // Scales the forward and inverse pair back to the wavelet's own amplitude.
            const float sc = 1.0f / (float)ntfft;
            for (int i = 0; i < ntfft; i++) row[i] *= sc;
        }
    }
}

int readTinvData(const char *file_tinv, const char *file_ray, const char *file_amp,
                 float *operatorXrcv, float *focalX, float *focalZ, WaveletOptions wavopt,
                 int *focalTraceCount, int Nfoc, int nxs, int ntfft, int mode, int *arrivalSample,
                 float *G_d, int hw, int verbose, float dt)
{
    if (file_ray) {
        modelFromRayTimes(file_ray, file_amp, operatorXrcv, focalX, focalZ, wavopt, focalTraceCount,
                          Nfoc, nxs, ntfft, arrivalSample, G_d, verbose, dt);
        // The modelled traces are complete and already time-reversed, so file_tinv is not opened
        // and mode plays no part.
        if (wavopt.wav) return 0;
    } else if (wavopt.wav) {
        return 0; // a wavelet without ray times has nothing to place: G_d stays zero
    }

    SuInput in;
    if (!file_tinv || !suOpen(&in, file_tinv)) {
        std::fprintf(stderr, "input file %s has an error\n", file_tinv ? file_tinv : "(none)");
        std::perror("error in opening file: ");
        std::fflush(stderr);
        // A missing file_tinv is reported by the return value instead of ending the run here, so
        // the caller has to test for it.
        return -1;
    }
    const int ns = in.ns;
    if (ns > ntfft)
        verr("file_tinv %s: traces of %d samples do not fit the transform length %d", file_tinv, ns, ntfft);
    TraceHeader h, h0, hlast;
    // The first header supplies the coordinate scales for the whole file. The rewind lets the loop
    // below start at the first trace again.
    suReadHeader(&in, &h);
    const float scl = suScale(h.scalco);
    const float sclz = suScale(h.scalel);
    suRewind(&in);

    std::vector<int> pick((size_t)nxs);
    int g = -1, k = 0;
    // Closes gather g from the current h0, hlast and k, so it has to run before these are reset
    // for the next gather.
    auto finishGather = [&]() {
        float *G = G_d + (size_t)g * nxs * ntfft;
        if (verbose > 2) std::fprintf(stderr, "finished reading shot %d (%d) with %d traces\n", h0.sx, g, k);
        focalTraceCount[g] = k;
        // Picking comes before the reversal because it searches samples 0..ns-1 in forward time;
        // reversal would move an arrival at sample 100 to ntfft-100. The picks therefore always
        // refer to forward time, whatever the mode.
        if (!file_ray) {
            pickArrivals(G, ntfft, ns, k, h0, hlast, scl, hw, pick.data(), g, verbose);
            for (int i = 0; i < k; i++) arrivalSample[(size_t)g * nxs + i] = pick[i];
        }
        if (mode == -1)
            for (int i = 0; i < k; i++) reverseInTime(G + (size_t)i * ntfft, ntfft);
    };
    while (suReadHeader(&in, &h)) {
        // A gather is a run of consecutive traces with equal sx and fldr; a source that reappears
        // later in the file opens a new one. The g < 0 test comes first because h0 is not yet set
        // at the first trace.
        if (g < 0 || h.sx != h0.sx || h.fldr != h0.fldr) {
            if (g >= 0) finishGather();
            g++;
            // Checked before any write at index g, since the output arrays have room for Nfoc
            // focal points only.
            if (g >= Nfoc)
                verr("file_tinv %s holds more than the %d focal points found by its scan", file_tinv, Nfoc);
            h0 = h;
            k = 0;
            focalX[g] = (float)h.sx * scl;
            focalZ[g] = (float)h.selev * sclz;
        }
        // A further trace would run into the next focal point's rows and past the end of pick.
        // Gathers with fewer traces are accepted, and their size is kept in focalTraceCount.
        if (k >= nxs)
            verr("file_tinv %s: focal point %d holds more than the %d traces found by its scan",
                 file_tinv, g, nxs);
        hlast = h;
        operatorXrcv[(size_t)g * nxs + k] = (float)h.gx * scl;
        float *row = G_d + ((size_t)g * nxs + k) * ntfft;
        suReadSamples(&in, row);
        suCheckFinite(file_tinv, in.next - 1, row, ns);
        k++;
    }
    // No change of source follows the last gather, so it is closed here; with no traces read, g is
    // still -1 and there is nothing to close.
    if (g >= 0) finishGather();
    suClose(&in);
    return 0;
}
