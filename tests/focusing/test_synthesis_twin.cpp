// The synthesis against a plain scalar twin that sums in the same order: the results must
// agree bit for bit, whatever vector instructions the machine offers and however many
// threads run.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "focusing.h"

namespace {

struct Survey {
    int nshots = 7, nx = 9, nxs = 20, ntfft = 60, Nfoc = 5, nw_low = 2, nw = 21; // 21: a padded second chunk
    float dt = 0.004f, dx = 10.0f, dxs = 10.0f, fxsb = 100.0f;
    std::vector<FloatComplex> R;
    std::vector<float> oper, shotXrcv, shotXsrc, focalX;
    std::vector<int> traces, ixpossyn, shotpossyn;
    int npossyn = 0;

    // fixedSpread: 24 shots whose receivers mostly lie on the same grid traces, enough used
    // shots for tasks of several shots, so neighbouring shots share their operator reads.
    // sharedTrace: two used shots whose operator rows land on the same grid trace (shot
    // position order); the later one must win, as when the rows are copied one by one.
    // large: enough focal points (11) and receivers (77) for the blocked products of wide
    // tasks, with remainders in both (more than one block of receivers).
    // focal, when given, replaces the number of focal points: 1 and 4 leave a single focal
    // point to a micro-kernel, which sums both halves of a chunk in one pass.
    explicit Survey(bool fixedSpread = false, bool sharedTrace = false, bool large = false, int focal = 0)
    {
        if (focal > 0) Nfoc = focal;
        if (large) {
            nx = 77;
            Nfoc = 11;
            nxs = 92;
        }
        if (fixedSpread) {
            nshots = 24;
            nxs = large ? 82 : 30;
        }
        std::mt19937 gen(11);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        R.assign((size_t)nshots * nx * synthesisBandStride(nw), FloatComplex{0, 0});
        for (int k = 0; k < nshots; k++)
            for (int i = 0; i < nx; i++)
                for (int r = 0; r < nw; r++) R[reflIndex(k, i, r, nx, nw)] = FloatComplex{u(gen), u(gen)};
        oper.resize((size_t)Nfoc * nxs * ntfft);
        for (auto &v : oper) v = u(gen);
        shotXsrc.resize(nshots);
        shotXrcv.assign((size_t)nshots * nx, 0.0f);
        traces.resize(nshots);
        for (int s = 0; s < nshots; s++) {
            shotXsrc[s] = fxsb + dxs * (2 + 2 * s);
            traces[s] = nx - (s % 3); // some shots hold fewer traces
            for (int i = 0; i < traces[s]; i++) shotXrcv[(size_t)s * nx + i] = fxsb + dxs * (s + i); // moving spread
        }
        focalX.assign(Nfoc, 150.0f);
        if (fixedSpread) {
            // one shot of fewer traces and a later shift of the spread break the pairs; shot 5
            // is not used
            for (int s = 0; s < nshots; s++) {
                traces[s] = s == 9 ? nx - 1 : nx;
                for (int i = 0; i < nx; i++) shotXrcv[(size_t)s * nx + i] = fxsb + dxs * (i + (s >= 16 ? 3 : 0));
                if (s != 5) {
                    shotpossyn.push_back(s);
                    ixpossyn.push_back(s);
                }
            }
        } else {
            // used shots 1, 2, 4, 5 (not the first ones), on grid traces 4, 6, 10, 12
            for (int s : {1, 2, 4, 5}) {
                shotpossyn.push_back(s);
                ixpossyn.push_back(sharedTrace && s == 4 ? 6 : 2 + 2 * s);
            }
        }
        npossyn = (int)shotpossyn.size();
    }

    std::vector<float> run(int mode, int gridOrder)
    {
        std::vector<FloatComplex> O((size_t)Nfoc * nxs * synthesisBandStride(nw));
        std::vector<float> out((size_t)Nfoc * nxs * ntfft, -1.0f);
        double tfft = 0.0;
        const float fxse = fxsb + dxs * (nxs - 1);
        synthesis(R.data(), O.data(), oper.data(), out.data(), nx, ntfft, dt, fxse, fxsb, dxs, dxs, dx, nxs, ntfft,
                  focalX.data(), Nfoc, shotXrcv.data(), shotXsrc.data(), 0, 0, ntfft, nw, nw_low, nw_low + nw - 1,
                  mode, 0, nshots, ixpossyn.data(), npossyn, &tfft, 0, gridOrder, traces.data(), shotpossyn.data());
        return out;
    }

