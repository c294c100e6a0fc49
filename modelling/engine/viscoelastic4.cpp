#include "kernels.h"
int viscoelastic4(ModelGrid, SourceArray, WaveletSpec, BoundaryConditions, int, int, int, float **,
                  float *, float *, float *, float *, float *, float *, float *, float *, float *, float *,
                  float *, float *, float *, float *, float *, float *, int)
{ return 0; }
