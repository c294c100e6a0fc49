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
