// Empty stand-ins for the snapshot, beam and position writers, so that tremora
// links and runs receiver-only jobs before those writers exist. Delete this file
// when the real modules (writeSnapTimes, getBeamTimes, writeSrcRecPos,
// the up/down decomposition) land.
#include "common.h"
#include "output.h"

int writeRecUpDown(ReceiverArray, ModelGrid, BoundaryConditions, WaveletSpec, int, int, int, int,
                   const char *, float *, float *, int)
{
    static int warned = 0;
    if (!warned) vwarn("up/down decomposition (rec_type_ud) is not available in this build: no _ru/_rd files");
    warned = 1;
    return 0;
}

int writeSnapTimes(ModelGrid, SnapshotPlan, BoundaryConditions, int, int, int, float *, float *,
                   float *, float *, float *, int) { return 0; }
int getBeamTimes(ModelGrid, SnapshotPlan, BoundaryConditions, float *, float *, float *, float *,
                 float *, float *, float *, float *, float *, float *, float *, float *, float *) { return 0; }
int writeBeams(ModelGrid, SnapshotPlan, int, int, int, int, float *, float *, float *, float *,
               float *, float *, float *, float *, int) { return 0; }
int writeSrcRecPos(ModelGrid *, ReceiverArray *, SourceArray *, ShotTable *) { return 0; }
