// The acoustic kernels against a double-precision twin, across team sizes, and
// the place of the source stages within a step.
#include <gtest/gtest.h>

#include "engine_grid.h"

namespace {

// One step of the staggered scheme written straight from its equations, in
// double precision and with no edge handling (compared away from the edges).
// scale receives, per point, the size of the terms behind its pressure: single
// precision is held to a few ulps of that, not of the (possibly cancelled) result.
void referenceStep(const EngineGrid &g, std::vector<float> &vx, std::vector<float> &vz, std::vector<float> &p,
                   std::vector<double> &scale)
{
    const ModelGrid &m = g.mod;
    const int order = m.iorder;
    std::vector<double> c;
    if (order == 2) c = {1.0};
    else if (order == 4) c = {9.0 / 8.0, -1.0 / 24.0};
    else c = {75.0 / 64.0, -25.0 / 384.0, 3.0 / 640.0};
    auto P = [&](int x, int z) { return (double)p[g.at(x, z)]; };
    std::vector<float> nvx = vx, nvz = vz;
    for (int x = m.ioXx; x < m.ieXx; x++)
        for (int z = m.ioXz; z < m.ieXz; z++) {
            double d = 0;
            for (size_t k = 1; k <= c.size(); k++) d += c[k - 1] * (P(x + k - 1, z) - P(x - k, z));
            nvx[g.at(x, z)] = (float)(vx[g.at(x, z)] - g.buoyVx[g.at(x, z)] * d);
        }
    for (int x = m.ioZx; x < m.ieZx; x++)
        for (int z = m.ioZz; z < m.ieZz; z++) {
            double d = 0;
            for (size_t k = 1; k <= c.size(); k++) d += c[k - 1] * (P(x, z + k - 1) - P(x, z - k));
            nvz[g.at(x, z)] = (float)(vz[g.at(x, z)] - g.buoyVz[g.at(x, z)] * d);
        }
    std::vector<float> np = p;
    scale.assign(p.size(), 0.0);
    for (int x = m.ioPx; x < m.iePx; x++)
        for (int z = m.ioPz; z < m.iePz; z++) {
            double d = 0, mag = 0;
            for (size_t k = 1; k <= c.size(); k++) {
                const float t[4] = {nvx[g.at(x + k, z)], nvx[g.at(x - k + 1, z)], nvz[g.at(x, z + k)],
                                    nvz[g.at(x, z - k + 1)]};
                d += c[k - 1] * ((double)t[0] - t[1] + (double)t[2] - t[3]);
                mag += std::fabs(c[k - 1]) * (std::fabs(t[0]) + std::fabs(t[1]) + std::fabs(t[2]) + std::fabs(t[3]));
            }
            np[g.at(x, z)] = (float)(p[g.at(x, z)] - g.modP[g.at(x, z)] * d);
            scale[g.at(x, z)] = std::fabs(p[g.at(x, z)]) + g.modP[g.at(x, z)] * mag;
        }
    vx = nvx; vz = nvz; p = np;
}

class AcousticOrder : public ::testing::TestWithParam<int> {};

TEST_P(AcousticOrder, MatchesTheStaggeredEquationsInTheInterior)
{
    const int order = GetParam();
    EngineGrid g(40, 36, order, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 0);
    g.randomMedium(7, 1500.0f, 3000.0f);
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (size_t k = 0; k < g.size(); k++) { g.p[k] = u(gen); g.vx[k] = u(gen); g.vz[k] = u(gen); }
    g.src.type = 1;  // no sources: sourceCount 0
    auto rvx = g.vx, rvz = g.vz, rp = g.p;
    g.run(1, 4);
    std::vector<double> scale;
    referenceStep(g, rvx, rvz, rp, scale);
    // Points whose stencils stay clear of every edge and of the update ranges' ends.
    int checked = 0;
    for (int x = 8; x < g.mod.paddedNx - 8; x++)
        for (int z = 8; z < g.mod.paddedNz - 8; z++) {
            const size_t k = g.at(x, z);
            ASSERT_NEAR(g.vx[k], rvx[k], 2e-6f * (1 + std::fabs(rvx[k]))) << "vx at " << x << "," << z;
            ASSERT_NEAR(g.vz[k], rvz[k], 2e-6f * (1 + std::fabs(rvz[k]))) << "vz at " << x << "," << z;
            ASSERT_NEAR(g.p[k], rp[k], 4e-7 * scale[k]) << "p at " << x << "," << z;
            checked++;
        }
    EXPECT_GT(checked, 0);
}

// Every field bit for bit the same whatever the team size: coinciding sources,
// dipole partners on a neighbour's point, a free top and absorbing sides.
TEST_P(AcousticOrder, IdenticalBitsForAnyThreadCount)
{
    const int order = GetParam();
    auto make = [&]() {
        EngineGrid g(50, 45, order, EDGE_FREE, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 10);
        g.randomMedium(11, 1500.0f, 2500.0f);
        auto sig = EngineGrid::ricker(100, g.mod.dt, 60.0f, 0.005f);
        // sources 0 and 1 coincide; source 2's dipole partner is source 3's point
        g.sources(1, 3, {20, 20, 30, 29, 0}, {10, 10, 25, 25, 0}, sig);
        return g;
    };
    EngineGrid ref = make();
    ref.run(24, 1);
    for (int threads : {2, 7, 15}) {
        EngineGrid g = make();
        g.run(24, threads);
        EXPECT_TRUE(sameBits(g.p, ref.p)) << threads << " threads, order " << order;
        EXPECT_TRUE(sameBits(g.vx, ref.vx)) << threads << " threads, order " << order;
        EXPECT_TRUE(sameBits(g.vz, ref.vz)) << threads << " threads, order " << order;
    }
    double e = 0;
    for (float v : ref.p) e += (double)v * v;
    EXPECT_GT(e, 0.0);  // the sources did inject
}

INSTANTIATE_TEST_SUITE_P(Orders, AcousticOrder, ::testing::Values(2, 4, 6));

// A vertical force acts between the velocity and the pressure update, so the
// pressure of the same step already feels it; a pressure source comes after the
// pressure update and leaves the velocities alone in its first step.
TEST(AcousticStages, ForceSourcesPrecedeThePressureUpdatePressureSourcesFollowIt)
{
    struct Case {
        int type;
        bool pressureAround, velocityAny;
    } cases[] = {{7, true, true}, {6, true, true}, {1, false, false}};
    for (const Case &cs : cases) {
        for (int order : {2, 4, 6}) {
            EngineGrid g(30, 30, order, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 0);
            g.homogeneous(2000.0f, 1000.0f);
            g.sources(cs.type, 1, {15}, {15}, {1.0f, 1.0f, 1.0f});
            g.run(1, 3);
            const int x = g.offX() + 15, z = g.offZ() + 15;
            double aroundP = 0, anyV = 0;
            for (int dx = -2; dx <= 2; dx++)
                for (int dz = -2; dz <= 2; dz++)
                    if (dx || dz) aroundP += std::fabs(g.p[g.at(x + dx, z + dz)]);
            for (size_t k = 0; k < g.size(); k++) anyV += std::fabs(g.vx[k]) + std::fabs(g.vz[k]);
            EXPECT_EQ(aroundP > 0, cs.pressureAround) << "type " << cs.type << " order " << order;
            EXPECT_EQ(anyV > 0, cs.velocityAny) << "type " << cs.type << " order " << order;
            if (cs.type == 1) {
                EXPECT_NE(g.p[g.at(x, z)], 0.0f);
            }
        }
    }
}

}  // namespace
