// Every thread of one parallel region reports its placement, as the
// modelling driver's threads do at the first time step.
#include "common.h"

#include <cstdlib>
#include <omp.h>

int main(int argc, char **argv)
{
    initargs(argc, argv);
    int nthreads = argc > 1 ? atoi(argv[1]) : 1;
    if (nthreads < 1) nthreads = 1;
    omp_set_num_threads(nthreads);
#pragma omp parallel
    threadAffinity();
    return 0;
}
