// Receiver sampling: the node and exact modes agree on a node, receivers at the
// border of the grid stay in bounds, and no receivers touch nothing.
#include <gtest/gtest.h>

#include "engine_grid.h"
#include "output.h"

namespace {

struct Receivers {
    ReceiverArray rec{};
    std::vector<int> gx, gz;
    std::vector<float> px, pz;
    std::vector<float> bufVx, bufVz, bufP;
    Receivers(const EngineGrid &g, std::vector<int> xs, std::vector<int> zs, int ntsam)
    {
        gx = xs; gz = zs;
        for (size_t i = 0; i < xs.size(); i++) { px.push_back(xs[i] * g.mod.dx); pz.push_back(zs[i] * g.mod.dz); }
        rec.receiverCount = (int)xs.size();
        rec.rec_ntsam = ntsam;
        rec.gridX = gx.data(); rec.gridZ = gz.data();
        rec.posX = px.data(); rec.posZ = pz.data();
        rec.rec_type_vx = rec.rec_type_vz = rec.rec_type_p = 1;
        rec.timeDecimation = 1;
        rec.rho = 1000.0f;
        bufVx.assign(xs.size() * ntsam, -99.0f);
        bufVz = bufVx; bufP = bufVx;
    }
    void sample(EngineGrid &g, int isam)
    {
        getRecTimes(g.mod, rec, g.bnd, 0, isam, g.vx.data(), g.vz.data(), g.p.data(), nullptr, nullptr,
                    g.modP.data(), g.buoyVx.data(), g.buoyVz.data(), bufVx.data(), bufVz.data(), nullptr,
                    nullptr, nullptr, bufP.data(), nullptr, nullptr, nullptr, nullptr, 0);
    }
};

void randomFields(EngineGrid &g)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (size_t k = 0; k < g.size(); k++) { g.p[k] = u(gen); g.vx[k] = u(gen); g.vz[k] = u(gen); }
}

// A receiver exactly on a node: the bilinear mode reduces to the node values
// p(X, Z), vx(X+1, Z), vz(X, Z+1).
TEST(GetRecTimes, ExactModeOnANodeEqualsNodeMode)
{
    EngineGrid g(30, 30, 4, EDGE_FREE, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 6);
    g.homogeneous(2000.0f, 1000.0f);
    randomFields(g);
    Receivers node(g, {3, 17, 29}, {0, 11, 29}, 4), exact(g, {3, 17, 29}, {0, 11, 29}, 4);
    exact.rec.rec_int_p = 3;
    node.sample(g, 2);
    exact.sample(g, 2);
    for (int i = 0; i < 3; i++) {
        const size_t k = (size_t)i * 4 + 2;
        const int X = g.offX() + node.gx[i], Z = g.offZ() + node.gz[i];
        EXPECT_EQ(node.bufP[k], g.p[g.at(X, Z)]);
        EXPECT_EQ(node.bufVx[k], g.vx[g.at(X + 1, Z)]);
        EXPECT_EQ(node.bufVz[k], g.vz[g.at(X, Z + 1)]);
        EXPECT_EQ(exact.bufP[k], node.bufP[k]) << i;
        EXPECT_EQ(exact.bufVx[k], node.bufVx[k]) << i;
        EXPECT_EQ(exact.bufVz[k], node.bufVz[k]) << i;
        EXPECT_EQ(node.bufP[(size_t)i * 4 + 1], -99.0f);  // other samples untouched
    }
}

// Halfway between two nodes the exact mode is the mean of both.
TEST(GetRecTimes, ExactModeInterpolatesBetweenNodes)
{
    EngineGrid g(20, 20, 4, EDGE_FREE, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 4);
    randomFields(g);
    Receivers r(g, {7}, {9}, 1);
    r.rec.rec_int_p = 3;
    r.px[0] = 7.5f * g.mod.dx;
    r.sample(g, 0);
    const int X = g.offX() + 7, Z = g.offZ() + 9;
    EXPECT_NEAR(r.bufP[0], 0.5 * (g.p[g.at(X, Z)] + g.p[g.at(X + 1, Z)]), 1e-6);
}

// The re-timing stencils reach two points around the receiver; at the border of
// a second-order grid that is outside the arrays, and must read nothing there. A point
// outside the grid counts as zero: a receiver at the border records what it records
// in the same fields surrounded by three more cells of zeros, where every stencil
// point exists.
TEST(GetRecTimes, ReceiversAtTheGridBorderStayInBounds)
{
    EngineGrid g(10, 10, 2, EDGE_FREE, EDGE_FREE, EDGE_FREE, EDGE_FREE, 0);
    g.homogeneous(2000.0f, 1000.0f);
    randomFields(g);
    const int pad = 3;
    EngineGrid w(10, 10, 2, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, pad);
    ASSERT_EQ(w.offX() - g.offX(), pad);
    ASSERT_EQ(w.offZ() - g.offZ(), pad);
    for (auto *a : {&w.p, &w.vx, &w.vz, &w.modP, &w.buoyVx, &w.buoyVz}) std::fill(a->begin(), a->end(), 0.0f);
    for (int x = 0; x < g.mod.paddedNx; x++)
        for (int z = 0; z < g.mod.paddedNz; z++) {
            const size_t from = g.at(x, z), to = w.at(x + pad, z + pad);
            w.p[to] = g.p[from];
            w.vx[to] = g.vx[from];
            w.vz[to] = g.vz[from];
            w.modP[to] = g.modP[from];
            w.buoyVx[to] = g.buoyVx[from];
            w.buoyVz[to] = g.buoyVz[from];
        }
    for (int mode : {0, 1, 2, 3}) {
        Receivers r(g, {0, 9, 0}, {0, 9, 9}, 1), wide(w, {0, 9, 0}, {0, 9, 9}, 1);
        for (Receivers *q : {&r, &wide}) {
            q->rec.rec_int_p = mode;
            q->rec.rec_int_vx = q->rec.rec_int_vz = mode == 3 ? 0 : mode;
        }
        r.sample(g, 0);
        wide.sample(w, 0);
        for (int i = 0; i < 3; i++) {
            EXPECT_NE(r.bufP[i], -99.0f) << "mode " << mode << " receiver " << i;
            EXPECT_EQ(r.bufP[i], wide.bufP[i]) << "mode " << mode << " receiver " << i;
            EXPECT_EQ(r.bufVx[i], wide.bufVx[i]) << "mode " << mode << " receiver " << i;
            EXPECT_EQ(r.bufVz[i], wide.bufVz[i]) << "mode " << mode << " receiver " << i;
        }
    }
}

// No receivers: nothing is read or written, absent buffers included.
TEST(GetRecTimes, NoReceiversTouchNothing)
{
    EngineGrid g(10, 10, 4, EDGE_FREE, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 2);
    ReceiverArray rec{};
    rec.rec_type_p = rec.rec_type_ud = 1;
    rec.rec_ntsam = 5;
    EXPECT_EQ(getRecTimes(g.mod, rec, g.bnd, 0, 0, g.vx.data(), g.vz.data(), g.p.data(), nullptr, nullptr,
                          g.modP.data(), g.buoyVx.data(), g.buoyVz.data(), nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
              0);
    EXPECT_EQ(writeRec(rec, g.mod, g.bnd, g.wav, 0, 0, 5, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, 0),
              0);
}

}  // namespace
