#include "setup_sources.h"

int recvPar(ReceiverArray *rec, float xmin, float zmin, float dx, float dz, int nx, int nz)
{
    (void)rec; (void)xmin; (void)zmin; (void)dx; (void)dz; (void)nx; (void)nz;
    return 0;
}
