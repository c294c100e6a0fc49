// Gaussian deviates by the polar method, drawn from the C library's 48-bit
// generator so that seeded runs of the set-up repeat exactly.
#include "common.h"

#include <cmath>
#include <cstdlib>

float gaussGen(void)
{
    double p, q, s;
    do {
        p = 2.0 * drand48() - 1.0;
        q = 2.0 * drand48() - 1.0;
        s = p * p + q * q;
    } while (s >= 1.0 || s == 0.0);
    return static_cast<float>(p * std::sqrt(-2.0 * std::log(s) / s));
}

float gaussian(float sigma)
{
    double p, q, s;
    do {
        p = 2.0 * drand48() - 1.0;
        q = 2.0 * drand48() - 1.0;
        s = p * p + q * q;
    } while (s > 1.0 || s == 0.0);  // s = 1 is accepted and gives 0
    return static_cast<float>(sigma * q * std::sqrt(-2.0 * std::log(s) / s));
}
