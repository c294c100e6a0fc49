// How the threads of a shot's team share and synchronise the time steps.
//
// The barrier. OpenMP's own barrier follows OMP_WAIT_POLICY, read once at
// start-up: spinning waits stall the whole team as soon as one thread loses its
// core to another process, sleeping waits pay a wake-up round trip at every stage
// of every step, which is several times the step on a small grid. stepBarrier
// spins for a bounded time, a few stages' worth of work, and only then sleeps, so
// a quiet machine sees spinning speed and a busy one gets its cores back after
// that short spin. Every lane calls it the same number of times in the same
// order, like `#pragma omp barrier`; it is a full acquire/release point for
// everything the lanes wrote before it. Outside a parallel region (or in a crew of
// one) it only orders memory.
//
// The crew. Every stage of a step waits for its slowest thread, so a team with
// more threads than the cores other processes leave free runs at the pace of its
// threads that share a core, many times slower than a smaller team would.
// crewSteps therefore lets only the first crewSize() threads of the team take part
// in the steps (the lanes) and parks the others; every few milliseconds it sets the
// crew to the cores that other processes leave free, as the kernel's count of
// runnable tasks shows them (never more than the team). Which lane does which
// column never changes a result, so the outputs are bitwise the same whatever the
// crew does. Inside crewSteps all work of a step is
// shared by lane (crewIndex, crewSize, crewBlock), never by omp_get_thread_num(),
// omp_get_num_threads() or `omp for`, which would wait for the parked threads;
// the master thread is always lane 0. Outside crewSteps every thread of the team
// is a lane. One team at a time may use any of this.
#ifndef TREMORA_ENGINE_STEP_BARRIER_H
#define TREMORA_ENGINE_STEP_BARRIER_H

#include <functional>

void stepBarrier();

// This thread's lane and the number of lanes; 0 and 1 outside a parallel region.
int crewIndex();
int crewSize();
// This lane's equal share [lo, hi) of the range [a, b).
void crewBlock(int a, int b, int &lo, int &hi);
inline int crewLo(int a, int b)
{
    int lo, hi;
    crewBlock(a, b, lo, hi);
    return lo;
}
inline int crewHi(int a, int b)
{
    int lo, hi;
    crewBlock(a, b, lo, hi);
    return hi;
}

// The crew size from the next step on (0: no change), asked every few steps by the
// master thread with the step about to start, the lanes now and the team size. For
// tests; crewSteps follows the machine's load when none is given.
using CrewDecision = int (*)(void *arg, int step, int lanes, int team);

// step(it) for it = first, first + dir, ... while it < end, by the lanes of the
// crew; every thread of the enclosing parallel region calls crewSteps. The loop
// stops after a step that returns false, which must be the answer of every lane.
// Returns when every step has been done, on every thread.
void crewSteps(int first, int end, int dir, const std::function<bool(int)> &step,
               CrewDecision decide = nullptr, void *arg = nullptr);

#endif
