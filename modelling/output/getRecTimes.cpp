#include "output.h"
int getRecTimes(ModelGrid, ReceiverArray, BoundaryConditions, int, int, float *, float *, float *,
                float *, float *, float *, float *, float *, float *, float *, float *, float *,
                float *, float *, float *, float *, float *, float *, int) { return 0; }
