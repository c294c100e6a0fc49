#include "engine.h"
void allocStoreSourceOnSurface(SourceArray) {}
void freeStoreSourceOnSurface() {}
int storeSourceOnSurface(ModelGrid, SourceArray, BoundaryConditions, int, int, float *, float *,
                         float *, float *, float *, int) {
#pragma omp barrier
    return 0;
}
int reStoreSourceOnSurface(ModelGrid, SourceArray, BoundaryConditions, int, int, float *, float *,
                           float *, float *, float *, int) {
#pragma omp barrier
    return 0;
}
