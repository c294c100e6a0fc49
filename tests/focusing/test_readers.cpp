// Gather readers on small files written here byte by byte (header struct + floats).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "focusing.h"

namespace {

struct Trace {
    int sx, gx, fldr;
    std::vector<float> x;
    int selev = 0;
    float d2 = 0.0f;
};

std::string writeSu(const std::string &tag, const std::vector<Trace> &traces, int scalco = -1000)
{
    std::string path = ::testing::TempDir() + "ondulis_" + tag + "_" + std::to_string(getpid()) + ".su";
    FILE *fp = std::fopen(path.c_str(), "wb");
    for (const Trace &t : traces) {
        TraceHeader h;
        std::memset(&h, 0, sizeof h);
        h.sx = t.sx;
        h.gx = t.gx;
        h.fldr = t.fldr;
        h.selev = t.selev;
        h.scalco = (int16_t)scalco;
        h.scalel = -1000;
        h.trid = 1;
        h.dt = 4000;
        h.d2 = t.d2;
        h.ns = (uint16_t)t.x.size();
        std::fwrite(&h, sizeof h, 1, fp);
        std::fwrite(t.x.data(), sizeof(float), t.x.size(), fp);
    }
    std::fclose(fp);
    return path;
}

struct Info {
    int n1, n2, ngath, ntraces;
    float d1, d2, f1, f2, xmin, xmax, scl;
};

Info scan(const std::string &path)
{
    Info i{};
    i.ngath = 0;
    EXPECT_EQ(getFileInfo(path.c_str(), &i.n1, &i.n2, &i.ngath, &i.d1, &i.d2, &i.f1, &i.f2, &i.xmin, &i.xmax,
                          &i.scl, &i.ntraces), 0);
    return i;
}

std::vector<float> zeros(int n) { return std::vector<float>((size_t)n, 0.0f); }

} // namespace

TEST(GetFileInfo, OneTraceGathersCountOneTraceEach)
{
    std::vector<Trace> t;
    for (int s = 0; s < 4; s++) t.push_back({s * 10000, s * 10000, s + 1, zeros(8)});
    Info i = scan(writeSu("single", t));
    EXPECT_EQ(i.n2, 1);
    EXPECT_EQ(i.ngath, 4);
    EXPECT_EQ(i.ntraces, 4);
    EXPECT_EQ(i.n1, 8);
    EXPECT_FLOAT_EQ(i.d1, 0.004f);
}

TEST(GetFileInfo, SpacingOfTheFirstGatherAndTheLargestGather)
{
    std::vector<Trace> t;
    for (int k = 0; k < 3; k++) t.push_back({0, k * 10000, 1, zeros(8)});       // step 10 m
    for (int k = 0; k < 5; k++) t.push_back({5000, k * 20000, 2, zeros(8)});    // step 20 m, larger
    for (int k = 0; k < 2; k++) t.push_back({7000, 1234 + k * 5000, 3, zeros(8)});
    Info i = scan(writeSu("spacing", t));
    EXPECT_FLOAT_EQ(i.d2, 10.0f);
    EXPECT_EQ(i.n2, 5);
    EXPECT_EQ(i.ngath, 3);
    // offsets rounded to centimetres: gx - sx = 1234 - 7000 mm gives -5.77 m
    EXPECT_NEAR(i.xmin, -5.77f, 1e-5);
    EXPECT_NEAR(i.xmax, 80.0f - 5.0f, 1e-4);
    EXPECT_EQ(getFileInfo(nullptr, &i.n1, &i.n2, &i.ngath, &i.d1, &i.d2, &i.f1, &i.f2, &i.xmin, &i.xmax, &i.scl,
                          &i.ntraces), -1);
    EXPECT_EQ(i.n1, 0);
}

TEST(GetFileInfo, MalformedFilesEndTheProgram)
{
    std::vector<Trace> t;
    for (int k = 0; k < 3; k++) t.push_back({0, k * 10000, 1, zeros(8)});
    std::string path = writeSu("bad", t);
    truncate(path.c_str(), 240 * 3 + 4 * 8 * 3 - 4);
    EXPECT_EXIT(scan(path), ::testing::ExitedWithCode(1), "truncated or malformed");
    t[1].x = zeros(7);
    t.push_back({0, 30000, 1, zeros(9)}); // keeps the size a multiple of 8-sample traces
    EXPECT_EXIT(scan(writeSu("bad2", t)), ::testing::ExitedWithCode(1), "trace 2 has ns = 7");
    EXPECT_EXIT(scan(::testing::TempDir() + "does_not_exist.su"), ::testing::ExitedWithCode(1),
                "does not exist or cannot be opened");
}

// Reads one focal gather of direct arrivals and returns its picks and reversed traces.
static void readTinv(const std::string &path, int nxs, int ntfft, int hw, std::vector<int> &picks,
                     std::vector<float> &G)
{
    std::vector<float> xr((size_t)nxs), fx(1), fz(1);
    std::vector<int> cnt(1);
    picks.assign((size_t)nxs, -1);
    G.assign((size_t)nxs * ntfft, 0.0f);
    WaveletOptions wo{};
    ASSERT_EQ(readTinvData(path.c_str(), nullptr, nullptr, xr.data(), fx.data(), fz.data(), wo, cnt.data(), 1, nxs,
                           ntfft, -1, picks.data(), G.data(), hw, 0, 0.004f), 0);
    EXPECT_EQ(cnt[0], nxs);
}

