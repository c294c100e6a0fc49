// Up/down separation of pressure along a recording line. The operator
// L = w rho / kz maps vertical particle velocity to pressure of a plane wave of
// horizontal wavenumber kx; evanescent wavenumbers (kz imaginary) and the kz = 0
// singularity are kept finite by a small stabilisation, and the propagating range
// is cut by a cosine taper at the largest angle that carries energy.
#include "decomposition.h"

#include <cmath>
#include <vector>

#include "common.h"

namespace {

const double kPi = 3.14159265358979323846;

inline int nint(float x) { return (int)(x > 0 ? x + 0.5 : x - 0.5); }

inline FloatComplex cmul(FloatComplex a, FloatComplex b)
{
    return FloatComplex{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Magnitude of a + b, in double precision.
inline double sumAbs(FloatComplex a, FloatComplex b)
{
    float re = a.re + b.re, im = a.im + b.im;
    return std::sqrt((double)re * re + (double)im * im);
}

// Angle of a histogram: the first bin (from the widest angle down) that rises above
// the average, plus one degree. Bins passed on the way are cleared, so the
// diagnostic file written afterwards shows what the choice saw.
float histogramAngle(float *bins, float average)
{
    for (int a = 89; a >= 0; a--) {
        if (bins[a] > average) return (float)(a + 1);
        bins[a] = 0.0f;
    }
    return 0.0f;
}

// The wavenumber taper and operator for one angular frequency (nkx values in L).
void buildOperator(FloatComplex *L, float *taper, int nkx, float w, float k, float stab, float rho,
                   float dx, float dkx, float angle)
{
    const float kxnyq = (float)(kPi / dx);
    float kxmax = k * (float)std::sin(angle * kPi / 180.0);
    if (kxnyq < kxmax) kxmax = kxnyq;
    int ntap = std::abs((int)(0.15f * kxmax / dkx));
    float kxend = ntap * dkx + kxmax;
    if (kxend >= kxnyq) {
        ntap = (int)(0.075f * nkx);
        kxend = kxnyq;
    }
    const int ikxmax = (int)(kxend / dkx);
    const int half = nkx / 2;
    for (int ikx = 0; ikx <= half; ikx++) {
        if (ikx < ikxmax - ntap)
            taper[ikx] = 1.0f;
        else if (ikx < ikxmax)
            taper[ikx] = (float)(0.5 + 0.5 * std::cos(kPi * (ikx - (ikxmax - ntap)) / ntap));
        else
            taper[ikx] = 0.0f;
    }
    for (int ikx = 0; ikx <= half; ikx++) {
        float kx = ikx * dkx;
        float kz2 = k * k - kx * kx;
        FloatComplex r = firoot(kz2, stab);
        float a = w * rho * taper[ikx];
        L[ikx] = FloatComplex{a * r.re, a * r.im};
    }
    for (int ikx = half + 1; ikx < nkx; ikx++) L[ikx] = L[nkx - ikx];
}

}  // namespace

FloatComplex firoot(float x, float stab)
{
    if (x > 0) return FloatComplex{1.0f / std::sqrt(x + stab), 0.0f};
    if (x < 0) return FloatComplex{0.0f, 1.0f / std::sqrt(stab - x)};
    return FloatComplex{0.0f, 0.0f};
}

FloatComplex nwr_csqrt(FloatComplex z)
{
    if (z.re == 0.0f && z.im == 0.0f) return FloatComplex{0.0f, 0.0f};
    double x = std::fabs((double)z.re), y = std::fabs((double)z.im), w;
    if (x >= y) {
        double r = y / x;
        w = std::sqrt(x) * std::sqrt(0.5 * (1.0 + std::sqrt(1.0 + r * r)));
    } else {
        double r = x / y;
        w = std::sqrt(y) * std::sqrt(0.5 * (r + std::sqrt(1.0 + r * r)));
    }
    float wf = (float)w;
    if (z.re >= 0.0f) return FloatComplex{wf, z.im / (2.0f * wf)};
    float v = (z.im >= 0.0f) ? wf : -wf;
    return FloatComplex{z.im / (2.0f * v), v};
}

FloatComplex ciroot(FloatComplex z, float stab)
{
    if (z.re == 0.0f) return FloatComplex{0.0f, 0.0f};
    FloatComplex s = nwr_csqrt(z);
    float d = s.re * s.re + s.im * s.im + stab;
    return FloatComplex{s.re / d, std::fabs(s.im) / d};
}

void decud(int nkx, FloatComplex *L, float w, float rho, float cp, float dx, float angle, float eps)
{
    std::vector<float> taper(nkx / 2 + 1);
    const float dkx = (float)(2.0 * kPi / (nkx * dx));
    const float k = w / cp;
    const float stab = (eps * k) * (eps * k);
    buildOperator(L, taper.data(), nkx, w, k, stab, rho, dx, dkx, angle);
}

void kxwdecomp(FloatComplex *p, FloatComplex *vz, FloatComplex *up, FloatComplex *down, int nkx,
               float dx, int nt, float dt, float fmin, float fmax, float cp, float rho, int verbose)
{
    // A zero or non-finite level property would make every operator value infinite
    // and fill the output with NaN; refuse it instead.
    if (!(cp > 0.0f) || !std::isfinite(cp) || !(rho > 0.0f) || !std::isfinite(rho))
        verr("up/down decomposition needs a positive finite P velocity and density at the "
             "receiver level, found cp=%g rho=%g", cp, rho);

    const int nfreq = nt / 2 + 1;
    const float dw = (float)(2.0 * kPi / (nt * dt));
    const float dkx = (float)(2.0 * kPi / (nkx * dx));
    float lo = (float)(fmin * 2.0 * kPi / dw);
    if (lo > (float)(nt / 2)) lo = (float)(nt / 2);
    int iomin = (int)lo;
    if (iomin < 1) iomin = 1;
    int iomax = (int)(fmax * 2.0 * kPi / dw);
    if (iomax > nt / 2) iomax = nt / 2;

    // Angle histograms: bins 1..89 pressure, 91..179 vertical velocity.
    float hist[180] = {0};
    for (int a = 1; a < 90; a++) {
        const float s = (float)std::sin(a * kPi / 180.0);
        for (int iw = iomin; iw <= iomax; iw++) {
            float k = iw * dw / cp;
            int ikx = nint(s * k / dkx);
            if (ikx > 0 && ikx < nkx / 2) {
                const size_t row = (size_t)iw * nkx;
                hist[a] += sumAbs(p[row + ikx], p[row + nkx - ikx]);
                hist[90 + a] += sumAbs(vz[row + ikx], vz[row + nkx - ikx]);
            }
        }
    }
    float avg[2], mx[2];
    for (int h = 0; h < 2; h++) {
        float sum = 0.0f, m = 0.0f;
        for (int a = 1; a < 90; a++) {
            sum += hist[90 * h + a];
            if (hist[90 * h + a] > m) m = hist[90 * h + a];
        }
        avg[h] = sum / 89.0f;
        mx[h] = m;
    }
    if (verbose >= 4) {
        writesufile("anglerp.su", hist, 90, 1, 0.0f, 0.0f, 1.0f, 1.0f);
        writesufile("anglervz.su", hist + 90, 90, 1, 0.0f, 0.0f, 1.0f, 1.0f);
    }
    const float angleP = histogramAngle(hist, avg[0]);
    const float angleVz = histogramAngle(hist + 90, avg[1]);
    if (verbose >= 4) {
        writesufile("anglerp0.su", hist, 90, 1, 0.0f, 0.0f, 1.0f, 1.0f);
        writesufile("anglervz0.su", hist + 90, 90, 1, 0.0f, 0.0f, 1.0f, 1.0f);
    }
    if (verbose >= 2) {
        vmess("Up-down going: P max=%e average=%e => angle at average %f", mx[0], avg[0], angleP);
        vmess("Up-down going: Vz max=%e average=%e => angle at average %f", mx[1], avg[1], angleVz);
    }
    float angle = (angleP >= 90.0f || angleP <= 1.0f) ? angleVz : angleP;
    float kangle;
    if (getparfloat1("kangle", &kangle)) angle = kangle;
    if (verbose >= 2) vmess("Up-down going: maximum angle in decomposition= %f", angle);

    std::vector<FloatComplex> L(nkx);
    std::vector<float> taper(nkx / 2 + 1);
    for (int iw = 0; iw < nfreq; iw++) {
        const size_t row = (size_t)iw * nkx;
        if (iw < iomin || iw > iomax) {
            for (int ikx = 0; ikx < nkx; ikx++) {
                up[row + ikx] = FloatComplex{0.0f, 0.0f};
                down[row + ikx] = FloatComplex{0.0f, 0.0f};
            }
            continue;
        }
        const float w = iw * dw;
        const float k = w / cp;
        const float stab = 1e-4f * k * k;
        buildOperator(L.data(), taper.data(), nkx, w, k, stab, rho, dx, dkx, angle);
        for (int ikx = 0; ikx < nkx; ikx++) {
            const FloatComplex pv = p[row + ikx];
            const FloatComplex lv = cmul(L[ikx], vz[row + ikx]);
            up[row + ikx] = FloatComplex{0.5f * (pv.re - lv.re), 0.5f * (pv.im - lv.im)};
            down[row + ikx] = FloatComplex{0.5f * (pv.re + lv.re), 0.5f * (pv.im + lv.im)};
        }
    }
}
