// Per-thread report of host, thread number and allowed processors, so a user
// can see how the threads of a run were placed.
#include "common.h"

#include <cstdio>
#include <cstring>
#include <omp.h>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace {
// Appends to a fixed list buffer; an over-long list is cut, never overrun.
void append(char *list, size_t size, size_t *used, const char *fmt, int a, int b)
{
    if (*used >= size - 1) return;
    int n = snprintf(list + *used, size - *used, fmt, a, b);
    if (n < 0) return;
    *used += static_cast<size_t>(n) < size - *used ? static_cast<size_t>(n) : size - 1 - *used;
}
}  // namespace

void threadAffinity(void)
{
#pragma omp critical(common_thread_affinity)
    {
        char host[64];
        memset(host, 0, sizeof host);
        gethostname(host, sizeof host - 1);
        int thread = omp_get_thread_num();

        cpu_set_t mask;
        CPU_ZERO(&mask);
        if (sched_getaffinity(0, sizeof mask, &mask) != 0) CPU_ZERO(&mask);

        const int maxcpu = 1024 < CPU_SETSIZE ? 1024 : CPU_SETSIZE;
        char list[7168];
        memset(list, 0, sizeof list);
        size_t used = 0;
        int p = 0;
        while (p < maxcpu) {
            if (!CPU_ISSET(p, &mask)) {
                p++;
                continue;
            }
            int j = 0;
            while (p + j + 1 < maxcpu && CPU_ISSET(p + j + 1, &mask)) j++;
            if (j == 0) {
                append(list, sizeof list, &used, "%d,", p, 0);
                p += 1;
            } else if (j == 1) {
                append(list, sizeof list, &used, "%d,%d,", p, p + 1);
                p += 2;
            } else {
                append(list, sizeof list, &used, "%d-%d,", p, p + j);
                p += j + 1;
            }
        }
        if (used > 0 && list[used - 1] == ',') list[used - 1] = '\0';
        vmess("%s thread %d, on %s. (core affinity = %s)", "Hello world from", thread, host, list);
    }
}
