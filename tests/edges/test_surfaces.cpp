// Free surfaces and rigid walls of the acoustic scheme against image sources, the
// closed rigid box against energy conservation, the topography against a shifted
// flat model, and the walls' coverage next to absorbing zones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "edge_fixture.h"

using namespace edgetest;

namespace {

const float kDx = 5.0f, kDt = 0.001f, kCp = 2000.0f, kRo = 1000.0f, kF0 = 15.0f;

struct Pt {
    int i, j;
};

// Pressure traces of a model with a point pressure source (and optional mirror
// sources), recorded at model points.
std::vector<std::vector<float>> run(int nx, int nz, int order, Edges e, int ntaper,
                                    const std::vector<std::pair<Pt, float>> &sources,
                                    const std::vector<Pt> &recs, int nt, int threads = 2)
{
    Model M = makeModel(nx, nz, order, 1, e, ntaper, kDx, kDt, nt, kCp);
    Fields F;
    F.init(M);
    fillMedium(M, F, homogeneous(kCp, kRo));
    std::vector<Source> srcs;
    for (const auto &s : sources) {
        Source q;
        q.field = 0;
        q.ix = M.px(s.first.i);
        q.iz = M.pz(s.first.j);
        const float w = s.second;
        q.amp = [w](int it) { return w * ricker(it * kDt, kF0); };
        srcs.push_back(q);
    }
    std::vector<std::vector<float>> out(recs.size());
    runShot(M, F, srcs, nt, threads, [&](int) {
        for (size_t r = 0; r < recs.size(); r++) out[r].push_back(F.p[M.idx(M.px(recs[r].i), M.pz(recs[r].j))]);
    });
    EXPECT_TRUE(F.guardsIntact());
    return out;
}

double misfit(const std::vector<std::vector<float>> &a, const std::vector<std::vector<float>> &ref)
{
    double worst = 0;
    for (size_t r = 0; r < ref.size(); r++) {
        double peak = 0, d = 0;
        for (size_t t = 0; t < ref[r].size(); t++) {
            peak = std::max(peak, double(std::fabs(ref[r][t])));
            d = std::max(d, double(std::fabs(a[r][t] - ref[r][t])));
        }
        worst = std::max(worst, d / peak);
    }
    return worst;
}

struct ImageCase {
    const char *edge;
    int type, order;
};

}  // namespace

// A source 20 points from a free or rigid edge, every other edge tapered (so the
// rigid walls on the right and bottom must not move with the tapered left and top
// zones), against the same source in a model extended past that edge with a
// mirror source: opposite sign for a free surface, same sign for a rigid wall. The
// mirror line is the outermost pressure line of the model.
TEST(ImageSource, FreeReflectsWithMinusOneRigidWithPlusOne)
{
    const int N = 181, far = 90, d = 20, ext = 100, nt = 300, nt_ = 20;
    for (const char *edge : {"top", "right", "bottom", "left"})
        for (int order : {2, 4, 6}) {
            const std::string e = edge;
            // Model points by distance u along the edge and w from it.
            auto at = [&](int u, int w, bool extended) -> Pt {
                if (e == "top") return {u, (extended ? ext : 0) + w};
                if (e == "left") return {(extended ? ext : 0) + w, u};
                if (e == "bottom") return {u, N - 1 - w};
                return {N - 1 - w, u};
            };
            std::vector<Pt> recs, recsR;
            for (Pt q : {Pt{far, 5}, Pt{far + 30, 10}, Pt{far - 40, 20}, Pt{far + 50, 2}}) {
                recs.push_back(at(q.i, q.j, false));
                recsR.push_back(at(q.i, q.j, true));
            }
            const bool alongX = e == "top" || e == "bottom";
            const Edges open{TAPER, TAPER, TAPER, TAPER};
            const int nxR = alongX ? N : N + ext, nzR = alongX ? N + ext : N;
            const auto direct = run(nxR, nzR, order, open, nt_, {{at(far, d, true), 1.0f}}, recsR, nt);
            const auto mirror = run(nxR, nzR, order, open, nt_, {{at(far, -d, true), 1.0f}}, recsR, nt);
            for (int type : {FREE, RIGID}) {
                Edges bounded = open;
                (e == "top" ? bounded.top : e == "left" ? bounded.left : e == "bottom" ? bounded.bottom
                                                                                        : bounded.right) = type;
                const auto a = run(N, N, order, bounded, nt_, {{at(far, d, false), 1.0f}}, recs, nt);
                const float sign = type == FREE ? -1.0f : 1.0f;
                auto image = [&](float sg) {
                    auto t = direct;
                    for (size_t r = 0; r < t.size(); r++)
                        for (size_t i = 0; i < t[r].size(); i++) t[r][i] += sg * mirror[r][i];
                    return t;
                };
                const double m = misfit(a, image(sign)), w = misfit(a, image(-sign));
                std::printf("%-6s %s order %d: misfit %.4f, with the mirror sign flipped %.4f\n", edge,
                            type == FREE ? "free " : "rigid", order, m, w);
                // Order 2 meets its image exactly; at orders 4 and 6 the pressure
                // ghost cells beyond the line stay zero instead of mirroring.
                const double tol = order == 2 ? 1e-4 : type == RIGID ? 0.02 : 0.06;
                EXPECT_LT(m, tol) << edge << (type == FREE ? " free" : " rigid") << " order " << order;
                EXPECT_GT(w, 1.0) << edge << " type " << type << " order " << order;
            }
        }
}

