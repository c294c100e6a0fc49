#include "setup_internal.h"
#include "setup_sources.h"

int getSourceSettings(const SetupContext *ctx, ModelGrid *mod, WaveletSpec *wav,
                      SourceArray *src, ShotTable *shot, BoundaryConditions *bnd)
{
    (void)ctx; (void)mod; (void)wav; (void)src; (void)shot; (void)bnd;
    return 0;
}
