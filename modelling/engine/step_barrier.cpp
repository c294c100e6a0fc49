// Counter barrier with a generation word: each arriving thread reads the
// generation, counts itself in, and the last one in resets the count and moves the
// generation on. The others spin on the generation for a bounded time, then sleep
// on it in the kernel (futex); a count of sleepers lets the last arriver skip the
// wake-up system call when everybody is still spinning.
//
// The crew size changes only when a barrier closes: the master thread asks for it
// before it arrives, the last arriver applies it before it moves the generation,
// so every lane of one barrier counts the same lanes and every lane after it sees
// the new size. Parked threads sleep on a word of their own, which moves when the
// crew grows or the loop ends.
#include "step_barrier.h"

#include "common.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <omp.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Spin budget before sleeping. A stage of a 1000^2 step on 8 cores takes some
// tens of microseconds; the slowest thread of a stage arrives within that, so a
// quiet machine never sleeps, while a thread whose partner has lost its core
// hands its own core back after this long.
constexpr std::chrono::nanoseconds kSpinBudget(100000);

struct alignas(64) BarrierState {
    std::atomic<unsigned> arrived{0};
    char pad0[64 - sizeof(std::atomic<unsigned>)];
    std::atomic<unsigned> generation{0};
    std::atomic<int> sleepers{0};
    std::atomic<int> lanes{0};    // crew size inside crewSteps, 0 outside
    std::atomic<int> pending{0};  // crew size asked for at the next barrier, 0: none
    std::atomic<int> resume{0};   // the step that threads joining the crew start at
    char pad1[64 - 3 * sizeof(std::atomic<int>)];
    std::atomic<unsigned> crewWord{0};  // futex word of the parked threads
    std::atomic<int> ended{0};          // the steps of this crewSteps are done
    std::atomic<int> starting{0};       // the next barrier starts a crewSteps
    std::atomic<int> stopping{0};       // the next barrier ends one
};

BarrierState state;

// How many lanes the crew can use, master thread only: the cores of the machine
// less the threads of other processes that want one. Every stage of a step waits
// for its slowest lane, so a crew larger than that runs at the pace of its lanes
// that share a core, many times slower than a crew that fits; a crew that fits
// loses only the share of the cores it leaves unused. The count of runnable tasks
// that the kernel publishes in /proc/loadavg is read once per window, this crew's
// own running threads are taken off it, and the crew follows the median of the last
// three readings, so that a process that runs for a moment does not move it. It
// outlives a crewSteps call, so the next shot starts from what the last one found.
struct Governor {
    int team = 0;             // the team size it is set up for
    int lanes = 0;            // the crew size it keeps
    bool readable = false;    // whether the machine's load can be read
    FreeCoreReadings free;    // the cores left free
    std::chrono::steady_clock::time_point mark;
    double elapsed = 0.0;     // seconds of steps in the open window
};

Governor governor;

// A window holds a few scheduler slices of other processes, and its reading costs a
// few microseconds, a thousandth of the window.
constexpr double kWindowSeconds = 0.005;
constexpr int kDecisionSteps = 4;

static_assert(sizeof(std::atomic<unsigned>) == sizeof(unsigned), "futex needs a plain 32-bit word");

