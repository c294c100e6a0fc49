// Wavelets of the modelled direct arrival, built as spectra and transformed to time.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "focusing.h"
#include "suinput.h"

// With a = (pi fp t)^2 the value is 1 at t = 0 and crosses zero at a = 0.5; for fp = 30 that is t
// = 0.0075 s.
float gauss2time(float t, float fp)
{
    double a = M_PI * M_PI * (double)fp * fp * (double)t * t;
    return (float)((1.0 - 2.0 * a) * std::exp(-a));
}

// Odd in t: 0 at t = 0 and negative after it. The factor sqrt(2e) makes its extremes 1 in size,
// reached at pi fp |t| = 1/sqrt(2).
float gauss1time(float t, float fp)
{
    double a = M_PI * M_PI * (double)fp * fp * (double)t * t;
    return (float)(-std::sqrt(2.0 * M_E) * M_PI * (double)fp * t * std::exp(-a));
}

// 1 at t = 0 and falling on both sides without a zero crossing.
float gauss0time(float t, float fp)
{
    double a = M_PI * M_PI * (double)fp * fp * (double)t * t;
    return (float)std::exp(-a);
}

// M_E scales the curve to 1 at its peak f = fp, so the value at fmax can be compared directly with
// an attenuation factor. fp must not be 0.
float gauss2freq(float f, float fp)
{
    double x = (double)f / fp;
    return (float)(M_E * x * x * std::exp(-x * x));
}

// Also 1 at its peak f = fp: the constants reduce to sqrt(e) (f/fp) exp(-(f/fp)^2 / 2).
float gauss1freq(float f, float fp)
{
    return (float)(std::sqrt(2.0 * M_E) * (double)f * std::exp(-(double)f * f / (2.0 * (double)fp * fp)) /
                   (std::sqrt(2.0) * fp));
}

// Largest at f = 0 with value 1; at f = fp it has fallen to 1/e, about 0.37, so fp acts as a width
// here and not as a peak.
float gauss0freq(float f, float fp)
{
    return (float)std::exp(-(double)f * f / ((double)fp * fp));
}

// Replaces data by the imaginary part of the signal rebuilt from its non-negative frequencies. The
// row is padded with zeros to optn samples and only the first nsam are copied back.
void hilbertTrans(float *data, int nsam)
{
    const int optn = optncr(nsam);
    const int nfreq = optn / 2 + 1;
    std::fprintf(stderr, "Hilbert optn=%d nsam=%d nfreq=%d\n", optn, nsam, nfreq);
    std::vector<FloatComplex> z;
    try {
        z.assign((size_t)optn, FloatComplex{0.0f, 0.0f});
    } catch (const std::bad_alloc &) {
        verr("memory allocation error for cdata");
    }
    for (int i = 0; i < nsam; i++) z[i].re = data[i];
    cc1fft(z.data(), optn, -1);
    // Bins past optn/2 are the negative frequencies: with optn = 8, bins 0 to 4 stay and 5 to 7
    // are cleared. With them left in, the inverse would just return the real input.
    for (int i = nfreq; i < optn; i++) z[i] = FloatComplex{0.0f, 0.0f};
    cc1fft(z.data(), optn, 1);
    // The division by optn takes out the gain of the forward and inverse pair.
    for (int i = 0; i < nsam; i++) data[i] = z[i].im / (float)optn;
}

namespace {

enum class Type { G0, G1, CS, FW, MON, SQRTG2, G2 };

// An unknown text is no error: whatever matches none of the tests, g2 included, becomes G2.
Type typeOf(const char *w)
{
    // the first of these texts found anywhere in w decides
    if (std::strstr(w, "g0")) return Type::G0;
    if (std::strstr(w, "g1")) return Type::G1;
    if (std::strstr(w, "cs")) return Type::CS;
    if (std::strstr(w, "fw")) return Type::FW;
    if (std::strstr(w, "mon")) return Type::MON;
    if (std::strstr(w, "sqrtg2")) return Type::SQRTG2;
    return Type::G2;
}

void title(const char *t)
{
    vmess("%s", t);
    std::string dash(std::strlen(t), '-');
    vmess("%s", dash.c_str());
}

} // namespace

