// Elapsed wall-clock seconds since the first call. The first call happens at
// start-up on one thread, so the statics need no guard.
#include "common.h"

#include <sys/time.h>

namespace {
bool started = false;
long firstSec = 0, firstUsec = 0;
}  // namespace

double wallclock_time(void)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    if (!started) {
        started = true;
        firstSec = tv.tv_sec;
        firstUsec = tv.tv_usec;
        return 0.0;
    }
    return static_cast<double>(tv.tv_sec - firstSec) + static_cast<double>(tv.tv_usec - firstUsec) * 1.0e-6;
}
