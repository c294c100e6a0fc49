// Wavelets against their textbook forms, checked with a plain double-precision DFT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "focusing.h"

namespace {

// Arguments of freqwave with defaults that each test overrides where needed. With nt = 512 and dt
// = 0.004 the bin spacing is 1/2.048 = 0.488 Hz and Nyquist is 125 Hz, which the bin numbers in
// the tests rely on.
struct Opts {
    int nt = 512;
    float dt = 0.004f, fp = 25.0f, fmin = 10.0f, flef = 20.0f, frig = 50.0f, fmax = 60.0f, t0 = 0.0f, db = -20.0f;
    int shift = 0, cm = 10, cn = 1;
    const char *w = "g2";
    float scale = 1.0f;
    int scfft = 1, inv = 0;
    float eps = 1.0f;
};

std::vector<float> wave(const Opts &o)
{
    std::vector<float> x((size_t)o.nt);
    freqwave(x.data(), o.nt, o.dt, o.fp, o.fmin, o.flef, o.frig, o.fmax, o.t0, o.db, o.shift, o.cm, o.cn, o.w,
             o.scale, o.scfft, o.inv, o.eps, 0);
    return x;
}

// Unscaled forward transform of a real trace, bins 0 to n/2, summed directly so that it shares no
// code with the transform under test.
std::vector<std::complex<double>> dft(const std::vector<float> &x)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> X(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; k++) {
        std::complex<double> s = 0;
        // Reducing j * k modulo n keeps the angle within one turn, which avoids losing precision
        // in large phases.
        for (size_t j = 0; j < n; j++) s += (double)x[j] * std::polar(1.0, -2.0 * M_PI * (double)(j * k % n) / n);
        X[k] = s;
    }
    return X;
}

// time of sample i on a periodic trace: the second half holds negative times
double timeOf(int i, int nt, double dt) { return (i < nt / 2 ? i : i - nt) * dt; }

// The first derivative of the Gaussian as the inverse transform of its spectrum
// i x exp(-x^2), x = f/(sqrt(2) fp), delayed by t0: -2 * integral over f > 0 of
// A(f) sin(2 pi f t) df gives t exp(-2 pi^2 fp^2 t^2) up to a constant factor (the
// spectrum is 1e-5 of its peak at Nyquist for fp = 25 Hz, so the sampled wavelet
// aliases nothing that shows). Compared after both are scaled to a largest sample 1.
void expectFirstDerivativeOfGaussian(const std::vector<float> &w, double fp, double t0, double dt, const char *what)
{
    const int nt = (int)w.size();
    std::vector<double> ref((size_t)nt);
    for (int i = 0; i < nt; i++) {
        // periodic time relative to the delay
        double t = timeOf(((i - (int)std::lround(t0 / dt)) % nt + nt) % nt, nt, dt);
        ref[i] = -t * std::exp(-2.0 * M_PI * M_PI * fp * fp * t * t);
    }
    const double peak = *std::max_element(ref.begin(), ref.end());
    for (int i = 0; i < nt; i++) ASSERT_NEAR(w[i], ref[i] / peak, 1e-4) << what << " sample " << i;
}

// Transform with the sign of the exponent given; no scaling (a double-precision DFT).
std::vector<std::complex<double>> dftc(const std::vector<std::complex<double>> &z, int sign)
{
    const size_t n = z.size();
    std::vector<std::complex<double>> Z(n);
    for (size_t k = 0; k < n; k++) {
        std::complex<double> s = 0;
        for (size_t j = 0; j < n; j++) s += z[j] * std::polar(1.0, sign * 2.0 * M_PI * (double)(j * k % n) / n);
        Z[k] = s;
    }
    return Z;
}

double largest(const std::vector<std::complex<double>> &S)
{
    double m = 0;
    for (const auto &c : S) m = std::max(m, std::abs(c));
    return m;
}

// The Ricker spectrum of the generator at bins 0 .. nt/2, delayed by t0.
std::vector<std::complex<double>> rickerSpectrum(int nt, double dt, double fp, double t0)
{
    std::vector<std::complex<double>> S((size_t)nt / 2 + 1);
    for (int i = 0; i <= nt / 2; i++) {
        const double f = i / (nt * dt), x = f / fp;
        S[i] = x * x * std::exp(-x * x) * std::polar(1.0, -2.0 * M_PI * f * t0);
    }
    return S;
}

} // namespace

TEST(Freqwave, SecondDerivativeOfGaussianIsTheRicker)
{
    Opts o;
    std::vector<float> w = wave(o);
    for (int i = 0; i < o.nt; i++) {
        // a = (pi fp t)^2 with fp = 25, the default in Opts. One sample from the centre a =
        // 0.0987, so the expected value is 0.803 * 0.906 = 0.727.
        double t = timeOf(i, o.nt, o.dt), a = M_PI * M_PI * 25.0 * 25.0 * t * t;
        ASSERT_NEAR(w[i], (1 - 2 * a) * std::exp(-a), 2e-6) << i;
    }
    EXPECT_FLOAT_EQ(*std::max_element(w.begin(), w.end()), 1.0f);
}

