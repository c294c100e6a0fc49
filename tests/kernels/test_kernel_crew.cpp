// Every kernel gives the same bits when the crew of the step loop changes size from
// one stretch of steps to the next as when one thread does every step: the edge
// conditions, the PML arrays made at step 0 and the per-lane blocks all follow the
// crew of their step.
#include <gtest/gtest.h>

#include <random>

#include "kernel_grid.h"
#include "step_barrier.h"

namespace {

int plannedCrew(void *arg, int step, int lanes, int team)
{
    (void)step;
    (void)lanes;
    static const int plan[] = {1, 5, 3, 6, 2, 4};
    int &next = *static_cast<int *>(arg);
    return std::min(plan[next++ % 6], team);
}

TEST(KernelCrew, ChangingCrewGivesTheBitsOfOneThread)
{
    struct Case {
        Scheme s;
        int edge, ntaper;
    } cases[] = {
        {kAcoustic4, EDGE_FREE, 0},      {kAcoustic4, EDGE_TAPER, 8},     {kAcoustic4, EDGE_PML, 8},
        {kElastic4, EDGE_FREE, 0},       {kElastic6, EDGE_TAPER, 8},      {kViscoElastic4, EDGE_FREE, 0},
        {kViscoAcoustic4, EDGE_PML, 8},  {kSH4, EDGE_TAPER, 8},           {kQr, EDGE_TAPER, 8},
    };
    for (const Case &c : cases) {
        auto make = [&]() {
            KernelGrid g(40, 47, c.s == kElastic6 ? 6 : 4, c.edge, c.ntaper);
            g.mod.ischeme = c.s == kQr ? -1 : c.s == kViscoAcoustic4 ? 2 : c.s == kViscoElastic4 ? 4
                          : c.s == kElastic4 || c.s == kElastic6 ? 3 : 1;
            g.mod.sh = c.s == kSH4;
            g.mod.qr = c.s == kQr ? 0.1f : 0.0f;
            g.homogeneous(2000.0f, 1100.0f, 1800.0f);
            g.relaxation(30.0f, 20.0f, 2 * 3.14159265f * 25.0f);
            std::mt19937 gen(5);
            std::uniform_real_distribution<float> u(-1.0f, 1.0f);
            for (auto *f : {&g.vx, &g.vz, &g.tzz, &g.txx, &g.txz})
                for (float &v : *f) v = u(gen);
            return g;
        };
        KernelGrid ref = make();
        ref.run(c.s, 0, 41, 1);
        KernelGrid g = make();
        int next = 0;
        omp_set_dynamic(0);
#pragma omp parallel num_threads(6)
        crewSteps(0, 41, 1, [&](int it) {
            g.stepInTeam(c.s, it);
            return true;
        }, &plannedCrew, &next);
        const std::string what = std::string(schemeName(c.s)) + ", edge " + std::to_string(c.edge);
        EXPECT_GE(next, 9) << what;
        EXPECT_TRUE(sameBits(g.vx, ref.vx)) << what;
        EXPECT_TRUE(sameBits(g.vz, ref.vz)) << what;
        EXPECT_TRUE(sameBits(g.tzz, ref.tzz)) << what;
        EXPECT_TRUE(sameBits(g.txx, ref.txx)) << what;
        EXPECT_TRUE(sameBits(g.txz, ref.txz)) << what;
        EXPECT_TRUE(sameBits(g.memTxx, ref.memTxx) && sameBits(g.memTzz, ref.memTzz) &&
                    sameBits(g.memTxz, ref.memTxz) && sameBits(g.memP, ref.memP)) << what;
    }
}

}  // namespace
