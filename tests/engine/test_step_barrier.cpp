// The team barrier of the time step: nobody passes before everybody has arrived,
// everything written before it is seen after it, and it works whether the waiters
// are still spinning or have gone to sleep.
#include <gtest/gtest.h>
#include <omp.h>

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

}  // namespace
