// Source injection: where, when and how strongly each source enters the grid,
// and the save/restore of sources that sit on free or rigid edges.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "engine_grid.h"

namespace {

using Pattern = std::map<std::pair<int, int>, double>;  // (dx, dz) offset -> value

// Every non-zero value of f as offsets from (x0, z0).
Pattern nonZero(const EngineGrid &g, const std::vector<float> &f, int x0, int z0)
{
    Pattern out;
    for (int x = 0; x < g.mod.paddedNx; x++)
        for (int z = 0; z < g.mod.paddedNz; z++)
            if (f[g.at(x, z)] != 0.0f) out[{x - x0, z - z0}] = f[g.at(x, z)];
    return out;
}

void inject(EngineGrid &g, int itime)
{
    applySource(g.mod, g.src, g.wav, g.bnd, itime, 0, 0, g.vx.data(), g.vz.data(), g.p.data(), nullptr,
                nullptr, g.buoyVx.data(), g.buoyVz.data(), g.modP.data(), g.rows.data(), 0);
}

// The five acoustic patterns: a monopole of w*modP/dx, dipoles of that divided by dx.
TEST(ApplySource, AcousticOrientationPatterns)
{
    EngineGrid g(20, 20, 4, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 0, 5.0f, 0.001f);
    const float modP = 2.0f, w = 0.75f, dx = g.mod.dx;
    const double a0 = (double)w * modP / dx, a = a0 / dx;
    struct Case {
        int orient;
        Pattern expect;
    } cases[] = {
        {1, {{{0, 0}, a0}}},
        {2, {{{0, 0}, a}, {{0, 1}, -a}}},
        {3, {{{0, 0}, a}, {{-1, 0}, -a}}},
        {4, {{{0, -1}, a / 2}, {{0, 1}, -a / 2}}},
        {5, {{{0, 0}, a}, {{1, 0}, -a}}},
    };
    for (const Case &cs : cases) {
        std::fill(g.p.begin(), g.p.end(), 0.0f);
        std::fill(g.modP.begin(), g.modP.end(), modP);
        g.sources(1, cs.orient, {8}, {9}, {w, w});
        inject(g, 0);
        const Pattern got = nonZero(g, g.p, g.offX() + 8, g.offZ() + 9);
        ASSERT_EQ(got.size(), cs.expect.size()) << "orientation " << cs.orient;
        for (const auto &kv : cs.expect) {
            ASSERT_TRUE(got.count(kv.first)) << "orientation " << cs.orient;
            EXPECT_NEAR(got.at(kv.first), kv.second, 1e-6 * std::fabs(kv.second)) << "orientation " << cs.orient;
        }
    }
}

// Start inclusive, end exclusive, linear interpolation between signature samples.
TEST(ApplySource, ActiveWindowAndInterpolation)
{
    EngineGrid g(20, 20, 4, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 0, 5.0f, 0.001f);
    std::fill(g.modP.begin(), g.modP.end(), g.mod.dx);  // amplitude = w
    g.sources(1, 1, {5}, {5}, {1.0f, 3.0f, 5.0f, 7.0f});
    const size_t k = g.at(g.offX() + 5, g.offZ() + 5);
    struct Case {
        float tbeg, tend;
        int itime;
        float expect;
    } cases[] = {
        {0.0f, 0.003f, 0, 1.0f},      // t == tbeg takes sample 0
        {0.0f, 0.003f, 2, 5.0f},
        {0.0f, 0.003f, 3, 0.0f},      // t == tend is inactive
        {0.0005f, 0.01f, 2, 4.0f},    // s = 1.5: halfway between samples 1 and 2
        {0.0f, 0.01f, 3, 7.0f},       // the last sample; its successor counts as 0
        {0.0f, 0.01f, 5, 0.0f},       // beyond the row: nothing
        {0.002f, 0.01f, 1, 0.0f},     // before its start
    };
    for (const Case &cs : cases) {
        std::fill(g.p.begin(), g.p.end(), 0.0f);
        g.tbeg[0] = cs.tbeg;
        g.tend[0] = cs.tend;
        inject(g, cs.itime);
        EXPECT_NEAR(g.p[k], cs.expect, 1e-5f) << "tbeg " << cs.tbeg << " itime " << cs.itime;
    }
}

// A line of n sources tapered over W at its ends with cos^2 factors.
TEST(ApplySource, WindowedLineAndModelBounds)
{
    EngineGrid g(20, 30, 4, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 0, 5.0f, 0.001f);
    std::fill(g.modP.begin(), g.modP.end(), g.mod.dx);
    const int n = 9, W = 3;
    std::vector<int> xs(n), zs(n, 4);
    for (int i = 0; i < n; i++) xs[i] = 10 + i;
    g.sources(1, 1, xs, zs, {1.0f, 1.0f});
    g.src.src_window = W;
    inject(g, 0);
    for (int i = 0; i < n; i++) {
        double f = 1.0;
        if (i < W) f = std::cos(M_PI / 2 * (double)(W - i) / W);
        else if (i > n - W + 1) f = std::cos(M_PI / 2 * (double)(i - n - 1 + W) / W);
        const float got = g.p[g.at(g.offX() + xs[i], g.offZ() + 4)];
        EXPECT_NEAR(got, f * f, 1e-6) << "source " << i;
    }
    EXPECT_LT(g.p[g.at(g.offX() + xs[0], g.offZ() + 4)], 1e-12f);

    // Columns up to one past the model are accepted, further ones skipped, and a
    // lone source is never windowed.
    struct Case {
        int x;
        bool injects;
    } cases[] = {{-1, false}, {0, true}, {30, true}, {31, false}};
    for (const Case &cs : cases) {
        std::fill(g.p.begin(), g.p.end(), 0.0f);
        g.sources(1, 1, {cs.x}, {4}, {1.0f, 1.0f});
        g.src.src_window = W;
        inject(g, 0);
        double sum = 0;
        for (float v : g.p) sum += v;
        EXPECT_EQ(sum != 0.0, cs.injects) << "x " << cs.x;
        if (cs.injects) {
            EXPECT_FLOAT_EQ((float)sum, 1.0f) << "x " << cs.x;
        }
    }
}

// A force in air (zero modulus) pushes with buoyancy * w / dx and stays finite.
TEST(ApplySource, ForceWhereTheModulusIsZero)
{
    for (int type : {6, 7}) {
        EngineGrid g(20, 20, 4, EDGE_FREE, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 0, 5.0f, 0.001f);
        std::fill(g.buoyVx.begin(), g.buoyVx.end(), 0.25f);
        std::fill(g.buoyVz.begin(), g.buoyVz.end(), 0.5f);  // modP stays 0
        g.sources(type, 1, {6}, {3}, {2.0f, 2.0f});
        inject(g, 0);
        const std::vector<float> &f = type == 6 ? g.vx : g.vz;
        const int x = (type == 6 ? g.mod.ioXx : g.mod.ioZx) + 6, z = (type == 6 ? g.mod.ioXz : g.mod.ioZz) + 3;
        const float b = type == 6 ? 0.25f : 0.5f;
        for (float v : f) ASSERT_TRUE(std::isfinite(v));
        EXPECT_FLOAT_EQ(f[g.at(x, z)], b * 2.0f / g.mod.dx) << "type " << type;
    }
}

// Absorbing strips on the left and top move the pressure origin by ntaper; the
// force origins already include them.
TEST(ApplySource, OriginsWithAbsorbingStrips)
{
    EngineGrid g(20, 20, 4, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 6, 5.0f, 0.001f);
    std::fill(g.modP.begin(), g.modP.end(), g.mod.dx);
    std::fill(g.buoyVx.begin(), g.buoyVx.end(), g.mod.dx);
    g.sources(1, 1, {0}, {0}, {1.0f, 1.0f});
    inject(g, 0);
    EXPECT_EQ(g.p[g.at(g.mod.ioPx + 6, g.mod.ioPz + 6)], 1.0f);
    g.sources(6, 1, {0}, {0}, {1.0f, 1.0f});
    inject(g, 0);
    EXPECT_EQ(g.vx[g.at(g.mod.ioXx, g.mod.ioXz)], 1.0f);
}

// Store, let the edge condition act, restore: a source on a free edge keeps its
// value, one away from the edges is left to whatever the edge step did.
TEST(SourceOnSurface, SourcesOnFreeEdgesSurviveTheEdgeCondition)
{
    struct Case {
        const char *what;
        int top, right, bottom, left;
        int x, z;          // interior position of the source
        int topoRows;      // rows of air above the source column
        bool protectedPoint;
    } cases[] = {
        {"flat free top row", EDGE_FREE, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 10, 0, 0, true},
        {"second row below a free top", EDGE_FREE, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 10, 1, 0, true},
        {"topographic free surface", EDGE_FREE, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 10, 6, 6, true},
        {"below topography", EDGE_FREE, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 10, 12, 6, false},
        {"last column, free right", EDGE_TAPER, EDGE_FREE, EDGE_TAPER, EDGE_TAPER, 19, 8, 0, true},
        {"last row, free bottom", EDGE_TAPER, EDGE_TAPER, EDGE_FREE, EDGE_TAPER, 8, 19, 0, true},
        {"first column, free left", EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, EDGE_FREE, 0, 8, 0, true},
        {"interior", EDGE_FREE, EDGE_FREE, EDGE_FREE, EDGE_FREE, 10, 10, 0, false},
        {"taper edges never", EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 0, 0, 0, false},
    };
    for (const Case &cs : cases) {
        EngineGrid g(20, 20, 4, cs.top, cs.right, cs.bottom, cs.left, 5, 5.0f, 0.001f);
        g.sources(1, 1, {cs.x}, {cs.z}, {1.0f, 1.0f});
        g.src.src_random = 1;
        if (cs.topoRows) g.surface[g.offX() + cs.x] = g.offZ() + cs.topoRows;
        allocStoreSourceOnSurface(g.src);
        const size_t k = g.at(g.offX() + cs.x, g.offZ() + cs.z);
        g.p[k] = 3.0f;
        storeSourceOnSurface(g.mod, g.src, g.bnd, 0, 0, g.vx.data(), g.vz.data(), g.p.data(), nullptr, nullptr, 0);
        g.p[k] = 0.0f;  // what a free surface does to its row
        reStoreSourceOnSurface(g.mod, g.src, g.bnd, 0, 0, g.vx.data(), g.vz.data(), g.p.data(), nullptr, nullptr, 0);
        EXPECT_EQ(g.p[k], cs.protectedPoint ? 3.0f : 0.0f) << cs.what;
        freeStoreSourceOnSurface();
    }
}

}  // namespace
