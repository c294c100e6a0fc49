// The quality factor the visco kernels produce, measured where the parameter table
// puts it: Q = Qp (and Qs) at the reference frequency fw, in Hz. A homogeneous
// medium from the medium reader, an outgoing cylindrical wave from a Gaussian
// start, and two points on a grid axis. The spectral ratio of the two records,
// divided by that of the same run without attenuation (which cancels the scheme's
// own dispersion and the record window), is solved for the complex wavenumber
// k = kr - i ki of the 2-D radial law H0(k r2)/H0(k r1); then the quality factor
// of the modulus M = rho w^2/k^2 is Q = (kr^2 - ki^2)/(2 kr ki) and the phase
// velocity is w/kr.
//
// Oracles, from the standard linear solid M(w) = M_R (1 + i w tau_eps)/(1 + i w tau_sigma):
// - P, whose relaxation peak sits at fw with Q0 = Qp: Q(f) = Q0 (1 + r^2)/(2 r),
//   r = f/fw; and at fw |M| = sqrt(M_R M_U) with phase atan(1/Q0), where
//   M_U/M_R = 1/s^2 and s = sqrt(1 + 1/Q0^2) - 1/Q0.
// - S, which shares tau_sigma with P: at fw, w tau_sigma = s of Qp, and
//   Q = (1 + a b)/(b - a) = Qs fixes b = w tau_eps.
// A reader that took fw for an angular frequency put the peak at fw/(2 pi): the
// same measurement then finds Q(fw) = 3.2 Qp, and the test must reject it.
#include "kernel_grid.h"
#include "wave_tools.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace wave;

namespace {

using cplx = std::complex<double>;

struct QCase {
    const char *name;
    Scheme scheme;
    bool pwave;
    float Qp, Qs, fw;  // fw in Hz
    int nsteps;        // ends every record before an edge reflection reaches it
};

// Records of one run at the two points.
struct Records {
    std::vector<double> near, far;
};

Records record(const QCase &c, float Qp, float Qs, float fw, int n, int c0, int r1, int r2)
{
    const float cp = 2000, cs = 1150, rho = 2000, dx = 5, dt = 0.0005f;
    KernelGrid g(n, n, 4, 0, 0, dx, dt);
    const bool elastic = c.scheme == kViscoElastic4;
    g.mod.ischeme = elastic ? 4 : 2;
    g.readMedium(cp, elastic ? cs : 0.0f, rho, Qp, Qs, fw);
    if (c.pwave) {
        gaussian(g, g.tzz, c0, c0, 3.0);
        if (elastic) gaussian(g, g.txx, c0, c0, 3.0);
    } else {
        shearStart(g, c0, c0, 3.0);
    }
    auto F = [&](const std::vector<float> &a, int ix, int iz) { return double(a[g.at(ix, iz)]); };
    // P: the pressure (the mean normal stress); S: the rotation
    auto probe = [&](int ix, int iz) {
        if (c.pwave) return F(g.tzz, ix, iz) + (elastic ? F(g.txx, ix, iz) : 0.0);
        return stag(4, 0, [&](int k) { return F(g.vx, ix, iz + k); }) -
               stag(4, 0, [&](int k) { return F(g.vz, ix + k, iz); });
    };
    Records r;
    g.run(c.scheme, 0, c.nsteps, 4, [&](int) {
        r.near.push_back(probe(c0 + r1, c0));
        r.far.push_back(probe(c0 + r2, c0));
    });
    return r;
}

cplx spectrum(const std::vector<double> &x, double w, double dt) { return dft(windowed(x), {w}, dt)[0]; }

// Complex wavenumber k whose radial law, relative to that of the real k0, gives
// the measured ratio R between the distances d1 and d2 (Newton from the far-field
// estimate; the law is analytic in k).
cplx wavenumber(cplx R, double k0, double d1, double d2)
{
    auto law = [&](cplx k) {
        return (hankel2_0(k * d2) / hankel2_0(k * d1)) / (hankel2_0(k0 * d2) / hankel2_0(k0 * d1));
    };
    cplx k = k0 + cplx(0, 1) * std::log(R) / (d2 - d1);
    for (int it = 0; it < 8; it++) {
        const cplx h = 1e-6 * k0;
        k -= (law(k) - R) / ((law(k + h) - law(k - h)) / (2.0 * h));
    }
    return k;
}

double qualityOf(cplx k)
{
    const double kr = k.real(), ki = -k.imag();
    return (kr * kr - ki * ki) / (2 * kr * ki);
}

}  // namespace