// Fills nt samples in stages that build on each other: the peak search settles fp, the causal
// shift uses that fp to settle t0, the spectrum uses both, and scaling comes last, on the time
// samples. The transform has optn samples, of which the first nt are returned.
void freqwave(float *wavelet, int nt, float dt, float fp, float fmin, float flef, float frig, float fmax, float t0,
              float db, int shift, int cm, int cn, const char *w, float scale, int scfft, int inv, float eps,
              int verbose)
{
    if (nt < 1) verr("freqwave: a wavelet needs at least one sample (nt=%d)", nt);
    if (!(dt > 0.0f)) verr("freqwave: dt=%g must be positive", dt);
    const int optn = optncr(nt);
    const int nfreq = optn / 2 + 1;
    const float df = 1.0f / ((float)optn * dt);
    // Decibels to an amplitude factor: db = -20 gives 0.1.
    const float att = (float)std::pow(10.0, 0.05 * db);
    const Type type = typeOf(w);
    // Every characterising frequency must be a bin of the half spectrum (0 .. nfreq-1).
    if (std::max(nint((double)(fp / df)), nint((double)(fmax / df))) >= nfreq)
        verr("characterizing frequency aliased");
    // A negative fp asks for a search only with G1, G2 and SQRTG2; here it would leave no bin to
    // fill.
    if (type == Type::MON && (fp < 0.0f || nint((double)(fp / df)) < 0))
        verr("the monochromatic wavelet needs a frequency fp >= 0 inside the spectrum (fp=%g)", fp);

    // Peak search: the highest peak frequency whose spectrum at fmax lies below att.
    const bool search = type == Type::G0 || ((type == Type::G1 || type == Type::G2 || type == Type::SQRTG2) && fp < 0.0f);
    if (search) {
        // The scan walks down from start, so its first hit is the highest peak. For G2 with fmax =
        // 60, db = -20 and 1 Hz bins it starts at 30; 28 still gives 0.127, 27 gives 0.096, below
        // 0.1, so fp becomes 27.
        int start = (type == Type::G0 || type == Type::G1) ? nint((double)(fmax / df)) : nint((double)(fmax / (2.0f * df)));
        bool found = false;
        for (int i = start; i >= 1; i--) {
            const float p = (float)i * df;
            float v;
            if (type == Type::G0) v = (float)std::exp(-(double)fmax * fmax / ((double)p * p));
            else if (type == Type::G1) v = gauss1freq(fmax, p);
            else v = gauss2freq(fmax, p);
            if (v < att) {
                fp = p;
                found = true;
                break;
            }
        }
        if (!found) verr("No valid wavelet found.");
    }

    // Causal shift: the first time at which the wavelet has decayed.
    if (shift == 1) {
        if (type == Type::CS) {
            // cm = 10 and cn = 1 give a delay of 11 samples, 0.044 s at dt = 0.004.
            t0 = (float)(cm + cn) * dt;
        } else if (type == Type::G0 || type == Type::G1 || type == Type::G2 || type == Type::SQRTG2) {
            // When no sample meets its threshold, t0 keeps the value passed in.
            for (int i = 0; i < optn; i++) {
                const float t = (float)i * dt;
                bool done;
                if (type == Type::G0) done = std::exp(-M_PI * M_PI * (double)fp * fp * (double)t * t) < 0.001;
                else if (type == Type::G1) {
                    if (i > optn - 2) break;
                    // Two neighbours are summed because the curve is 0 at t = 0: one sample alone
                    // would count as decayed there and set t0 to 0.
                    done = std::fabs(gauss1time(t, fp)) + std::fabs(gauss1time(t + dt, fp)) < 0.0001f;
                } else done = std::fabs(gauss2time(t, fp)) + std::fabs(gauss2time(t + dt, fp)) < 0.001f;
                if (done) {
                    t0 = t;
                    break;
                }
            }
        }
    }

    std::vector<FloatComplex> S((size_t)nfreq, FloatComplex{0.0f, 0.0f});
    const int i0 = (int)(fmin / df), il = (int)(flef / df), ir = (int)(frig / df), im = (int)(fmax / df);
    for (int i = 0; i < nfreq; i++) {
        const float f = (float)i * df;
        const double phi = 2.0 * M_PI * (double)f * (double)t0;
        double A = 0.0;
        switch (type) {
        case Type::G0: A = (float)std::exp(-(f * f) / (fp * fp)); break;
        case Type::G1: {
            // The sqrt(2) puts the maximum of x exp(-x^2) at f = fp.
            const float x = f / ((float)std::sqrt(2.0) * fp);
            A = x * std::exp(-(double)x * x);
            break;
        }
        case Type::G2: {
            const float x = f / fp;
            A = (double)x * x * std::exp(-(double)x * x);
            break;
        }
        case Type::SQRTG2: {
            const float x = f / fp;
            // The square root of the G2 amplitude x^2 exp(-x^2).
            A = x * std::exp(-(double)x * x / 2.0);
            break;
        }
        // Cosine ramps join 0 and 1. With 1 Hz bins and corners 10, 20, 50 and 60, bin 10 is 0,
        // bin 15 is 0.5, bins 20 to 49 are 1, bin 55 is 0.5 and bin 60 is 0. Equal corners leave
        // their ramp empty, so nothing is divided by zero.
        case Type::FW:
            if (i < i0) A = 0.0;
            else if (i < il) A = (std::cos(M_PI * (double)(i - il) / (double)(i0 - il)) + 1.0) / 2.0;
            else if (i < ir) A = 1.0;
            else if (i < im) A = (std::cos(M_PI * (double)(i - ir) / (double)(im - ir)) + 1.0) / 2.0;
            else A = 0.0;
            break;
        // fp is rounded to a bin: with bins 0.5 Hz apart, 30.2 Hz becomes bin 60, which is 30 Hz.
        case Type::MON: A = i == nint((double)(fp / df)) ? 0.5 : 0.0; break;
        case Type::CS: break;
        }
        if (type == Type::CS) {
            const double om = 2.0 * M_PI * i / nt;
            // The angle at which amp peaks: cm = 10 and cn = 1 give acos(9/11) = 0.61 rad,
            // reported below as 24.4 Hz at dt = 0.004.
            const double a = std::acos((double)(cm - cn) / (double)(cm + cn));
            const double k = 1.0 / (std::sin(a) + std::cos(a));
            const double amp = std::pow(1.0 + std::cos(om), cm / 2.0) * std::pow(1.0 - std::cos(om), cn / 2.0);
            // a delay of t0 seconds is t0/dt samples
            const double th = std::atan(k * std::sin(om) / (k * std::cos(om) + 1.0)) - om * (double)t0 / (double)dt;
            S[i] = FloatComplex{(float)(amp * std::cos(th)), (float)(amp * std::sin(th))};
        } else if (type == Type::G1) {
            // i exp(-i phi): the delay t0 plus the quarter-cycle turn of a derivative.
            S[i] = FloatComplex{(float)(A * std::sin(phi)), (float)(A * std::cos(phi))};
        } else {
            S[i] = FloatComplex{(float)(A * std::cos(phi)), (float)(-A * std::sin(phi))};
        }
    }

    std::vector<float> x((size_t)optn, 0.0f);
    if (inv == 1) {
        vmess("inverse with eps  ....... = %f (s)", eps);
        // Each bin becomes conj(S) / (|S|^2 + eps); a positive eps keeps weak bins from growing
        // without limit. Bin 0 is skipped here and cleared afterwards.
        for (int i = 1; i < nfreq; i++) {
            const float p = S[i].re * S[i].re + S[i].im * S[i].im + eps;
            S[i] = FloatComplex{S[i].re / p, -S[i].im / p};
        }
        S[0] = FloatComplex{0.0f, 0.0f};
    }
    if (inv == 2) {
        vmess("minimum phase calculation ");
        const int n = 2 * (optn / 2);
        std::fprintf(stderr, "nf=%d\n", n);
        std::vector<float> L((size_t)n, 0.0f), a((size_t)nfreq);
        for (int i = 0; i < nfreq && i < n; i++) {
            a[i] = std::sqrt(S[i].re * S[i].re + S[i].im * S[i].im);
            // A zero amplitude has no logarithm; its entry stays 0 and the a > 0 test below leaves
            // that bin empty.
            L[i] = a[i] > 0.0f ? std::log(a[i]) : 0.0f;
        }
        // Only moduli went into L, so the phase and the delay t0 of S are dropped on this branch.
        hilbertTrans(L.data(), n);
        std::vector<FloatComplex> C((size_t)n, FloatComplex{0.0f, 0.0f});
        for (int i = 0; i < nfreq && i < n; i++) {
            std::fprintf(stderr, "amplitude[%d] = %f phase = %f\n", i, a[i], L[i]);
            if (a[i] > 0.0f) C[i] = FloatComplex{a[i] * std::cos(L[i]), -a[i] * std::sin(L[i])};
        }
        // Conjugate mirror that makes the time signal real: with n = 8, bins 5, 6 and 7 come from
        // 3, 2 and 1.
        for (int i = nfreq; i < n; i++) C[i] = FloatComplex{C[n - i].re, -C[n - i].im};
        cc1fft(C.data(), n, 1);
        for (int i = 0; i < nt && i < n; i++) x[i] = C[i].re;
    } else {
        cr1fft(S.data(), x.data(), optn, 1);
    }

    float factor;
    if (scale != 0.0f) {
        // The signed maximum is sought, not the largest magnitude, and only among the nt samples
        // that are returned.
        float mx = x[0];
        for (int i = 1; i < nt; i++) mx = std::max(mx, x[i]);
        if (!(mx > 0.0f))
            verr("the wavelet has no positive sample (largest %g): it cannot be scaled to scalew=%g", mx, scale);
        factor = scale / mx;
    } else {
        // scfft matters only here, when scale is 0.
        factor = scfft == 0 ? 1.0f / (float)nt : df;
    }
    for (int i = 0; i < nt; i++) wavelet[i] = x[i] * factor;

    if (verbose > 0) {
        switch (type) {
        case Type::G0: title("Gaussian wavelet"); break;
        case Type::G1: title("Derivative of Gaussian wavelet"); break;
        case Type::G2: title("Second derivative of Gaussian wavelet"); break;
        case Type::SQRTG2: title("Sqrt of Second derivative of Gaussian wavelet"); break;
        case Type::CS: title("Neidell Type of wavelet"); break;
        case Type::FW: title("Flat spectrum wavelet"); break;
        case Type::MON: title("Monochromatic wavelet"); break;
        }
        vmess("Number of time samples .. = %d", nt);
        if (type == Type::MON) vmess("time step ............... = %e (s)", dt);
        else vmess("time step ............... = %f (s)", dt);
        if (type == Type::G0) {
            vmess("maximum frequency at  ... = %f (Hz)", fmax);
            vmess("with attenutation ....... = %f", att);
            vmess("time shift .............. = %f (s)", t0);
        } else if (type == Type::G1 || type == Type::G2 || type == Type::SQRTG2) {
            if (search) {
                vmess("maximum frequency at  ... = %f (Hz)", fmax);
                vmess("with attenutation ....... = %f", att);
            }
            vmess("frequency peak at ....... = %f Hz", fp);
            vmess("time shift .............. = %f (s)", t0);
        } else if (type == Type::CS) {
            const double a = std::acos((double)(cm - cn) / (double)(cm + cn));
            vmess("frequency peak at ....... = %f Hz", a / (2.0 * M_PI * dt));
            vmess("time shift .............. = %f (s)", t0);
        } else if (type == Type::FW) {
            vmess("maximum frequency ....... = %f Hz", fmax);
            vmess("left cut-off frequency .. = %f Hz", flef);
            vmess("right cut-off frequency . = %f Hz", frig);
            vmess("minimum frequency ....... = %f Hz", fmin);
        } else if (type == Type::MON) {
            vmess("frequency ............... = %f Hz", nint((double)(fp / df)) * df);
            vmess("time shift .............. = %e (s)", t0);
        }
    }
}
