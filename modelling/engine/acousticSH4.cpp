#include "kernels.h"
int acousticSH4(ModelGrid, SourceArray, WaveletSpec, BoundaryConditions, int, int, int, float **,
                float *, float *, float *, float *, float *, float *, int)
{ return 0; }
