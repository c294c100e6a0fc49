// Cost, amplitude factor and the ray-time picks on cases whose answer is known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "focusing.h"

namespace {

const int NT = 64;

// Puts a at sample at and -a/2 at the next one, wrapping at NT, so the energy is a^2 + a^2/4 =
// 1.25 a^2. The index at must lie in 0..NT-1.
std::vector<float> pulse(int at, float a)
{
    std::vector<float> x(NT, 0.0f);
    x[at] = a;
    x[(at + 1) % NT] = -0.5f * a;
    return x;
}

// Periodic time reversal: sample 0 stays and sample t moves to size - t, so a pulse at 10 and 11
// lands on 54 and 53. Mirroring the whole array instead would be one sample off. x must not be
// empty.
std::vector<float> reversed(const std::vector<float> &x)
{
    std::vector<float> y(x.size());
    y[0] = x[0];
    for (size_t t = 1; t < x.size(); t++) y[t] = x[x.size() - t];
    return y;
}

} // namespace

TEST(Maxest, FirstOfEqualMagnitudesTruncated)
{
    const float x[3] = {0.5f, -3.7f, 3.7f};
    // Keeping the last of the equal magnitudes would give 3, and rounding instead of truncating
    // would give -4.
    EXPECT_EQ(maxest(x, 3), -3);
}

TEST(AmpEst, FactorIsTheInverseEnergyOfTheDirectArrivalEvenWhenSmall)
{
    // Gwin = the direct arrival x (forward), G_d = x(-t): the correlation peaks at ntfft * sum x^2
    for (float a : {1e-3f, 0.3f, 20.0f}) {
        std::vector<float> x = pulse(10, a), gd = reversed(x);
        int ixpos[1] = {0};
        float f = 0.0f;
        AmpEst(gd.data(), x.data(), &f, 1, 1, NT, ixpos, 1, nullptr);
        const double e = 1.25 * (double)a * a;
        // Checking the product f * e makes the tolerance relative, so one bound serves factors
        // from 0.002 (a = 20, e = 500) to 8e5 (a = 0.001).
        EXPECT_NEAR(f * e, 1.0, 1e-5) << a;
    }
}

