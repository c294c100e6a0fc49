/*
 * Finds one amplitude factor per focal point from two sets of traces. For each point the spectra
 * of Gwin and G_d are multiplied and summed over the npos positions, the sum goes back to time,
 * and the factor is ntfft * w divided by its signed peak. w is 1 unless file_wav is given; then it
 * is the truncated peak taken from that file's first trace.
 */
#include <algorithm>
#include <utility>
#include <cfloat>
#include <cmath>
#include <vector>

#include "focusing.h"

// Returns the signed sample of largest magnitude, cut to an integer: 0.5, -3.7 gives -3. Ties keep
// the earlier sample and n = 0 gives 0.
int maxest(const float *x, int n)
{
    float best = 0.0f, am = -1.0f;
    for (int i = 0; i < n; i++)
        if (std::fabs(x[i]) > am) {
            am = std::fabs(x[i]);
            best = x[i];
        }
    return (int)best;
}

// The same search without the truncation: the amplitude factor divides by this peak.
static float peakValue(const float *x, int n)
{
    float best = 0.0f, am = -1.0f;
    for (int i = 0; i < n; i++)
        if (std::fabs(x[i]) > am) {
            am = std::fabs(x[i]);
            best = x[i];
        }
    return best;
}

// The windowed G+ correlated with the direct arrival peaks at the amplitude that the
// direct arrival has in G+; its inverse restores the true amplitude of every result.
void AmpEst(const float *G_d, const float *Gwin, float *ampFactor, int Nfoc, int nxs, int ntfft,
            const int *ixpos, int npos, const char *file_wav)
{
    const int nfreq = ntfft / 2 + 1;
    float w = 1.0f;
    if (file_wav) {
        FILE *fp = std::fopen(file_wav, "rb");
        if (!fp) verr("file_wav %s cannot be opened", file_wav);
        TraceHeader h;
        if (std::fread(&h, sizeof h, 1, fp) != 1 || h.ns == 0) verr("file_wav %s: no trace to read", file_wav);
        std::rewind(fp);
        const int maxtr = 4096;
        std::vector<float> wd((size_t)h.ns * maxtr);
        std::vector<TraceHeader> wh((size_t)maxtr);
        readData(fp, wd.data(), wh.data(), 0, maxtr);
        std::fclose(fp);
        w = (float)maxest(wd.data(), std::min<int>(ntfft, h.ns));
    }
    std::vector<float> x((size_t)ntfft), s((size_t)ntfft);
    std::vector<FloatComplex> A((size_t)nfreq), B((size_t)nfreq), S((size_t)nfreq);
    for (int l = 0; l < Nfoc; l++) {
        std::fill(S.begin(), S.end(), FloatComplex{0.0f, 0.0f});
        for (int j = 0; j < npos; j++) {
            // Rows of Gwin are numbered by position j, those of G_d by trace ixpos[j]; both have
            // nxs rows per focal point.
            const float *g = Gwin + ((size_t)l * nxs + j) * ntfft;
            const float *d = G_d + ((size_t)l * nxs + ixpos[j]) * ntfft;
            std::copy(g, g + ntfft, x.begin());
            rc1fft(x.data(), A.data(), ntfft, -1);
            std::copy(d, d + ntfft, x.begin());
            rc1fft(x.data(), B.data(), ntfft, -1);
            for (int f = 0; f < nfreq; f++) {
                S[f].re += A[f].re * B[f].re - A[f].im * B[f].im;
                S[f].im += A[f].re * B[f].im + A[f].im * B[f].re;
            }
        }
        cr1fft(S.data(), s.data(), ntfft, 1);
        const float m = peakValue(s.data(), ntfft);
        const float a = (float)ntfft * (w / m);
        // The negated comparison also catches a NaN peak, and the second test a quotient that
        // overflows. The factor 1 is neutral, and the loop goes on with the other points.
        if (!(std::fabs(m) > FLT_MIN) || !std::isfinite(a)) {
            vwarn("focal point %d: the correlation peak %g is too small for an amplitude estimate; "
                  "its amplitude is left unchanged", l, m);
            ampFactor[l] = 1.0f;
        } else {
            ampFactor[l] = a;
        }
    }
}
