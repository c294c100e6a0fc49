#include "common.h"
#include "focusing.h"

#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    // ondulis starts its threads through OpenMP several times per iteration, and
    // OpenMP's default waits spin: beside other processes the spinning threads keep
    // cores from the ones still working, which made a run 3-4 times slower on a
    // shared machine, while sleeping waits cost nothing measurable on an idle one.
    // The runtime reads its wait policy once, before main, so a run whose caller
    // chose none starts again with sleeping waits; a failed start goes on as it is.
    if (!std::getenv("OMP_WAIT_POLICY") && !std::getenv("GOMP_SPINCOUNT") &&
        setenv("OMP_WAIT_POLICY", "passive", 1) == 0)
        execv("/proc/self/exe", argv);
    return runProgram(ondulisMain, argc, argv);
}
