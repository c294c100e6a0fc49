// Empty stand-ins for the snapshot, beam and position writers, so that tremora
// links and runs receiver-only jobs before those writers exist. Delete this file
// when the real modules (writeSnapTimes, getBeamTimes, writeSrcRecPos) land.
#include "output.h"

int writeSnapTimes(ModelGrid, SnapshotPlan, BoundaryConditions, int, int, int, float *, float *,
                   float *, float *, float *, int) { return 0; }
int getBeamTimes(ModelGrid, SnapshotPlan, BoundaryConditions, float *, float *, float *, float *,
                 float *, float *, float *, float *, float *, float *, float *, float *, float *) { return 0; }
int writeBeams(ModelGrid, SnapshotPlan, int, int, int, int, float *, float *, float *, float *,
               float *, float *, float *, float *, int) { return 0; }
int writeSrcRecPos(ModelGrid *, ReceiverArray *, SourceArray *, ShotTable *) { return 0; }