TEST(KernelQuality, QEqualsQpAndQsAtTheReferenceFrequencyInHz)
{
    const double cp = 2000, cs = 1150, dx = 5, dt = 0.0005;
    const int n = 300, c0 = n / 2 + 2, r1 = 30, r2 = 80;
    const double d1 = r1 * dx, d2 = r2 * dx;
    const QCase cases[] = {
        {"viscoacoustic4 P", kViscoAcoustic4, true, 100, 100, 15, 900},
        {"viscoelastic4 P", kViscoElastic4, true, 30, 20, 20, 900},
        {"viscoelastic4 S", kViscoElastic4, false, 30, 20, 20, 1200},
    };
    // Quality factor within 1 % and phase velocity within 0.1 %: the errors found
    // are below 0.2 % and 0.01 %, and a peak at fw/(2 pi) misses Q by 220 % (the
    // velocity by 0.5 % at Q = 100, 1.6 % at Q = 30).
    const double tolQ = 0.01, tolC = 0.001;
    for (const QCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Records att = record(c, c.Qp, c.Qs, c.fw, n, c0, r1, r2);
        const Records ref = record(c, 1e30f, 1e30f, c.fw, n, c0, r1, r2);
        const Records old = record(c, c.Qp, c.Qs, float(c.fw / (2 * kPi)), n, c0, r1, r2);
        const double v0 = c.pwave ? cp : cs;  // relaxed velocity
        const double Q0 = c.pwave ? c.Qp : c.Qs;

        // expected phase velocity at fw, from the modulus M(fw)/M_R
        const double sP = std::sqrt(1 + 1.0 / (c.Qp * c.Qp)) - 1.0 / c.Qp;
        cplx modulus;
        if (c.pwave) {
            modulus = std::polar(1 / sP, std::atan(1 / Q0));
        } else {
            const double a = sP, b = (1 + a * Q0) / (Q0 - a);
            modulus = cplx(1, b) / cplx(1, a);
        }
        const double cAtFw = v0 / std::sqrt(1.0 / modulus).real();

        // Resolution: the run without attenuation against the exact law, with no
        // reference to divide by, already finds 1/Q and the relaxed velocity within
        // half the tolerances; the division by that run cancels most of the rest.
        {
            const double w = 2 * kPi * c.fw, k0 = w / v0;
            const cplx R = (spectrum(ref.far, w, dt) / spectrum(ref.near, w, dt)) /
                           (hankel2_0(k0 * d2) / hankel2_0(k0 * d1));
            const cplx k = wavenumber(R, k0, d1, d2);
            const double invQ = 1 / qualityOf(k), dc = w / k.real() / v0 - 1;
            EXPECT_LT(std::fabs(invQ), 0.5 * tolQ / Q0) << "1/Q of the unattenuated run";
            EXPECT_LT(std::fabs(dc), 0.5 * tolC) << "relative velocity error of the unattenuated run";
        }

        const double ratios[] = {0.75, 1.0, 1.25};
        for (double r : ratios) {
            if (!c.pwave && r != 1.0) continue;  // the S law has its peak elsewhere
            const double f = r * c.fw, w = 2 * kPi * f, k0 = w / v0;
            const cplx E = spectrum(ref.far, w, dt) / spectrum(ref.near, w, dt);
            const cplx kNew = wavenumber(spectrum(att.far, w, dt) / spectrum(att.near, w, dt) / E, k0, d1, d2);
            const cplx kOld = wavenumber(spectrum(old.far, w, dt) / spectrum(old.near, w, dt) / E, k0, d1, d2);
            const double Qexp = Q0 * (1 + r * r) / (2 * r);
            const double Q = qualityOf(kNew), Qold = qualityOf(kOld);
            EXPECT_NEAR(Q / Qexp, 1.0, tolQ) << "Q at " << f << " Hz is " << Q << ", expected " << Qexp;
            EXPECT_GT(std::fabs(Qold / Qexp - 1), 10 * tolQ)
                << "a relaxation peak at fw/(2 pi) gives Q " << Qold << " at " << f << " Hz: the test cannot tell";
            if (r != 1.0) continue;
            const double cNew = w / kNew.real(), cOld = w / kOld.real();
            EXPECT_NEAR(cNew / cAtFw, 1.0, tolC) << "phase velocity at fw " << cNew << ", expected " << cAtFw;
            printf("%s: at fw = %g Hz Q = %.3f (Qp or Qs %g), c = %.2f m/s (law %.2f); "
                   "with the peak at fw/(2 pi) Q = %.1f, c = %.2f\n",
                   c.name, c.fw, Q, Q0, cNew, cAtFw, Qold, cOld);
        }
    }
}
