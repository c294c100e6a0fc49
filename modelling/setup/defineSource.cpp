// Source signatures at the modelling time step: file signatures (integrated, delayed by
// half a step for the stress-side types, resampled, optionally reversed) or random
// band-limited ones, then the random amplitude factors and the diagnostic files.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "common.h"
#include "fft.h"
#include "setup_internal.h"
#include "setup_sources.h"

namespace {

// Reads up to wav.nx traces of wav.ns samples from the signature file. Every trace must
// carry the sample count the set-up probed; a short file yields fewer traces.
std::vector<std::vector<float>> readFileSignatures(const WaveletSpec &wav)
{
    FILE *fp = fopen(wav.file_src, "rb");
    if (!fp) verr("cannot open the signature file file_src=%s (%s)", wav.file_src, strerror(errno));
    TraceHeader hdr;
    if (fread(&hdr, sizeof hdr, 1, fp) != 1)
        verr("signature file file_src=%s: cannot read the first 240-byte trace header", wav.file_src);
    const int ns = wav.ns;
    std::vector<std::vector<float>> traces;
    for (int i = 0; i < wav.nx; i++) {
        if ((int)hdr.ns != ns)
            verr("signature file file_src=%s: trace %d has %d samples, expected %d", wav.file_src, i,
                 (int)hdr.ns, ns);
        traces.emplace_back((size_t)ns);
        if (fread(traces.back().data(), sizeof(float), (size_t)ns, fp) != (size_t)ns)
            verr("signature file file_src=%s: trace %d ends before its %d samples", wav.file_src, i, ns);
        if (fread(&hdr, sizeof hdr, 1, fp) != 1) break;
    }
    fclose(fp);
    return traces;
}

// Samples of the working trace r, zero outside it so that the slope stencil of very
// short signatures stays in bounds.
inline double at(const std::vector<float> &r, long k)
{
    return (k >= 0 && k < (long)r.size()) ? r[(size_t)k] : 0.0;
}

inline double slope(const std::vector<float> &r, long c)
{
    return (8.0 * (at(r, c + 1) - at(r, c - 1)) - (at(r, c + 2) - at(r, c - 2))) / 12.0;
}

// One random signature into row (cap samples, zero-filled by the caller).
void randomSignature(float *row, uint64_t cap, float tbeg, float tend, const WaveletSpec &wav)
{
    const int nt = wav.nt;
    const float dt = wav.dt;
    const int nlen = optncr(2 * nt);
    const float df = 1.0f / (nlen * dt);
    int iwmax = NINT(wav.fmax / df);
    if (iwmax > nlen / 2 + 1) iwmax = nlen / 2 + 1;
    std::vector<FloatComplex> spec((size_t)nlen / 2 + 1, FloatComplex{0.0f, 0.0f});
    for (int k = 1; k < iwmax; k++) {
        spec[k].re = (float)(drand48() - 0.5);
        spec[k].im = (float)(drand48() - 0.5);
    }
    std::vector<float> r((size_t)nlen, 0.0f);
    cr1fft(spec.data(), r.data(), nlen, 1);

    // From the first zero crossing to the last one that keeps the requested length.
    long i0 = -1;
    for (long k = 1; k < nlen; k++) {
        if ((r[0] >= 0.0f && r[k] <= 0.0f) || (r[0] < 0.0f && r[k] >= 0.0f)) { i0 = k; break; }
    }
    if (i0 < 0) return;
    long i1 = NINT((tend - tbeg) / dt + i0);
    if (i1 > nt) i1 = nt;
    if (i1 <= i0) return;
    long iend;
    if (r[i1 - 1] >= 0.0f && r[i1] > 0.0f) {
        iend = i0;
        for (long k = i1 - 1; k >= i0; k--) if (r[k] <= 0.0f) { iend = k; break; }
    } else if (r[i1 - 1] < 0.0f && r[i1] < 0.0f) {
        iend = i0;
        for (long k = i1 - 1; k >= i0; k--) if (r[k] >= 0.0f) { iend = k; break; }
    } else {
        iend = i1;
    }
    const long len = iend - i0;
    // Ten-sample tapers at both ends; a signature shorter than twenty samples gets two
    // tapers of half its length each so that they never overlap.
    long ntap = 10;
    if (iend < ntap) ntap = iend;
    if (2 * ntap > len) ntap = len / 2;
    if (ntap < 1) return;

    float a, b, c, d;
    a = b = c = d = 0.0f;
    spline3(0.0f, (float)ntap, 0.0f, r[i0 + ntap], 0.0f, (float)slope(r, i0 + ntap), &a, &b, &c, &d);
    for (long k = 0; k < ntap; k++) {
        float x = (float)k;
        r[i0 + k] = a * x * x * x + b * x * x + c * x + d;
    }
    const long c2 = iend - ntap;
    a = b = c = d = 0.0f;
    spline3(0.0f, (float)ntap, r[c2], 0.0f, (float)slope(r, c2), 0.0f, &a, &b, &c, &d);
    for (long k = 0; k < ntap; k++) {
        float x = (float)k;
        r[c2 + k] = a * x * x * x + b * x * x + c * x + d;
    }
    for (long k = 0; k < len && (uint64_t)k < cap; k++) row[k] = r[i0 + k];
}

} // namespace

