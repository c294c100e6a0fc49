#include "engine.h"
int acoustic2(ModelGrid, SourceArray, WaveletSpec, BoundaryConditions, int, int, int, float **,
              float *, float *, float *, float *, float *, float *, int) {
#pragma omp barrier
    return 0;
}
