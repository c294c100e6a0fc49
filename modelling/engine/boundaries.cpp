// Edge conditions; first cut with the agreed entry points only.
#include "boundaries.h"

int boundariesP(ModelGrid, BoundaryConditions, float *, float *, float *, float *, float *, float *,
                float *, float *, float *, float *, int, int)
{
    return 0;
}

int boundariesV(ModelGrid, BoundaryConditions, float *, float *, float *, float *, float *, float *,
                float *, float *, float *, float *, int, int)
{
    return 0;
}
