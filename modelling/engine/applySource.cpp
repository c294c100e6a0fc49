#include "engine.h"
int applySource(ModelGrid, SourceArray, WaveletSpec, BoundaryConditions, int, int, int, float *,
                float *, float *, float *, float *, float *, float *, float *, float **, int) {
#pragma omp barrier
    return 0;
}