void randomWavelet(float *row, float tbeg, float tend, WaveletSpec wav)
{
    int n = NINT((tend - tbeg) / wav.dt) + 1;
    randomSignature(row, n < 1 ? 1 : (uint64_t)n, tbeg, tend, wav);
}

float normal(double x, double mu, double sigma)
{
    float factor = (float)(1.0 / (2.0 * M_PI * sigma * sigma));
    return (float)(std::exp(-(x - mu) * (x - mu) / (2.0 * sigma * sigma)) * factor);
}

int comp(const float *a, const float *b)
{
    if (*a < *b) return -1;
    if (*a == *b) return 0;
    return 1;
}

int writesufilesrcnwav(const char *filename, float **rows, WaveletSpec wav, int n1, int n2,
                       float f1, float f2, float d1, float d2)
{
    return writesufilesrcnwav(filename, rows, wav.nsamp, n1, n2, f1, f2, d1, d2);
}

int defineSource(WaveletSpec wav, SourceArray src, ModelGrid mod, float **src_nwav,
                 int reverse, int verbose)
{
    if (wav.wav_random) {
        // The multiply-with-carry table is filled and warmed up even though the
        // signatures draw from the 48-bit generator: its 4096 draws set where the
        // signature draws start.
        srand48(wav.seed + 1);
        seedCMWC4096();
        for (int k = 0; k < 8192; k++) dcmwc4096();
        for (int i = 0; i < wav.nx; i++)
            randomSignature(src_nwav[i], wav.nsamp[i], src.src_tbeg[i], src.src_tend[i], wav);
    } else {
        const int ns = wav.ns;
        if (ns < 1) verr("signature file file_src=%s holds no samples", wav.file_src);
        const std::vector<std::vector<float>> traces = readFileSignatures(wav);
        const int nread = (int)traces.size();
        const int nfft = optncr(ns);
        // Resampling follows the intervals, not the lengths: a resampled length may
        // happen to equal the file's.
        const bool resample = NINT(1.0e6f * wav.fileDt) != NINT(1.0e6f * wav.dt);
        if (resample) {
            vmess("Sampling in wavelet is %e while for modeling is set to %e", wav.fileDt, mod.dt);
            vmess("Wavelet sampling will be FFT-interpolated to sampling of modeling");
            vmess("file_src Nt=%d sampling after interpolation=%d", ns, wav.nt);
        }
        const int nout = resample ? wav.nt : nfft;
        if (wav.nt > nout) verr("signature length %d exceeds the transform length %d", wav.nt, nout);
        const int nbuf = nout > nfft ? nout : nfft;
        std::vector<float> x((size_t)nbuf);
        std::vector<FloatComplex> c((size_t)nbuf / 2 + 1);
        const float dw = (float)(2.0 * M_PI / (nfft * wav.fileDt));
        const int nt = wav.nt;
        float m = 0.0f;
        for (int i = 0; i < nread; i++) {
            float *row = src_nwav[i];
            std::fill(x.begin(), x.end(), 0.0f);
            std::fill(c.begin(), c.end(), FloatComplex{0.0f, 0.0f});
            memcpy(x.data(), traces[i].data(), sizeof(float) * (size_t)ns);
            rc1fft(x.data(), c.data(), nfft, -1);
            if (!src.src_injectionrate) {
                for (int k = 1; k <= nfft / 2; k++) {
                    float w = k * dw;
                    float re = c[k].re, im = c[k].im;
                    c[k].re = im / w;
                    c[k].im = -re / w;
                }
            }
            if (src.type >= 1 && src.type <= 5) {
                for (int k = 1; k <= nfft / 2; k++) {
                    double phi = (double)(k * dw) * (double)wav.dt / 2.0;
                    double cs = std::cos(phi), sn = std::sin(phi);
                    double re = c[k].re, im = c[k].im;
                    c[k].re = (float)(re * cs + im * sn);
                    c[k].im = (float)(im * cs - re * sn);
                }
            }
            // Zero frequency: the amplitude spectrum extrapolated to 0 Hz with the
            // polarity of the first bin (the integration leaves bin 0 undefined).
            {
                auto mag = [&](int k) {
                    return k <= nfft / 2 ? std::sqrt(c[k].re * c[k].re + c[k].im * c[k].im) : 0.0f;
                };
                float a1 = mag(1), a2 = mag(2), a3 = mag(3);
                if (a1 == 0.0f) {
                    c[0].re = 0.0f;
                } else {
                    float s = c[1].re >= 0.0f ? 1.0f : -1.0f;
                    c[0].re = s * (a1 + 2.0f * (a1 - a2) - (a2 - a3));
                }
                c[0].im = 0.0f;
            }
            for (int k = nfft / 2 + 1; k <= nout / 2; k++) c[k] = FloatComplex{0.0f, 0.0f};
            cr1fft(c.data(), x.data(), nout, 1);
            m = 0.0f;
            for (int j = 0; j < nt; j++) {
                float v = reverse ? (x[nt - 1 - j] - x[0]) / nfft : (x[j] - x[nt - 1]) / nfft;
                row[j] = v;
                if (std::fabs(v) > m) m = std::fabs(v);
            }
            if (verbose > 3) vmess("Wavelet sampling (FFT-interpolated) done for trace %d", i);
        }
        // Sources beyond the file's last trace repeat that trace.
        for (int i = nread; i < wav.nx && nread > 0; i++)
            memcpy(src_nwav[i], src_nwav[nread - 1], sizeof(float) * (size_t)nt);
        const float threshold = 1e-5f * m;
        for (int i = 0; i < wav.nx; i++)
            for (int j = 0; j < nt; j++)
                if (std::fabs(src_nwav[i][j]) < threshold) src_nwav[i][j] = 0.0f;
    }

    // Length of each row as stored.
    std::vector<uint64_t> rowLen((size_t)wav.nx);
    for (int i = 0; i < wav.nx; i++) rowLen[i] = wav.wav_random ? wav.nsamp[i] : (uint64_t)wav.nt;

    if (src.amplitude > 0.0f) {
        const int nb = 10 * wav.nx;
        std::vector<float> hist((size_t)nb, 0.0f);
        for (int i = 0; i < wav.nx; i++) {
            float f;
            double bin;
            if (src.distribution == 0) {
                f = (float)(src.amplitude * (drand48() - 0.5));
                bin = (double)(f + src.amplitude) * nb / (2.0 * src.amplitude);
            } else {
                f = src.amplitude * gaussGen();
                bin = (double)(f + 5.0f * src.amplitude) * nb / (10.0 * src.amplitude);
            }
            if (bin < 0) bin = 0;
            if (bin > nb - 1) bin = nb - 1;
            hist[(size_t)bin] += 1.0f;
            for (uint64_t j = 0; j < rowLen[i]; j++) src_nwav[i][j] *= f;
        }
        if (verbose > 2) {
            // The flat histogram's bins start at -amplitude, so that is the origin it states.
            float d1 = (src.distribution == 0 ? 2.0f : 10.0f) * src.amplitude / (nb - 1 > 0 ? nb - 1 : 1);
            float f1 = src.distribution == 0 ? -src.amplitude : -5.0f * src.amplitude;
            writesufile("src_ampl.su", hist.data(), nb, 1, f1, 0.0f, d1, 1.0f);
        }
    }

    if (verbose > 3) {
        // Each trace holds nt samples; a random row may be longer and is cut there.
        std::vector<uint64_t> counts(rowLen);
        for (auto &n : counts) if (n > (uint64_t)wav.nt) n = (uint64_t)wav.nt;
        writesufilesrcnwav("src_nwav.su", src_nwav, counts.data(), wav.nt, wav.nx, 0.0f, 0.0f, wav.dt, 1.0f);
    }
    return 0;
}
