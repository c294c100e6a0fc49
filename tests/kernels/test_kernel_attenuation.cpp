// Attenuation and dispersion of the visco kernels between two points on a grid
// axis, against the standard linear solid with the relaxation times the medium
// reader derives from Q and fw: M(w) = M_R (1 + i w tau_eps)/(1 + i w tau_sigma).
// The 2-D radial dependence of an outgoing wave is H0(k r) with the complex
// wavenumber k = w sqrt(rho/M(w)), so the spectral ratio of the two points is
// compared with H0(k r2)/H0(k r1) in amplitude and phase. A constant-Q law with the
// same Q at fw must not fit. The spectra of the same runs without attenuation
// divide out the scheme's own dispersion; what remains of the record window shows
// as a ripple of a few hundredths, against misfits of a constant-Q law that reach
// the order of one radian at the top of the band.
#include "kernel_grid.h"
#include "wave_tools.h"

#include <gtest/gtest.h>

using namespace wave;

namespace {

struct SlsCase {
    Scheme scheme;
    bool pwave;
    float Qp, Qs, fw;
};

}  // namespace

TEST(KernelAttenuation, TwoPointSpectraFollowTheStandardLinearSolid)
{
    const float cp = 2000, cs = 1150, rho = 2000, dx = 5, dt = 0.0005f;
    const int n = 360, c0 = n / 2 + 2, r1 = 40, r2 = 100, nsteps = 1300;
    // fw = 9.55 Hz (60 rad/s) puts the relaxation peak at the low end of the band
    const SlsCase cases[] = {
        {kViscoAcoustic4, true, 20, 20, 9.55f},
        {kViscoElastic4, true, 25, 15, 9.55f},
        {kViscoElastic4, false, 25, 15, 9.55f},
    };
    for (const SlsCase &c : cases) {
        // the attenuating run, and the same run without attenuation as reference:
        // their ratio cancels the scheme's own dispersion and the record window
        std::vector<double> t1, t2, e1, e2;
        KernelGrid g(n, n, 4, 0, 0, dx, dt);
        for (int pass = 0; pass < 2; pass++) {
            KernelGrid h(n, n, 4, 0, 0, dx, dt);
            h.mod.ischeme = c.scheme == kViscoAcoustic4 ? 2 : 4;
            // coefficients and relaxation times from the medium reader; the reference
            // pass has Q so large that tau_eps = tau_sigma (no attenuation)
            const float Qp = pass == 0 ? c.Qp : 1e30f, Qs = pass == 0 ? c.Qs : 1e30f;
            h.readMedium(cp, c.scheme == kViscoAcoustic4 ? 0.0f : cs, rho, Qp, Qs, c.fw);
            if (c.pwave) {
                gaussian(h, h.tzz, c0, c0, 3.0);
                if (c.scheme == kViscoElastic4) gaussian(h, h.txx, c0, c0, 3.0);
            } else {
                shearStart(h, c0, c0, 3.0);
            }
            auto F = [&](const std::vector<float> &a, int ix, int iz) { return double(a[h.at(ix, iz)]); };
            auto probe = [&](int ix, int iz) {
                if (c.pwave) return F(h.tzz, ix, iz) + (c.scheme == kViscoElastic4 ? F(h.txx, ix, iz) : 0.0);
                return stag(4, 0, [&](int k) { return F(h.vx, ix, iz + k); }) -
                       stag(4, 0, [&](int k) { return F(h.vz, ix + k, iz); });
            };
            std::vector<double> &a1 = pass == 0 ? t1 : e1, &a2 = pass == 0 ? t2 : e2;
            h.run(c.scheme, 0, nsteps, 4, [&](int) {
                a1.push_back(probe(c0 + r1, c0));
                a2.push_back(probe(c0 + r2, c0));
            });
            if (pass == 0) g = h;
        }

        // relaxation times as the medium reader formed them
        const size_t k0 = g.at(c0, c0);
        const double tauSigma = 1.0 / g.relaxSigma[k0];
        const double tauEps = c.pwave ? g.relaxEpsP[k0] : g.relaxEpsS[k0];
        const double v0 = c.pwave ? cp : cs;  // relaxed velocity
        const double Qref = c.pwave ? c.Qp : c.Qs;
        std::vector<double> w;
        for (double k = 0.15; k <= 0.451; k += 0.05) w.push_back(k / dx * v0);
        const auto X1 = dft(windowed(t1), w, dt), X2 = dft(windowed(t2), w, dt);
        const auto E1 = dft(windowed(e1), w, dt), E2 = dft(windowed(e2), w, dt);
        double worstConstQ = 0;
        for (size_t i = 0; i < w.size(); i++) {
            const std::complex<double> I(0, 1);
            const std::complex<double> M = (1.0 + I * w[i] * tauEps) / (1.0 + I * w[i] * tauSigma);
            const std::complex<double> k = w[i] / (v0 * std::sqrt(M));
            const std::complex<double> kConstQ = w[i] / v0 * (1.0 - I / (2 * Qref));
            auto ratio = [&](std::complex<double> kk) {
                const double k0 = w[i] / v0;
                return (hankel2_0(kk * double(r2 * dx)) / hankel2_0(kk * double(r1 * dx))) /
                       (hankel2_0(k0 * double(r2 * dx)) / hankel2_0(k0 * double(r1 * dx)));
            };
            const std::complex<double> measured = (X2[i] / X1[i]) / (E2[i] / E1[i]);
            const std::complex<double> misfit = std::log(measured / ratio(k));
            const std::complex<double> misfitQ = std::log(measured / ratio(kConstQ));
            const char *what = c.scheme == kViscoAcoustic4 ? "viscoacoustic4 P" : c.pwave ? "viscoelastic4 P" : "viscoelastic4 S";
            EXPECT_LT(std::fabs(misfit.real()), 0.06)
                << what << " at w = " << w[i] << " rad/s: amplitude ratio off by " << misfit.real() << " neper";
            EXPECT_LT(std::fabs(misfit.imag()), 0.06)
                << what << " at w = " << w[i] << " rad/s: phase off by " << misfit.imag() << " rad";
            worstConstQ = std::max(worstConstQ, std::abs(misfitQ));
        }
        EXPECT_GT(worstConstQ, 0.3) << "a constant-Q law fits as well: the test cannot tell them apart";
    }
}
