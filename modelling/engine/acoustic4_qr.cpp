#include "kernels.h"
int acoustic4_qr(ModelGrid, SourceArray, WaveletSpec, BoundaryConditions, int, int, int, float **,
                 float *, float *, float *, float *, float *, float *, int)
{ return 0; }
