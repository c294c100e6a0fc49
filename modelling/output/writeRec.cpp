#include "output.h"
int writeRec(ReceiverArray, ModelGrid, BoundaryConditions, WaveletSpec, int, int, int, int, int,
             float *, float *, float *, float *, float *, float *, float *, float *, float *,
             float *, int) { return 0; }