// A closed box of rigid walls keeps the discrete energy of the leapfrog scheme,
// sum of p^n^2/K over the pressure points (half weight on the wall lines, where
// the mirrored field is cut in two) plus v^(n-1/2).v^(n+1/2)/B over the velocity
// points inside the walls. Order 2 conserves it to rounding; orders 4 and 6 leave
// the pressure ghost cells beyond the walls at zero, so theirs stays within a
// small band instead of being exact, but neither grows nor decays.
TEST(RigidBox, KeepsDiscreteEnergy)
{
    for (int order : {2, 4, 6}) {
        const int nx = 61, nz = 47, nt = 3000, srcSteps = 120;
        Model M = makeModel(nx, nz, order, 1, {RIGID, RIGID, RIGID, RIGID}, 0, kDx, kDt, nt, kCp);
        const ModelGrid &m = M.mod;
        Fields F;
        F.init(M);
        // A layered medium, so the walls meet different impedances.
        Medium md{[](int, int j) { return j < 20 ? 1500.0f : 2500.0f; }, [](int, int) { return 0.0f; },
                  [](int i, int) { return i < 30 ? 1000.0f : 1800.0f; }};
        fillMedium(M, F, md);
        Source s;
        s.field = 0;
        s.ix = M.px(17);
        s.iz = M.pz(9);
        s.amp = [](int it) { return it < srcSteps ? ricker(it * kDt, 25.0f) : 0.0f; };
        const size_t n = F.p.n;
        std::vector<float> pPrev(n, 0.0f), vxPrev(n, 0.0f), vzPrev(n, 0.0f);
        auto wx = [&](int ix) { return (ix == m.ioPx || ix == m.iePx - 1) ? 0.5 : 1.0; };
        auto wz = [&](int iz) { return (iz == m.ioPz || iz == m.iePz - 1) ? 0.5 : 1.0; };
        double e0 = 0, lo = 1e300, hi = -1e300;
        runShot(M, F, {s}, nt, 3, [&](int it) {
            if (it > srcSteps + 10) {
                double e = 0;
                for (int ix = m.ioPx; ix < m.iePx; ix++)
                    for (int iz = m.ioPz; iz < m.iePz; iz++) {
                        const int k = M.idx(ix, iz);
                        e += wx(ix) * wz(iz) * double(pPrev[k]) * pPrev[k] / F.mp[k];
                    }
                for (int ix = m.ioXx; ix < m.ieXx - 1; ix++)
                    for (int iz = m.ioXz; iz < m.ieXz; iz++) {
                        const int k = M.idx(ix, iz);
                        e += wz(iz) * double(vxPrev[k]) * F.vx[k] / F.bx[k];
                    }
                for (int ix = m.ioZx; ix < m.ieZx; ix++)
                    for (int iz = m.ioZz; iz < m.ieZz - 1; iz++) {
                        const int k = M.idx(ix, iz);
                        e += wx(ix) * double(vzPrev[k]) * F.vz[k] / F.bz[k];
                    }
                if (e0 == 0) e0 = e;
                lo = std::min(lo, e / e0);
                hi = std::max(hi, e / e0);
            }
            std::memcpy(pPrev.data(), F.p.p(), n * 4);
            std::memcpy(vxPrev.data(), F.vx.p(), n * 4);
            std::memcpy(vzPrev.data(), F.vz.p(), n * 4);
        });
        std::printf("order %d: energy within [%.7f, %.7f] of its value after the source\n", order, lo, hi);
        EXPECT_TRUE(F.guardsIntact());
        const double band = order == 2 ? 1e-5 : 5e-3;
        EXPECT_GT(lo, 1 - band) << "order " << order;
        EXPECT_LT(hi, 1 + band) << "order " << order;
    }
}