    std::vector<float> twin(int mode, int gridOrder)
    {
        const int nfreq = ntfft / 2 + 1;
        std::vector<FloatComplex> O((size_t)Nfoc * nxs * nw, FloatComplex{0, 0});
        std::vector<float> x(ntfft), out((size_t)Nfoc * nxs * ntfft, 0.0f);
        std::vector<FloatComplex> X(nfreq);
        for (int l = 0; l < Nfoc; l++)
            for (int row = 0; row < (gridOrder ? nxs : npossyn); row++) {
                const int col = gridOrder ? row : ixpossyn[row];
                std::copy_n(oper.begin() + ((size_t)l * nxs + row) * ntfft, ntfft, x.begin());
                rc1fft(x.data(), X.data(), ntfft, -1);
                for (int r = 0; r < nw; r++)
                    O[((size_t)l * nxs + col) * nw + r] = FloatComplex{X[nw_low + r].re, (float)mode * X[nw_low + r].im};
            }
        const float scale = (dt / (float)ntfft) * dx;
        for (int j = 0; j < npossyn; j++) {
            const int k = shotpossyn[j];
            for (int l = 0; l < Nfoc; l++) {
                std::vector<FloatComplex> W(nfreq, FloatComplex{0, 0});
                for (int r = 0; r < nw; r++) {
                    float re = 0.0f, im = 0.0f;
                    for (int i = 0; i < traces[k]; i++) {
                        const FloatComplex a = R[reflIndex(k, i, r, nx, nw)];
                        const int ix = (int)std::lround((shotXrcv[(size_t)k * nx + i] - fxsb) * (1.0f / dxs));
                        const FloatComplex b = O[((size_t)l * nxs + ix) * nw + r];
                        re += a.re * b.re - a.im * b.im;
                        im += a.re * b.im + a.im * b.re;
                    }
                    W[nw_low + r] = FloatComplex{re, im};
                }
                cr1fft(W.data(), x.data(), ntfft, 1);
                for (int t = 0; t < ntfft; t++) out[((size_t)l * nxs + j) * ntfft + t] += scale * x[t];
            }
        }
        return out;
    }
};

} // namespace

TEST(Synthesis, SameBitsAsTheScalarTwinForAnyThreadCount)
{
    const int saved = omp_get_max_threads();
    for (bool large : {false, true})
        for (int focal : large ? std::vector<int>{0} : std::vector<int>{0, 4, 1})
            for (bool fixedSpread : {false, true}) {
                Survey s(fixedSpread, false, large, focal);
                for (int mode : {1, -1})
                    for (int gridOrder : {1, 0}) {
                        const std::vector<float> ref = s.twin(mode, gridOrder);
                        for (int threads : {1, 3, 8}) {
                            omp_set_num_threads(threads);
                            std::vector<float> got = s.run(mode, gridOrder);
                            ASSERT_EQ(got, ref) << "large " << large << " focal points " << s.Nfoc << " fixed spread "
                                                << fixedSpread << " mode " << mode << " grid order " << gridOrder
                                                << " threads " << threads;
                        }
                    }
            }
    omp_set_num_threads(saved);
}

TEST(Synthesis, UsedShotsOnOneGridTraceTheLaterRowWins)
{
    // Which row a shared trace holds once decided by thread timing: repeat the runs.
    const int saved = omp_get_max_threads();
    Survey s(false, true);
    for (int mode : {1, -1}) {
        const std::vector<float> ref = s.twin(mode, 0);
        for (int rep = 0; rep < 10; rep++)
            for (int threads : {1, 3, 8}) {
                omp_set_num_threads(threads);
                ASSERT_EQ(s.run(mode, 0), ref) << "mode " << mode << " threads " << threads << " run " << rep;
            }
    }
    omp_set_num_threads(saved);
}

TEST(Synthesis, ConjugateModeIsTheTimeReversedOperator)
{
    // a spike at sample s with mode -1 contributes as the spike at ntfft - s with mode +1
    Survey a, b;
    std::fill(a.oper.begin(), a.oper.end(), 0.0f);
    std::fill(b.oper.begin(), b.oper.end(), 0.0f);
    for (int l = 0; l < a.Nfoc; l++)
        for (int k = 0; k < a.nxs; k++) {
            a.oper[((size_t)l * a.nxs + k) * a.ntfft + 7 + k % 5] = 1.0f + l;
            b.oper[((size_t)l * a.nxs + k) * a.ntfft + a.ntfft - 7 - k % 5] = 1.0f + l;
        }
    std::vector<float> x = a.run(-1, 1), y = b.run(1, 1);
    for (size_t q = 0; q < x.size(); q++) ASSERT_NEAR(x[q], y[q], 1e-6) << q;
}