TEST(Freqwave, GaussianWithItsPeakFrequencySearched)
{
    Opts o;
    o.w = "g0";
    o.fp = 7.0f; // ignored: g0 always searches
    std::vector<float> w = wave(o);
    const double df = 1.0 / (o.nt * o.dt);
    // Starting at 1 also keeps t = 0 out, where the height is 1 and the formula for fp would be
    // 0/0.
    int half = 1; // the sample nearest half height determines fp best
    for (int i = 1; i < o.nt / 2; i++)
        if (std::fabs(w[i] - 0.5) < std::fabs(w[half] - 0.5)) half = i;
    // Solves w = exp(-(pi fp t)^2) for fp at the chosen sample.
    const double fp = std::sqrt(-std::log((double)w[half])) / (M_PI * half * o.dt);
    for (int i = 0; i < o.nt; i++) {
        double t = timeOf(i, o.nt, o.dt);
        ASSERT_NEAR(w[i], std::exp(-M_PI * M_PI * fp * fp * t * t), 1e-4) << i; // spectrum cut at Nyquist
    }
    // the highest candidate whose spectrum at fmax = 60 Hz lies below 10^(-20/20)
    EXPECT_LT(std::exp(-60.0 * 60.0 / (fp * fp)), 0.1);
    // One step of df higher must already miss the limit. The limit is met below 39.54 Hz, so bin
    // 80 (39.06 Hz) qualifies and bin 81 (39.55 Hz) does not.
    EXPECT_GE(std::exp(-60.0 * 60.0 / ((fp + df) * (fp + df))), 0.1);
    // Distance of fp/df from the nearest whole number; the measured fp may fall just below a bin,
    // where the remainder is close to 1 rather than 0.
    EXPECT_NEAR(std::fmod(fp / df, 1.0) < 0.5 ? std::fmod(fp / df, 1.0) : 1 - std::fmod(fp / df, 1.0), 0.0, 1e-3);
}

TEST(Freqwave, RickerPeakSearchPutsFmaxAtTheAttenuation)
{
    Opts o;
    o.nt = 1024;
    o.dt = 1.0f / 256.0f; // df = 0.25 Hz: 60 Hz is bin 240
    o.fp = -1.0f;
    o.scale = 0.0f;
    std::vector<std::complex<double>> W = dft(wave(o));
    double peak = 0;
    for (auto &c : W) peak = std::max(peak, std::abs(c));
    // Dividing by the largest bin removes the overall scaling. The limit is 10^(-20/20) = 0.1, and
    // the lower bound of 0.09 shows that the search did not stop far short of it.
    const double at60 = std::abs(W[240]) / peak;
    EXPECT_LT(at60, 0.1);
    EXPECT_GT(at60, 0.09);
}

TEST(Freqwave, FlatBandWithCosineFlanks)
{
    Opts o;
    o.w = "fw";
    o.scale = 0.0f; // scfft = 1: the inverse transform is scaled by df
    std::vector<std::complex<double>> W = dft(wave(o));
    const double df = 1.0 / (o.nt * o.dt);
    // The corner frequencies are truncated to bins, not rounded: 20.48, 40.96, 102.4 and 122.88
    // become 20, 40, 102 and 122. Halfway up the first flank, at bin 30, A is 0.5.
    const int i0 = (int)(10 / df), il = (int)(20 / df), ir = (int)(50 / df), im = (int)(60 / df);
    for (int i = 0; i <= o.nt / 2; i++) {
        double A = 0;
        if (i >= i0 && i < il) A = 0.5 * (1 - std::cos(M_PI * (i - i0) / (il - i0)));
        else if (i >= il && i < ir) A = 1;
        else if (i >= ir && i < im) A = 0.5 * (1 + std::cos(M_PI * (i - ir) / (im - ir)));
        // An inverse scaled by df = 1/(nt dt) followed by the unscaled forward sum gives A/dt,
        // hence the factor dt. The imaginary part vanishes because the wavelet is symmetric about
        // time zero.
        ASSERT_NEAR(W[i].real() * o.dt, A, 1e-5) << i;
        ASSERT_NEAR(W[i].imag() * o.dt, 0, 1e-5) << i;
    }
}

