#include "setup_internal.h"
#include "setup_sources.h"

int getRecordingSettings(const SetupContext *ctx, ModelGrid *mod, ReceiverArray *rec,
                         SnapshotPlan *sna, WaveletSpec *wav, SourceArray *src,
                         ShotTable *shot, BoundaryConditions *bnd)
{
    (void)ctx; (void)mod; (void)rec; (void)sna; (void)wav; (void)src; (void)shot; (void)bnd;
    return 0;
}