// The free top follows the topography row column by column: a model whose top k
// rows are air (zero velocities) records, k rows lower, exactly what the flat
// model records, in the acoustic and in the elastic schemes.
TEST(Topography, AirLayerEqualsFlatModelShifted)
{
    struct Case {
        int ischeme, order, side, k;
    };
    const Case cases[] = {{1, 4, TAPER, 1}, {1, 4, PML, 3}, {1, 6, TAPER, 2}, {1, 2, TAPER, 3},
                          {3, 4, TAPER, 1}, {3, 4, TAPER, 4}, {3, 6, TAPER, 2}, {4, 4, TAPER, 2}};
    for (const Case &c : cases) {
        const int nx = 70, nz = 50, nt = 260, ntaper = 12;
        std::vector<std::vector<float>> out[2];
        for (int shifted = 0; shifted < 2; shifted++) {
            const int k = shifted ? c.k : 0;
            Model M = makeModel(nx, nz + k, c.order, c.ischeme, {FREE, c.side, c.side, c.side}, ntaper, kDx,
                                kDt, nt, kCp);
            Fields F;
            F.init(M);
            const bool el = c.ischeme > 2;
            fillMedium(M, F,
                       Medium{[k](int, int j) { return j < k ? 0.0f : 2000.0f; },
                              [k, el](int, int j) { return j < k || !el ? 0.0f : 1150.0f; },
                              [](int i, int) { return i < 40 ? 1000.0f : 1400.0f; }});
            fillSurface(M, F);
            Source s;
            s.field = el ? 3 : 0;
            s.ix = M.px(30);
            s.iz = M.pz(4 + k);
            s.amp = [](int it) { return ricker(it * kDt, 20.0f); };
            const std::vector<Pt> recs = {{10, 0}, {45, 1}, {60, 6}, {30, 20}};
            out[shifted].resize(3 * recs.size());
            runShot(M, F, {s}, nt, 3, [&](int) {
                for (size_t r = 0; r < recs.size(); r++) {
                    const int i = M.idx(M.px(recs[r].i), M.pz(recs[r].j + k));
                    out[shifted][3 * r].push_back(F.p[i]);
                    out[shifted][3 * r + 1].push_back(F.vx[i]);
                    out[shifted][3 * r + 2].push_back(F.vz[i]);
                }
            });
            EXPECT_TRUE(F.guardsIntact());
        }
        for (size_t r = 0; r < out[0].size(); r++)
            EXPECT_EQ(0, std::memcmp(out[0][r].data(), out[1][r].data(), out[0][r].size() * 4))
                << "scheme " << c.ischeme << " order " << c.order << " air rows " << c.k << " trace " << r;
        double peak = 0;
        for (float v : out[0][9]) peak = std::max(peak, double(std::fabs(v)));
        EXPECT_GT(peak, 0.0);
    }
}
