#include "common.h"
#include "focusing.h"

#include <omp.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

// A runtime asked to bind its threads has already bound this one to the first
// place, and the binding outlives exec: the run started again would find one core.
// Every place's processors together are the processors the process was given.
bool unbindForRestart()
{
    const int places = omp_get_num_places();
    if (places <= 0) return true;  // nothing is bound
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int p = 0; p < places; p++) {
        std::vector<int> ids((size_t)std::max(omp_get_place_num_procs(p), 0));
        omp_get_place_proc_ids(p, ids.data());
        for (int id : ids)
            if (id >= 0 && id < CPU_SETSIZE) CPU_SET(id, &set);
    }
    return CPU_COUNT(&set) > 0 && sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // ondulis starts its threads through OpenMP several times per iteration, and
    // OpenMP's default waits spin: beside other processes the spinning threads keep
    // cores from the ones still working, which made a run 3-4 times slower on a
    // shared machine, while sleeping waits cost nothing measurable on an idle one.
    // The runtime reads its wait policy once, before main, so a run whose caller
    // chose none starts again with sleeping waits; a failed start goes on as it is.
    if (!std::getenv("OMP_WAIT_POLICY") && !std::getenv("GOMP_SPINCOUNT") && unbindForRestart() &&
        setenv("OMP_WAIT_POLICY", "passive", 1) == 0)
        execv("/proc/self/exe", argv);
    return runProgram(ondulisMain, argc, argv);
}
