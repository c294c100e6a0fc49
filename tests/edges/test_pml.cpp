// The acoustic PML against a domain big enough that nothing returns from its
// edges within the window, against a taper of the same width, and across shots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "edge_fixture.h"

using namespace edgetest;

namespace {

const float kDx = 5.0f, kDt = 0.001f, kCp = 2000.0f, kRo = 1000.0f, kF0 = 15.0f;
const int kN = 101, kNt = 400, kThreads = 3;

struct Receiver {
    int i, j;  // model point
};

// Pressure traces at model points of a square model of side nx surrounded by a
// margin of `margin` extra model points, source at model point (sx, sy).
std::vector<std::vector<float>> traces(int edge, int width, int margin, int iorder,
                                       const std::vector<Receiver> &recs, int sx, int sz)
{
    const int n = kN + 2 * margin;
    Model M = makeModel(n, n, iorder, 1, {edge, edge, edge, edge}, width, kDx, kDt, kNt, kCp);
    Fields F;
    F.init(M);
    fillMedium(M, F, homogeneous(kCp, kRo));
    Source s;
    s.field = 0;
    s.ix = M.px(sx + margin);
    s.iz = M.pz(sz + margin);
    s.amp = [](int it) { return ricker(it * kDt, kF0); };
    std::vector<std::vector<float>> out(recs.size());
    runShot(M, F, {s}, kNt, kThreads, [&](int) {
        for (size_t r = 0; r < recs.size(); r++)
            out[r].push_back(F.p[M.idx(M.px(recs[r].i + margin), M.pz(recs[r].j + margin))]);
    });
    EXPECT_TRUE(F.guardsIntact());
    return out;
}

// Receivers 20 points inside the edges facing each edge, the same toward each
// corner, and a set 5-8 points inside, where the echo has hardly spread more than
// the direct wave.
const std::vector<Receiver> kRing = {{50, 20}, {80, 50}, {50, 80}, {20, 50}};
const std::vector<Receiver> kDiag = {{20, 20}, {80, 80}, {80, 20}, {20, 80}};
const std::vector<Receiver> kNear = {{50, 8}, {8, 8}, {92, 50}, {50, 95}, {95, 95}, {5, 60}, {95, 5}, {8, 92}};

// Largest |small - reference| over the window relative to the reference peak,
// worst receiver.
double residual(const std::vector<std::vector<float>> &a, const std::vector<std::vector<float>> &ref)
{
    double worst = 0;
    for (size_t r = 0; r < ref.size(); r++) {
        double peak = 0, diff = 0;
        for (size_t t = 0; t < ref[r].size(); t++) {
            peak = std::max(peak, double(std::fabs(ref[r][t])));
            diff = std::max(diff, double(std::fabs(a[r][t] - ref[r][t])));
        }
        worst = std::max(worst, diff / peak);
    }
    return worst;
}

}  // namespace

TEST(Pml, ResidualSmallFallsWithWidthAndBeatsTaper)
{
    // 80 extra points on every side: an echo from the big domain's edges needs
    // more than the 0.4 s window to come back to any receiver.
    const std::vector<Receiver> *sets[3] = {&kRing, &kDiag, &kNear};
    const char *names[3] = {"facing the edges", "toward the corners", "next to the layer"};
    std::vector<Receiver> all;
    for (auto *s : sets) all.insert(all.end(), s->begin(), s->end());
    auto part = [&](const std::vector<std::vector<float>> &t, int set) {
        size_t a = 0;
        for (int i = 0; i < set; i++) a += sets[i]->size();
        return std::vector<std::vector<float>>(t.begin() + a, t.begin() + a + sets[set]->size());
    };
    const auto ref = traces(PML, 20, 80, 4, all, 50, 50);
    double r[3][3], taper[3];
    const int widths[3] = {10, 20, 30};
    for (int w = 0; w < 3; w++) {
        const auto t = traces(PML, widths[w], 0, 4, all, 50, 50);
        for (int s = 0; s < 3; s++) r[s][w] = residual(part(t, s), part(ref, s));
    }
    const auto tt = traces(TAPER, 20, 0, 4, all, 50, 50);
    for (int s = 0; s < 3; s++) taper[s] = residual(part(tt, s), part(ref, s));
    for (int s = 0; s < 3; s++)
        std::printf("receivers %s, residual / direct: pml10 %.4g pml20 %.4g pml30 %.4g taper20 %.4g\n",
                    names[s], r[s][0], r[s][1], r[s][2], taper[s]);
    // With the default R = 1e-5 and m = 2 the echo at npml 20 is of the order of
    // R everywhere, corners included (a profile misplaced by half a cell leaves
    // about 1% there, twice that toward the top-left and bottom-right corners).
    // From npml 20 on the echo meets the single-precision floor near 1e-5, so
    // beyond that it need only stay there.
    for (int s = 0; s < 3; s++) {
        EXPECT_LT(r[s][1], 1e-4) << names[s];
        EXPECT_LT(3 * r[s][1], r[s][0]) << names[s];
        EXPECT_LE(r[s][2], std::max(r[s][1], 2e-5)) << names[s];
        EXPECT_LT(1000 * r[s][1], taper[s]) << names[s];
    }
}

TEST(Pml, OtherOrdersAbsorbToo)
{
    // The layer always differences at fourth order; with order 2 its outermost
    // points reach past the grid (counted as zero) and with order 6 the interior
    // meets it with a wider stencil.
    for (int order : {2, 6}) {
        const auto ref = traces(PML, 20, 80, order, kRing, 50, 50);
        const double r = residual(traces(PML, 20, 0, order, kRing, 50, 50), ref);
        std::printf("order %d: pml20 residual %.4g\n", order, r);
        EXPECT_LT(r, 1e-3) << "order " << order;
    }
}

TEST(Pml, SecondShotStartsClean)
{
    // Shot A, a different shot B, then A again: the work arrays of B must be gone
    // and A's recreated zero-filled, so the repeat is bit for bit the first run.
    const auto a1 = traces(PML, 20, 0, 4, kNear, 50, 50);
    const auto b = traces(PML, 20, 0, 4, kNear, 12, 85);
    const auto a2 = traces(PML, 20, 0, 4, kNear, 50, 50);
    ASSERT_EQ(a1.size(), a2.size());
    for (size_t r = 0; r < a1.size(); r++)
        EXPECT_EQ(0, std::memcmp(a1[r].data(), a2[r].data(), a1[r].size() * sizeof(float))) << "receiver " << r;
    EXPECT_NE(0, std::memcmp(a1[0].data(), b[0].data(), a1[0].size() * sizeof(float)));
}
