// The load of the machine as the kernel publishes it in /proc/loadavg, whose fourth
// field "R/T" holds the tasks that are running or waiting for a processor (R) and
// all tasks (T). A process that runs one thread per core beside other busy
// processes makes every thread that shares a core the slowest of its team, so the
// programs use no more threads than this leaves free.
#include "common.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The R of "R/T", or -1.
int runnableTasks()
{
    const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[128];
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return -1;
    buf[n] = '\0';
    // three load averages, then "R/T"
    const char *c = buf;
    for (int field = 0; field < 3; field++) {
        while (*c && *c != ' ') c++;
        while (*c == ' ') c++;
    }
    if (*c < '0' || *c > '9') return -1;
    long r = 0;
    while (*c >= '0' && *c <= '9' && r < 1000000) r = 10 * r + (*c++ - '0');
    return *c == '/' ? (int)r : -1;
}

}  // namespace

int coresLeftFree(int own)
{
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const int runnable = runnableTasks();
    if (online <= 0 || runnable < 0) return 0;
    const int cores = (int)std::min(online, 1L << 20);
    return std::max(1, cores - std::max(0, runnable - std::max(own, 0)));
}

int FreeCoreReadings::read(int own, int cap)
{
    const int free = coresLeftFree(own);
    if (free <= 0) return 0;
    seen[next] = free;
    next = (next + 1) % 3;
    if (count < 3 && ++count < 3) return 0;
    int a = seen[0], b = seen[1], c = seen[2];
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
    return std::min(b, cap);
}
