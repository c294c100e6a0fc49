/*
 * Computes one ratio per focal point from two sums of spectral products over the same npos
 * positions. Each pair of traces is transformed, multiplied and added to its sum; the sum then
 * goes back to time, and J is the ratio of the roots of the two energies. Both sums share the work
 * buffers, so their steps must run one after another.
 */
#include <cmath>
#include <vector>

#include "focusing.h"

// J = |sum_j f1+ * G-| / |sum_j G_d(-t) * G-_0|: how much of the first G- estimate survives
// once the iteration has converged; the scale of R that minimises it balances the two.
void Cost(const float *f1plus, const float *G_d, const float *Gmin, const float *firstGmin,
          double *J, int Nfoc, int nxs, int ntfft, const int *ixpos, int npos)
{
    if (ntfft < 1) {
        for (int l = 0; l < Nfoc; l++) J[l] = std::nan("");
        return;
    }
    const int nfreq = ntfft / 2 + 1;
    std::vector<float> x((size_t)ntfft), s((size_t)ntfft);
    std::vector<FloatComplex> A((size_t)nfreq), B((size_t)nfreq), S1((size_t)nfreq), S2((size_t)nfreq);
    auto accumulate = [&](const float *a, const float *b, std::vector<FloatComplex> &S) {
        std::copy(a, a + ntfft, x.begin());
        rc1fft(x.data(), A.data(), ntfft, -1);
        std::copy(b, b + ntfft, x.begin());
        rc1fft(x.data(), B.data(), ntfft, -1);
        for (int f = 0; f < nfreq; f++) {
            S[f].re += A[f].re * B[f].re - A[f].im * B[f].im;
            S[f].im += A[f].re * B[f].im + A[f].im * B[f].re;
        }
    };
    auto energy = [&](std::vector<FloatComplex> &S) {
        cr1fft(S.data(), s.data(), ntfft, 1);
        double e = 0.0;
        for (int t = 0; t < ntfft; t++) e += (double)s[t] * s[t];
        return e;
    };
    for (int l = 0; l < Nfoc; l++) {
        std::fill(S1.begin(), S1.end(), FloatComplex{0.0f, 0.0f});
        std::fill(S2.begin(), S2.end(), FloatComplex{0.0f, 0.0f});
        for (int j = 0; j < npos; j++) {
            const size_t row = ((size_t)l * nxs + j) * ntfft;
            accumulate(f1plus + row, Gmin + row, S1);
            accumulate(G_d + ((size_t)l * nxs + ixpos[j]) * ntfft, firstGmin + row, S2);
        }
        // A scale left by the transforms is common to both energies and cancels, so none is
        // applied. With npos = 0 both are 0 and J is NaN.
        J[l] = std::sqrt(energy(S1)) / std::sqrt(energy(S2));
    }
}