TEST(AmpEst, VanishingPeakLeavesTheAmplitudeWithAWarning)
{
    // All-zero traces have no correlation peak to invert; the factor must then come back as 1, not
    // as infinity or NaN.
    std::vector<float> x(NT, 0.0f), gd(NT, 0.0f);
    int ixpos[1] = {0};
    float f = 0.0f;
    ::testing::internal::CaptureStderr();
    AmpEst(gd.data(), x.data(), &f, 1, 1, NT, ixpos, 1, nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(f, 1.0f);
    EXPECT_NE(err.find("too small for an amplitude estimate"), std::string::npos) << err;
}

TEST(Cost, RatioOfTheTwoCorrelations)
{
    // J = |sum f1+ * G-| / |sum G_d * G-_0|: with f1+ = G_d and G- = b G-_0 it is |b|
    const int nxs = 3;
    std::vector<float> gd((size_t)nxs * NT), f1p((size_t)nxs * NT), g0((size_t)nxs * NT), gm((size_t)nxs * NT);
    // The positions are deliberately not ascending, so a mix-up of row number and grid trace would
    // show.
    int ixpos[2] = {2, 0};
    for (int k = 0; k < nxs; k++) {
        std::vector<float> p = pulse(5 + 7 * k, 1.0f + k), q = pulse(20 + 3 * k, 0.5f);
        std::copy(p.begin(), p.end(), gd.begin() + (size_t)k * NT);
        std::copy(q.begin(), q.end(), g0.begin() + (size_t)k * NT);
    }
    // f1p is stored in position order while the other arrays are in grid order: its row 0 is trace
    // 2 of gd and row 1 is trace 0. The third row stays zero.
    for (int j = 0; j < 2; j++)
        std::copy(gd.begin() + (size_t)ixpos[j] * NT, gd.begin() + (size_t)(ixpos[j] + 1) * NT, f1p.begin() + (size_t)j * NT);
    for (float b : {1.0f, 0.5f, -2.0f}) {
        for (size_t q = 0; q < gm.size(); q++) gm[q] = b * g0[q];
        double J = 0.0;
        Cost(f1p.data(), gd.data(), gm.data(), g0.data(), &J, 1, nxs, NT, ixpos, 2);
        EXPECT_NEAR(J, std::fabs(b), 1e-5) << b;
    }
    double J = 0.0;
    // With no samples both sums are empty and the ratio is 0/0. J starts at 0, so the NaN has to
    // come from Cost.
    Cost(f1p.data(), gd.data(), gm.data(), g0.data(), &J, 1, nxs, 0, ixpos, 2);
    EXPECT_TRUE(std::isnan(J));
}

namespace {

// Writes one trace per row, header first and then the raw floats. The process id in the name keeps
// test programs running at the same time from overwriting each other's table.
std::string writeTable(const std::string &tag, const std::vector<std::vector<float>> &rows, float d1, float f1)
{
    std::string path = ::testing::TempDir() + "ondulis_" + tag + "_" + std::to_string(getpid()) + ".su";
    FILE *fp = std::fopen(path.c_str(), "wb");
    for (size_t l = 0; l < rows.size(); l++) {
        TraceHeader h;
        std::memset(&h, 0, sizeof h);
        h.ns = (uint16_t)rows[l].size();
        // Row l becomes the focal point at x = 100 l, depth 250; the one-row table below therefore
        // gives fx = 0 and fz = 250.
        h.sx = 100 * (int)l;
        h.sdepth = 250;
        h.d1 = d1;
        h.f1 = f1;
        std::fwrite(&h, sizeof h, 1, fp);
        std::fwrite(rows[l].data(), sizeof(float), rows[l].size(), fp);
    }
    std::fclose(fp);
    return path;
}

} // namespace

TEST(RayTimes, PicksRoundHalvesUpAndStayInsideTheTrace)
{
    const float dt = 0.004f;
    // t/dt = 10.5, 10.4, beyond the trace, negative
    std::string ray = writeTable("ray", {{10.5f * dt, 10.4f * dt, 100.0f, -0.0061f}}, 5.0f, -7.5f);
    const int nxs = 4, ntfft = 32;
    std::vector<float> xr(nxs), fx(1), fz(1), G((size_t)nxs * ntfft, 0.0f);
    std::vector<int> cnt(1), picks(nxs);
    WaveletOptions wo{};
    wo.wav = 1; // no file of direct arrivals is read; without a wavelet file one is modelled
    wo.nt = ntfft;
    wo.dt = dt;
    wo.fp = 20.0f;
    wo.fmax = 60.0f;
    wo.db = -20.0f;
    wo.scale = 1.0f;
    std::snprintf(wo.w, sizeof wo.w, "g2");
    ASSERT_EQ(readTinvData("no_such_file.su", ray.c_str(), nullptr, xr.data(), fx.data(), fz.data(), wo, cnt.data(), 1,
                           nxs, ntfft, -1, picks.data(), G.data(), 15, 0, dt), 0);
    // 10.5 rounds up to 11 and 10.4 down to 10; 100 s is sample 25000 and is held at the last one,
    // 31. The negative time is -1.525 samples, which rounds to -2 and is not raised to 0.
    EXPECT_EQ(picks, (std::vector<int>{11, 10, ntfft - 1, -2}));
    // Receiver positions come from the header as f1 + i * d1, here -7.5 + 5 i.
    EXPECT_EQ(xr, (std::vector<float>{-7.5f, -2.5f, 2.5f, 7.5f}));
    EXPECT_EQ(cnt[0], nxs);
    EXPECT_EQ(fx[0], 0.0f);
    EXPECT_EQ(fz[0], 250.0f);
    // a ray table of another shape is refused
    EXPECT_EXIT(readTinvData("no_such_file.su", ray.c_str(), nullptr, xr.data(), fx.data(), fz.data(), wo, cnt.data(),
                             1, 3, ntfft, -1, picks.data(), G.data(), 15, 0, dt),
                ::testing::ExitedWithCode(1), "expected 3");
}

TEST(RayTimes, AWaveletWithoutRayTimesReadsNothing)
{
    std::vector<float> xr(2, 0.0f), fx(1), fz(1), G(2 * 16, 0.0f);
    std::vector<int> cnt(1, 0), picks(2, 0);
    WaveletOptions wo{};
    wo.wav = 1;
    // Neither file name given to the reader leads to an existing file, yet the call must return 0
    // because wav is set and there is no ray table.
    EXPECT_EQ(readTinvData("no_such_file.su", nullptr, nullptr, xr.data(), fx.data(), fz.data(), wo, cnt.data(), 1, 2, 16,
                           -1, picks.data(), G.data(), 15, 0, 0.004f), 0);
    for (float v : G) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(picks, (std::vector<int>{0, 0}));
}