TEST(ReadTinvData, PicksFollowTheArrivalOutwardAndTracesAreReversed)
{
    // arrival at sample 10 on the trace under the focal point (trace 2), 3 samples later per
    // trace outward; a stronger late event on trace 4 lies outside the +-hw search
    const int n = 5, ns = 32, ntfft = 40;
    std::vector<Trace> t;
    for (int k = 0; k < n; k++) {
        std::vector<float> x = zeros(ns);
        x[10 + 3 * std::abs(k - 2)] = 1.0f;
        if (k == 4) x[30] = 5.0f;
        x[ns - 1] += 0.25f;
        t.push_back({20000, k * 10000, 1, x});
    }
    std::vector<int> p;
    std::vector<float> G;
    readTinv(writeSu("picks", t), n, ntfft, 4, p, G);
    EXPECT_EQ(p, (std::vector<int>{16, 13, 10, 13, 16}));
    // x'(0) = x(0), x'(k) = x(ntfft - k): sample 1 holds the last (padded, zero) sample
    EXPECT_EQ(G[0], 0.0f);
    EXPECT_EQ(G[1], 0.0f);
    EXPECT_EQ(G[ntfft - 16], 1.0f);
    EXPECT_EQ(G[ntfft - (ns - 1)], 0.25f);
}

TEST(ReadTinvData, AllZeroGatherWalksDownByHwAndStopsAtZero)
{
    const int n = 6, ns = 32;
    std::vector<Trace> t;
    for (int k = 0; k < n; k++) t.push_back({0, k * 10000, 1, zeros(ns)}); // focal point above trace 0
    std::vector<int> p;
    std::vector<float> G;
    readTinv(writeSu("zeros", t), n, ns, 3, p, G);
    EXPECT_EQ(p, (std::vector<int>{0, 0, 0, 0, 0, 0}));
    // a focal point beyond the receivers starts the picks at the nearest end
    for (auto &tr : t) tr.sx = 90000;
    t[5].x[20] = 1.0f;
    t[4].x[18] = 1.0f;
    readTinv(writeSu("outside", t), n, ns, 3, p, G);
    EXPECT_EQ(p[5], 20);
    EXPECT_EQ(p[4], 18);
    EXPECT_EQ(p[3], 15); // an empty window gives its first sample: 18 - 3
}

TEST(Readers, TracesLongerThanTheTransformAreRefused)
{
    std::vector<Trace> t;
    for (int k = 0; k < 3; k++) t.push_back({0, k * 10000, 1, zeros(64)});
    std::string path = writeSu("long", t);
    std::vector<int> p;
    std::vector<float> G;
    EXPECT_EXIT(readTinv(path, 3, 32, 3, p, G), ::testing::ExitedWithCode(1), "do not fit the transform length 32");
    std::vector<float> xr(3), xs(1), zs(1);
    std::vector<int> cnt(1);
    std::vector<FloatComplex> R(3 * synthesisBandStride(4));
    EXPECT_EXIT(readShotData(path.c_str(), xr.data(), xs.data(), zs.data(), cnt.data(), R.data(), 1, 0, 0, 0, 4, 1, 1,
                             3, 3, 32, 1, 0, 0.004f),
                ::testing::ExitedWithCode(1), "do not fit the transform length 32");
    // more traces in a gather than the scan allowed for
    EXPECT_EXIT(readTinv(path, 2, 64, 3, p, G), ::testing::ExitedWithCode(1), "more than the 2 traces");
}

TEST(ReadShotData, BandRowsOfTheGainedSpectrum)
{
    // a spike at sample 3: with tsq = 2 its spectrum is 9 dt^2 e^{-i w 3 dt} on every bin
    const int ns = 16, ntfft = 16, nw = 4, nw_low = 2;
    std::vector<float> x = zeros(ns);
    x[3] = 1.0f;
    x[0] = 7.0f; // t = 0: removed by the t^2 gain
    std::string path = writeSu("gain", {{1000, 2000, 1, x, 3000}});
    std::vector<float> xr(1), xs(1), zs(1);
    std::vector<int> cnt(1);
    std::vector<FloatComplex> R((size_t)synthesisBandStride(nw));
    ASSERT_EQ(readShotData(path.c_str(), xr.data(), xs.data(), zs.data(), cnt.data(), R.data(), 2.0f, 2.0f, 0, 0, nw,
                           nw_low, 1, 1, 1, ntfft, 1, 0, 0.004f), 0);
    EXPECT_EQ(cnt[0], 1);
    EXPECT_FLOAT_EQ(xs[0], 1.0f);
    EXPECT_FLOAT_EQ(xr[0], 2.0f);
    EXPECT_FLOAT_EQ(zs[0], 3.0f);
    const double a = 2.0 * 9 * 0.004 * 0.004;
    for (int r = 0; r < nw; r++) {
        double ph = -2 * M_PI * (nw_low + r) * 3 / ntfft;
        EXPECT_NEAR(R[reflIndex(0, 0, r, 1, nw)].re, a * std::cos(ph), 1e-9) << r;
        EXPECT_NEAR(R[reflIndex(0, 0, r, 1, nw)].im, a * std::sin(ph), 1e-9) << r;
    }
}
