// The barrier that ends each stage of a time step inside the team of a shot.
//
// OpenMP's own barrier follows OMP_WAIT_POLICY, read once at start-up: spinning
// waits stall the whole team as soon as one thread loses its core to another
// process, sleeping waits pay a wake-up round trip at every stage of every step,
// which is several times the step on a small grid. This one spins for a bounded
// time, a few stages' worth of work, and only then sleeps, so a quiet machine sees
// spinning speed and a busy one gets its cores back after that short spin.
//
// Every thread of the team calls it the same number of times in the same order,
// like `#pragma omp barrier`; it is a full acquire/release point for everything
// the threads wrote before it. Outside a parallel region (or in a team of one) it
// only orders memory. One team at a time may use it.
#ifndef TREMORA_ENGINE_STEP_BARRIER_H
#define TREMORA_ENGINE_STEP_BARRIER_H

void stepBarrier();

#endif