void futexWait(std::atomic<unsigned> *word, unsigned expected)
{
    // Returns on a wake-up, on a changed word (EAGAIN) or on a signal; the caller
    // checks the word again in every case.
    syscall(SYS_futex, reinterpret_cast<unsigned *>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWakeAll(std::atomic<unsigned> *word)
{
    syscall(SYS_futex, reinterpret_cast<unsigned *>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

// Ends a barrier on the last arriver: the crew size asked for takes effect, the
// waiters are released, and threads that join the crew are woken after the
// generation has moved, so that their first barrier is the next one.
void closeBarrier(unsigned gen)
{
    state.arrived.store(0, std::memory_order_relaxed);
    const int want = state.pending.load(std::memory_order_relaxed);
    bool wakeParked = false;
    if (state.starting.load(std::memory_order_relaxed)) {
        // every thread of the team is here, so none is still parked in the last call
        state.starting.store(0, std::memory_order_relaxed);
        state.ended.store(0, std::memory_order_relaxed);
    }
    if (state.stopping.load(std::memory_order_relaxed)) {
        state.stopping.store(0, std::memory_order_relaxed);
        state.lanes.store(0, std::memory_order_relaxed);
        state.ended.store(1, std::memory_order_relaxed);
        wakeParked = true;  // the steps are over
    } else if (want > 0) {
        wakeParked = want > state.lanes.load(std::memory_order_relaxed);
        state.pending.store(0, std::memory_order_relaxed);
        // release: a late reader that sees this size also sees the step it starts at
        state.lanes.store(want, std::memory_order_release);
    }
    // seq_cst with the sleepers' count: either a sleeper is seen here, or its
    // futex call sees the new generation and does not sleep.
    state.generation.store(gen + 1, std::memory_order_seq_cst);
    if (state.sleepers.load(std::memory_order_seq_cst) > 0) futexWakeAll(&state.generation);
    if (wakeParked) {
        state.crewWord.fetch_add(1, std::memory_order_seq_cst);
        futexWakeAll(&state.crewWord);
    }
}

// Waits parked until this thread is a lane again (the step to start at) or the
// steps are over (-1).
int park(int me)
{
    for (;;) {
        const unsigned w = state.crewWord.load(std::memory_order_acquire);
        if (state.ended.load(std::memory_order_acquire)) return -1;
        if (me < state.lanes.load(std::memory_order_acquire)) return state.resume.load(std::memory_order_relaxed);
        futexWait(&state.crewWord, w);
    }
}

// Whether this thread is a lane of the step `it` that the last decision point
// (or the start) began. A thread that was left out there but reads the crew late
// may find the crew grown by a later decision, the one whose step `resume` names:
// a lane of `it` cannot find `resume` moved on, because no later decision is made
// before it has done its share of step `it`.
bool inCrewAt(int me, int it)
{
    const int lanes = state.lanes.load(std::memory_order_acquire);
    return me < lanes && state.resume.load(std::memory_order_relaxed) == it;
}

double secondsSince(std::chrono::steady_clock::time_point &mark)
{
    const auto now = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(now - mark).count();
    mark = now;
    return s;
}

// The crew size from the cores left free, at a decision point; 0 while no new
// reading decides one.
int loadDecision(int lanes, int team)
{
    Governor &g = governor;
    g.elapsed += secondsSince(g.mark);
    if (!g.readable || g.elapsed < kWindowSeconds) return 0;
    g.elapsed = 0.0;
    // This crew's lanes that are not asleep at the barrier are in the count; the
    // parked threads sleep.
    const int want = g.free.read(std::max(1, lanes - state.sleepers.load(std::memory_order_relaxed)), team);
    if (want <= 0) return 0;
    g.lanes = want;
    return want;
}

}  // namespace

int crewIndex()
{
    return omp_get_thread_num();
}

int crewSize()
{
    const int lanes = state.lanes.load(std::memory_order_relaxed);
    return lanes > 0 ? lanes : omp_get_num_threads();
}

void crewBlock(int a, int b, int &lo, int &hi)
{
    const long n = b > a ? long(b) - a : 0;
    const long t = crewIndex(), nt = crewSize();
    lo = a + int(n * t / nt);
    hi = a + int(n * (t + 1) / nt);
}

void stepBarrier()
{
    const unsigned n = (unsigned)crewSize();
    if (n <= 1) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        // a crew of one may be asked to grow here
        if (state.pending.load(std::memory_order_relaxed) > 0 || state.stopping.load(std::memory_order_relaxed))
            closeBarrier(state.generation.load(std::memory_order_relaxed));
        return;
    }
    // Read before counting in: the generation cannot move until this thread is in.
    const unsigned gen = state.generation.load(std::memory_order_acquire);
    if (state.arrived.fetch_add(1, std::memory_order_acq_rel) == n - 1) {
        closeBarrier(gen);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < 64; i++) {
            if (state.generation.load(std::memory_order_acquire) != gen) return;
            cpuRelax();
        }
        if (std::chrono::steady_clock::now() - start > kSpinBudget) break;
    }
    state.sleepers.fetch_add(1, std::memory_order_seq_cst);
    while (state.generation.load(std::memory_order_seq_cst) == gen) futexWait(&state.generation, gen);
    state.sleepers.fetch_sub(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
}

void crewSteps(int first, int end, int dir, const std::function<bool(int)> &step, CrewDecision decide, void *arg)
{
    const int team = omp_in_parallel() ? omp_get_num_threads() : 1;
    if (team <= 1) {
        for (int it = first; it < end; it += dir)
            if (!step(it)) break;
        return;
    }
    const int me = omp_get_thread_num();
#pragma omp master
    {
        Governor &g = governor;
        if (g.team != team) {
            g = Governor{};
            g.team = g.lanes = team;
            g.readable = coresLeftFree(1) > 0;
        }
        // the open window goes on, without the time between two calls
        g.mark = std::chrono::steady_clock::now();
        state.pending.store(decide ? team : g.lanes, std::memory_order_relaxed);
        state.resume.store(first, std::memory_order_relaxed);
        state.starting.store(1, std::memory_order_relaxed);
    }
    // the whole team (no crew yet); its close sets the crew up
    stepBarrier();
    int it = first;
    bool parked = !inCrewAt(me, first);
    for (;;) {
        // a thread that joins starts right at the step of the decision that took it in
        bool joined = false;
        if (parked) {
            it = park(me);
            if (it < 0) break;
            parked = false;
            joined = true;
        }
        if (!(it < end)) break;
        if (!joined && it != first && (it - first) % kDecisionSteps == 0) {
            if (me == 0) {
                const int lanes = state.lanes.load(std::memory_order_relaxed);
                int want = decide ? decide(arg, it, lanes, team) : loadDecision(lanes, team);
                want = std::min(want, team);
                state.resume.store(it, std::memory_order_relaxed);
                state.pending.store(want > 0 && want != lanes ? want : 0, std::memory_order_relaxed);
            }
            stepBarrier();
            if (!inCrewAt(me, it)) {
                parked = true;
                continue;
            }
        }
        if (!step(it)) break;
        it += dir;
    }
    if (!parked) {
        // every lane is past its last step before the parked threads are let go
#pragma omp master
        {
            if (!decide) governor.elapsed += secondsSince(governor.mark);
            state.stopping.store(1, std::memory_order_relaxed);
        }
        stepBarrier();
    }
}
