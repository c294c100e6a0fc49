// Transform lengths: the smallest fast length not below n, a power of two unless a
// prime-factor length of the right kind is strictly closer.
#include "common.h"
#include "fft.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Beyond 2^30 the next power of two is not an int: no transform of that size exists here.
long long next_pow2(int n, const char *who)
{
    long long p = 1;
    while (p < n) p <<= 1;
    if (p > (1LL << 30)) {
        std::fprintf(stderr, "%s: no transform length for n=%d (largest is %d)\n", who, n, 1 << 30);
        outputReportUnfinished();
        std::exit(1);
    }
    return p;
}

int choose(int n, long long p, int m)
{
    if (p == n) return n;
    if (m >= n && m - n < p - n) return m;
    return static_cast<int>(p);
}

}  // namespace

int optncc(int n) { return choose(n, next_pow2(n, "optncc"), npfa(n)); }
int optnccf(int *n) { return optncc(*n); }
int optncr(int n) { return choose(n, next_pow2(n, "optncr"), npfar(n)); }
int optncrf(int *n) { return optncr(*n); }
