// Counter barrier with a generation word: each arriving thread reads the
// generation, counts itself in, and the last one in resets the count and moves the
// generation on. The others spin on the generation for a bounded time, then sleep
// on it in the kernel (futex); a count of sleepers lets the last arriver skip the
// wake-up system call when everybody is still spinning.
#include "step_barrier.h"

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
};

BarrierState state;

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

}  // namespace

void stepBarrier()
{
    const unsigned n = (unsigned)omp_get_num_threads();
    if (n <= 1) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return;
    }
    // Read before counting in: the generation cannot move until this thread is in.
    const unsigned gen = state.generation.load(std::memory_order_acquire);
    if (state.arrived.fetch_add(1, std::memory_order_acq_rel) == n - 1) {
        state.arrived.store(0, std::memory_order_relaxed);
        // seq_cst with the sleepers' count: either a sleeper is seen here, or its
        // futex call sees the new generation and does not sleep.
        state.generation.store(gen + 1, std::memory_order_seq_cst);
        if (state.sleepers.load(std::memory_order_seq_cst) > 0) futexWakeAll(&state.generation);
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
