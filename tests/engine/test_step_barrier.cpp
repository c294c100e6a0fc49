// The team barrier of the time step: nobody passes before everybody has arrived,
// everything written before it is seen after it, and it works whether the waiters
// are still spinning or have gone to sleep.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "step_barrier.h"

namespace {

// Each round every thread writes its own slot with plain stores, passes the
// barrier, and checks every other thread's slot of the round: a missing
// release/acquire or an early release shows as a stale value. The second
// barrier keeps the next round's stores out of this round's reads. With
// `sleeper` set, one thread per round (a different one each time) arrives well
// after the others have stopped spinning, so they wait asleep and must be woken.
int staleReads(int threads, int rounds, bool sleeper)
{
    std::vector<long> slot((size_t)threads * 16, -1);  // one cache line apart
    std::atomic<int> stale{0}, arrived{0}, early{0};
#pragma omp parallel num_threads(threads)
    {
        const int me = omp_get_thread_num(), n = omp_get_num_threads();
        for (int r = 0; r < rounds; r++) {
            if (sleeper && r % n == me) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            slot[(size_t)me * 16] = (long)r * n + me;
            arrived.fetch_add(1, std::memory_order_relaxed);
            stepBarrier();
            if (arrived.load(std::memory_order_relaxed) < (r + 1) * n) early++;
            for (int u = 0; u < n; u++)
                if (slot[(size_t)u * 16] != (long)r * n + u) stale++;
            stepBarrier();
        }
    }
    return stale.load() + early.load();
}

TEST(StepBarrier, EveryThreadSeesEveryStoreOfItsRound)
{
    const int cores = (int)std::thread::hardware_concurrency();
    // 1: no team; 2 and 4: spinning waits; twice the cores: threads that lose their
    // core mid-round, so waits end both spinning and asleep.
    struct Case { int threads, rounds; bool sleeper; } cases[] = {
        {1, 100, false}, {2, 20000, false}, {4, 20000, false}, {2 * (cores > 0 ? cores : 2), 500, false},
        {3, 60, true}, {4, 60, true},
    };
    for (const Case &c : cases) {
        omp_set_dynamic(0);
        EXPECT_EQ(staleReads(c.threads, c.rounds, c.sleeper), 0)
            << c.threads << " threads, " << c.rounds << " rounds" << (c.sleeper ? ", a late thread each round" : "");
    }
}


// A scripted crew size: the sizes of `plan` in turn, one per decision point.
struct Script {
    std::vector<int> plan;
    size_t next = 0;
    std::vector<int> decidedAt;
    static int decide(void *arg, int step, int lanes, int team)
    {
        Script *s = static_cast<Script *>(arg);
        (void)lanes;
        s->decidedAt.push_back(step);
        const int want = s->plan[s->next++ % s->plan.size()];
        return want <= team ? want : team;
    }
};

// Every step runs once, in order, on exactly the lanes the crew has at that step,
// and each lane's block of a counter row is counted once per step, whether the
// crew grows, shrinks or stays; a step that answers false ends the loop.
TEST(StepCrew, EveryStepIsDoneOnceByTheCrewOfItsTime)
{
    const int team = 6, steps = 61, width = 1000;
    struct Case {
        std::vector<int> plan;
        int stopAfter;  // the step that answers false, or -1
    } cases[] = {
        {{6}, -1}, {{1, 6, 2, 5, 3, 4}, -1}, {{2, 1, 6, 6, 3}, 29}, {{1}, 0}, {{7, 3}, -1},
    };
    for (const Case &c : cases) {
        Script script{c.plan, 0, {}};
        std::vector<int> count(width, 0), lanesSeen(steps, 0), stepRuns(steps, 0);
        std::atomic<int> bad{0};
        omp_set_dynamic(0);
#pragma omp parallel num_threads(team)
        crewSteps(0, steps, 1, [&](int it) {
            const int me = crewIndex(), n = crewSize();
            if (me >= n || omp_get_num_threads() != team) bad++;
            if (me == 0) {
                lanesSeen[it] = n;
                stepRuns[it]++;
            }
            int lo, hi;
            crewBlock(0, width, lo, hi);
            for (int i = lo; i < hi; i++) count[i]++;
            stepBarrier();
            return it != c.stopAfter;
        }, &Script::decide, &script);
        const int done = c.stopAfter >= 0 ? c.stopAfter + 1 : steps;
        EXPECT_EQ(bad.load(), 0);
        for (int i = 0; i < width; i++) ASSERT_EQ(count[i], done) << "element " << i;
        for (int it = 0; it < steps; it++) EXPECT_EQ(stepRuns[it], it < done ? 1 : 0) << "step " << it;
        // the crew changes at the decision points, every fourth step from step 4
        int expect = team;
        size_t k = 0;
        for (int it = 0; it < done; it++) {
            if (it > 0 && it % 4 == 0) {
                ASSERT_LT(k, script.decidedAt.size());
                EXPECT_EQ(script.decidedAt[k], it);
                expect = std::min(c.plan[k % c.plan.size()], team);
                k++;
            }
            EXPECT_EQ(lanesSeen[it], expect) << "step " << it;
        }
        EXPECT_EQ(crewSize(), 1) << "outside a parallel region after the loop";
    }
}

}  // namespace
