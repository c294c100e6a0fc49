// Thread-count independence of every edge mix, and memory safety of thin models
// and corners: every read and write of the edge routines stays inside the arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "edge_fixture.h"

using namespace edgetest;

namespace {

const char *name(int t) { return t == FREE ? "free" : t == PML ? "pml" : t == RIGID ? "rigid" : "taper"; }

std::string label(int ischeme, int order, const Edges &e, int nx, int nz, int n)
{
    char b[160];
    std::snprintf(b, sizeof b, "scheme %d order %d top %s bottom %s left %s right %s nx %d nz %d width %d", ischeme,
                  order, name(e.top), name(e.bottom), name(e.left), name(e.right), nx, nz, n);
    return b;
}

// Edge mixes: each type on every side, every pair of types in a corner.
std::vector<Edges> mixes()
{
    const int t[4] = {FREE, PML, RIGID, TAPER};
    std::vector<Edges> out;
    for (int a = 0; a < 4; a++) out.push_back({t[a], t[a], t[a], t[a]});
    for (int a = 0; a < 4; a++)
        for (int b = 0; b < 4; b++)
            if (a != b) out.push_back({t[a], t[(a + b) % 4], t[b], t[(b + 1) % 4]});
    return out;
}

// Every array of a run, flattened, for bitwise comparison.
std::vector<float> state(const Fields &F)
{
    std::vector<float> s;
    for (const Array *a : {&F.vx, &F.vz, &F.p}) s.insert(s.end(), a->p(), a->p() + a->n);
    if (F.elastic)
        for (const Array *a : {&F.txx, &F.txz}) s.insert(s.end(), a->p(), a->p() + a->n);
    return s;
}

bool finite(const std::vector<float> &s)
{
    for (float v : s)
        if (!std::isfinite(v)) return false;
    return true;
}

// Topography with flats, one-row and multi-row steps up and down, and a one-column
// spike, so the elastic step corners all occur.
Medium rugged(bool elastic)
{
    auto air = [](int i) {
        static const int rows[] = {0, 0, 1, 1, 3, 3, 3, 2, 0, 4, 4, 1, 1, 1, 5, 2, 2, 0};
        return rows[i % 18];
    };
    return Medium{[=](int i, int j) { return j < air(i) ? 0.0f : 1800.0f + 10.0f * (i % 7); },
                  [=](int i, int j) { return j < air(i) || !elastic ? 0.0f : 1000.0f; },
                  [](int, int j) { return 1000.0f + 20.0f * (j % 5); }};
}

std::vector<float> runKernels(int ischeme, int order, const Edges &e, int threads)
{
    const int nx = 30, nz = 24, n = 5, nt = 30;
    Model M = makeModel(nx, nz, order, ischeme, e, n, 5.0f, 0.0008f, nt, 1800.0f);
    Fields F;
    F.init(M);
    fillMedium(M, F, rugged(ischeme > 2));
    fillSurface(M, F);
    Source s;
    s.field = ischeme > 2 ? 3 : 0;
    s.ix = M.px(14);
    s.iz = M.pz(9);
    s.amp = [](int it) { return ricker(it * 0.0008f, 60.0f); };
    Source f = s;
    f.field = 2;
    f.ix = M.px(nx - 2);
    f.iz = M.pz(nz - 4);
    runShot(M, F, {s, f}, nt, threads, nullptr);
    EXPECT_TRUE(F.guardsIntact()) << label(ischeme, order, e, nx, nz, n);
    return state(F);
}

}  // namespace

// The kernels of the fixture share their loops statically; the edge routines deal
// their zones and lines out by thread count. The wavefields after 30 steps must
// not change by a bit between 1, 3 and 5 threads, for every edge mix of every
// scheme, with a rugged free top where the top is free.
TEST(Threads, EveryEdgeMixIdenticalForAnyThreadCount)
{
    const int schemes[][2] = {{1, 2}, {1, 4}, {1, 6}, {2, 4}, {3, 4}, {4, 4}};
    for (const auto &sc : schemes)
        for (const Edges &e : mixes()) {
            const auto one = runKernels(sc[0], sc[1], e, 1);
            ASSERT_TRUE(finite(one)) << label(sc[0], sc[1], e, 30, 24, 5);
            for (int threads : {3, 5}) {
                const auto many = runKernels(sc[0], sc[1], e, threads);
                ASSERT_EQ(one.size(), many.size());
                EXPECT_EQ(0, std::memcmp(one.data(), many.data(), one.size() * 4))
                    << label(sc[0], sc[1], e, 30, 24, 5) << " threads " << threads;
            }
        }
}

// The edge routines alone on fields of random values, for thin models (down to a
// single column or row), every order (including order 2 with the elastic free
// surfaces and fourth-order zones reaching past its one ghost layer), absorbing
// widths down to one cell and every edge mix: the guard zones around every array
// keep their pattern (no stray write) and every field stays finite (no read of the
// NaN guards), with one thread and with several, and the results agree.
TEST(Bounds, ThinModelsAndCornersStayInsideTheArrays)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int cases = 0;
    for (int ischeme : {1, 2, 3, 4})
        for (int order : {2, 4, 6})
            for (int nx : {1, 2, 5})
                for (int nz : {1, 3})
                    for (int n : {1, 2, 4})
                        for (const Edges &e : mixes()) {
                            std::vector<float> res[2];
                            for (int pass = 0; pass < 2; pass++) {
                                const int nt = 3;
                                Model M = makeModel(nx, nz, order, ischeme, e, n, 5.0f, 0.001f, nt, 1500.0f);
                                Fields F;
                                F.init(M);
                                std::mt19937 r2(cases);
                                for (Array *a : {&F.vx, &F.vz, &F.p, &F.bx, &F.bz, &F.mp})
                                    for (size_t i = 0; i < a->n; i++) (*a)[i] = u(r2);
                                if (F.elastic)
                                    for (Array *a : {&F.txx, &F.txz, &F.ml, &F.mu})
                                        for (size_t i = 0; i < a->n; i++) (*a)[i] = u(r2);
                                // A surface row per column anywhere in the column,
                                // the last rows included.
                                for (size_t c = 0; c < M.surface.size(); c++)
                                    M.surface[c] = int(r2() % unsigned(M.mod.paddedNz));
                                const ModelGrid &m = M.mod;
                                const int threads = pass ? 5 : 1;
                                for (int it = 0; it < nt; it++) {
#pragma omp parallel num_threads(threads)
                                    {
                                        boundariesP(m, M.bnd, F.vx.p(), F.vz.p(), F.p.p(), F.TXX(), F.TXZ(), F.bx.p(),
                                                    F.bz.p(), F.mp.p(), F.ML(), F.MU(), it, 0);
                                        boundariesV(m, M.bnd, F.vx.p(), F.vz.p(), F.p.p(), F.TXX(), F.TXZ(), F.bx.p(),
                                                    F.bz.p(), F.mp.p(), F.ML(), F.MU(), it, 0);
                                    }
                                }
                                const std::string what = label(ischeme, order, e, nx, nz, n);
                                ASSERT_TRUE(F.guardsIntact()) << what;
                                res[pass] = state(F);
                                ASSERT_TRUE(finite(res[pass])) << what;
                            }
                            ASSERT_EQ(0, std::memcmp(res[0].data(), res[1].data(), res[0].size() * 4))
                                << label(ischeme, order, e, nx, nz, n);
                            cases++;
                        }
    std::printf("%d edge configurations checked\n", cases);
}
