// Complementary multiply-with-carry generator (lag 4096) and a five-word
// xorshift generator. Words are 64-bit and wrap modulo 2^64; nothing is
// reduced to 32 bits, so the streams are those the signature builder relies on.
#include "common.h"

#include <cstdlib>

namespace {
uint64_t Q[4096];
unsigned int cmwcIndex = 4095;
uint64_t c = 362436;

uint64_t xs_x = 123456789, xs_y = 362436069, xs_z = 521288629, xs_w = 88675123, xs_v = 886756453;

uint64_t cmwcStep(void)
{
    cmwcIndex = (cmwcIndex + 1) & 4095;
    uint64_t t = 18782ULL * Q[cmwcIndex] + c;
    c = t >> 32;
    uint64_t x = t + c;
    if (x < c) {
        x++;
        c++;
    }
    Q[cmwcIndex] = 0xfffffffeULL - x;
    return Q[cmwcIndex];
}
}  // namespace

void seedCMWC4096(void)
{
    for (int k = 0; k < 4096; k++) Q[k] = static_cast<uint64_t>(lrand48());
}

uint64_t CMWC4096(void) { return cmwcStep(); }

double dcmwc4096(void)
{
    // Words within 2^10 of 2^64 round up to 2^64 as doubles; the result must
    // stay below 1 so that callers may scale it into an index.
    double u = static_cast<double>(cmwcStep()) * 0x1p-64;
    return u < 1.0 ? u : 0x1.fffffffffffffp-1;
}

uint64_t xorshift(void)
{
    uint64_t t = xs_x ^ (xs_x >> 7);
    t ^= t << 13;
    uint64_t oldv = xs_v;
    xs_x = xs_y;
    xs_y = xs_z;
    xs_z = xs_w;
    xs_w = xs_v;
    xs_v = (oldv ^ (oldv << 6)) ^ t;
    return (2 * xs_y + 1) * xs_v;
}