TEST(Freqwave, MonochromaticTakesTheNearestBin)
{
    const double df = 1.0 / (512 * 0.004);
    for (float fp : {30.0f, 30.1f, 30.3f, 125.0f}) { // 125 Hz: Nyquist, the last of the 257 bins
        Opts o;
        o.w = "mon";
        o.fp = fp;
        o.scale = 0.0f;
        std::vector<std::complex<double>> W = dft(wave(o));
        const int bin = (int)std::lround(fp / df);
        for (int i = 0; i <= o.nt / 2; i++)
            ASSERT_NEAR(std::abs(W[i]), i == bin ? 0.5 / o.dt : 0.0, 1e-3) << fp << " bin " << i;
    }
}

TEST(Freqwave, TypeIsChosenBySubstring)
{
    Opts a, c, d;
    a.w = "xg1y";
    expectFirstDerivativeOfGaussian(wave(a), 25.0, 0.0, a.dt, "xg1y");
    c.w = "sqrtg2";
    d.w = "g2";
    std::vector<float> sq = wave(c), g2 = wave(d);
    EXPECT_NE(sq, g2);
    // sqrtg2 has the square root of the Ricker's amplitude spectrum
    std::vector<std::complex<double>> S = dft(sq), R = dft(g2);
    for (int i : {10, 25, 51, 80})
        EXPECT_NEAR(std::abs(S[i]) / std::abs(S[40]), std::sqrt(std::abs(R[i]) / std::abs(R[40])), 1e-3) << i;
}

TEST(Freqwave, InverseShiftAndScaleOptions)
{
    Opts o;
    o.inv = 1;
    std::vector<std::complex<double>> W = dft(wave(o));
    // The Ricker spectrum is zero at 0 Hz, where a bare division would blow up; the inverse must
    // stay at zero there.
    EXPECT_NEAR(std::abs(W[0]), 0.0, 1e-4);
    Opts c;
    c.shift = 1;
    std::vector<float> w = wave(c);
    size_t peak = std::max_element(w.begin(), w.end()) - w.begin();
    EXPECT_GT(peak, 5u);
    EXPECT_LT(peak, 40u);
    // The last 50 samples stand for times from -0.2 s up to zero, where an unshifted wavelet has
    // its left half.
    for (int i = c.nt - 50; i < c.nt; i++) EXPECT_LT(std::fabs(w[i]), 1e-3) << i; // nothing before time zero
    Opts s;
    s.scale = 2.5f;
    std::vector<float> ws = wave(s);
    EXPECT_FLOAT_EQ(*std::max_element(ws.begin(), ws.end()), 2.5f);
}

TEST(Freqwave, FrequenciesOutsideTheSpectrumAreRefused)
{
    Opts o;
    o.w = "mon";
    o.scale = 0.0f;
    o.fp = 125.3f; // bin 257 = nfreq, one past Nyquist
    EXPECT_EXIT(wave(o), ::testing::ExitedWithCode(1), "characterizing frequency aliased");
    o.fp = -3.0f;
    EXPECT_EXIT(wave(o), ::testing::ExitedWithCode(1), "monochromatic wavelet needs");
}

TEST(Freqwave, FirstDerivativeOfGaussianInTime)
{
    // the spectrum is turned 90 degrees ahead of the Gaussian's, so the wavelet is odd
    // about its delay, positive before it
    const struct {
        const char *w;
        float t0;
    } cases[] = {{"g1", 0.0f}, {"g1", 0.1f}, {"xg1y", 0.2f}};
    for (const auto &c : cases) {
        Opts o;
        o.w = c.w;
        o.t0 = c.t0;
        expectFirstDerivativeOfGaussian(wave(o), 25.0, c.t0, o.dt, c.w);
    }
}

TEST(Freqwave, SpectrumUnderTheScaleAndInverseOptions)
{
    // scale 0: the inverse transform is scaled by 1/nt (scfft 0) or df (scfft 1), so
    // the wavelet's transform is the generator's spectrum S or S/dt; the stabilised
    // inverse is conj(S)/(|S|^2 + eps) with nothing at zero frequency
    const struct {
        int scfft, inv;
        float eps;
    } cases[] = {{0, 0, 1.0f}, {1, 0, 1.0f}, {0, 1, 0.1f}, {1, 1, 1e-3f}};
    for (const auto &c : cases) {
        Opts o;
        o.scale = 0.0f;
        o.t0 = 0.05f;
        o.scfft = c.scfft;
        o.inv = c.inv;
        o.eps = c.eps;
        std::vector<std::complex<double>> W = dft(wave(o)), S = rickerSpectrum(o.nt, o.dt, 25.0, 0.05);
        if (c.inv == 1) {
            for (size_t i = 0; i < S.size(); i++) S[i] = std::conj(S[i]) / (std::norm(S[i]) + (double)c.eps);
            S[0] = 0;
        }
        const double unit = c.scfft == 0 ? 1.0 : (double)o.dt, tol = 1e-5 * largest(S);
        for (size_t i = 0; i < S.size(); i++)
            ASSERT_LT(std::abs(W[i] * unit - S[i]), tol) << "scfft " << c.scfft << " inv " << c.inv << " bin " << i;
    }
}

TEST(Freqwave, NeidellSpectrumAndItsDelayInSamples)
{
    // (1 + cos w)^(cm/2) (1 - cos w)^(cn/2) with the phase atan(k sin w/(k cos w + 1)),
    // k = 1/(sin a + cos a), a = acos((cm - cn)/(cm + cn)); a time shift t0 delays the
    // wavelet by t0/dt samples, and the causal shift by cm + cn samples
    const struct {
        int cm, cn, shift;
        float t0;
        int delay;
    } cases[] = {{10, 1, 0, 0.0f, 0}, {10, 1, 0, 0.028f, 7}, {10, 1, 1, 0.5f, 11}, {4, 4, 0, 0.0f, 0}, {6, 2, 1, 0.0f, 8}};
    for (const auto &c : cases) {
        Opts o;
        o.w = "cs";
        o.scale = 0.0f;
        o.cm = c.cm;
        o.cn = c.cn;
        o.shift = c.shift;
        o.t0 = c.t0;
        std::vector<std::complex<double>> W = dft(wave(o)), S(W.size());
        const double a = std::acos((double)(c.cm - c.cn) / (c.cm + c.cn)), k = 1.0 / (std::sin(a) + std::cos(a));
        for (size_t i = 0; i < S.size(); i++) {
            const double om = 2.0 * M_PI * (double)i / o.nt;
            const double amp = std::pow(1 + std::cos(om), c.cm / 2.0) * std::pow(1 - std::cos(om), c.cn / 2.0);
            S[i] = std::polar(amp, std::atan(k * std::sin(om) / (k * std::cos(om) + 1)) - om * c.delay);
        }
        const double tol = 1e-5 * largest(S);
        for (size_t i = 0; i < S.size(); i++)
            ASSERT_LT(std::abs(W[i] * (double)o.dt - S[i]), tol) << c.cm << "/" << c.cn << " delay " << c.delay
                                                                 << " bin " << i;
    }
}

TEST(Freqwave, MinimumPhaseKeepsTheAmplitudeAndTakesTheHalfHilbertPhase)
{
    // phase psi = Im of the inverse transform of the positive bins of the transform of
    // L = ln|S| (zero beyond the half spectrum and where |S| is 0), divided by n; the
    // wavelet's transform is |S| exp(-i psi), here redone in double precision
    Opts o;
    o.inv = 2;
    o.scale = 0.0f;
    o.t0 = 0.1f; // a delay changes the phase only: the result must not depend on it
    const int n = o.nt, nfreq = n / 2 + 1;
    std::vector<std::complex<double>> S = rickerSpectrum(n, o.dt, 25.0, 0.0), L((size_t)n, 0.0);
    for (int i = 0; i < nfreq; i++) L[i] = std::abs(S[i]) > 0 ? std::log(std::abs(S[i])) : 0.0;
    std::vector<std::complex<double>> z = dftc(L, -1);
    for (int i = nfreq; i < n; i++) z[i] = 0;
    z = dftc(z, 1);
    std::vector<std::complex<double>> W = dft(wave(o));
    const double tol = 1e-5 * largest(S);
    for (int i = 0; i < nfreq; i++) {
        const double psi = z[i].imag() / n;
        ASSERT_LT(std::abs(W[i] * (double)o.dt - std::abs(S[i]) * std::polar(1.0, -psi)), tol) << "bin " << i;
    }
}

TEST(GaussFunctions, PeaksAndTextbookValues)
{
    EXPECT_FLOAT_EQ(gauss2freq(30, 30), 1.0f);
    EXPECT_NEAR(gauss1freq(30, 30), 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(gauss0freq(0, 30), 1.0f);
    EXPECT_FLOAT_EQ(gauss2time(0, 25), 1.0f);
    EXPECT_FLOAT_EQ(gauss0time(0, 25), 1.0f);
    // the derivative of the Gaussian peaks with magnitude 1 at t = 1/(sqrt(2) pi fp)
    EXPECT_NEAR(std::fabs(gauss1time((float)(1 / (std::sqrt(2.0) * M_PI * 25)), 25)), 1.0f, 1e-6);
}

TEST(Hilbert, QuadratureOfACosine)
{
    // half the Hilbert transform: cos -> sin / 2
    const int n = 64;
    std::vector<float> x(n);
    for (int i = 0; i < n; i++) x[i] = (float)std::cos(2 * M_PI * 4 * i / n);
    // Works in place, so the check below builds its reference from i. Four whole cycles fit in the
    // 64 samples, which leaves no edge effect.
    hilbertTrans(x.data(), n);
    for (int i = 0; i < n; i++) ASSERT_NEAR(x[i], 0.5 * std::sin(2 * M_PI * 4 * i / n), 1e-5) << i;
}
