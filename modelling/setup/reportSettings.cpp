// The settings a run came to, one "setting name=value" line each on standard error at
// verbose=2 and above, under the names of the parameters that set them. Where a record
// keeps only what a parameter led to, the line gives the value that result stands for:
// the shot step from the first two shots, the snapshot times and window from their
// steps and grid lines, the receiver line from the positions laid out, the taper
// strength from its profile, the plane wave's ray parameter from its start times.
#include <cmath>

#include "common.h"
#include "setup_internal.h"

void reportSettings(SetupContext ctx, ModelGrid mod, ReceiverArray rec, SnapshotPlan sna, WaveletSpec wav,
                    SourceArray src, ShotTable shot, BoundaryConditions bnd)
{
    if (ctx.verbose < 2) return;
    const float dx = mod.dx, dz = mod.dz, dt = mod.dt;

    reportsettings({{"ischeme", mod.ischeme}, {"iorder", mod.iorder}, {"sh", mod.sh},
                    {"disable_check", ctx.disable_check}, {"file_rcv", rec.file_rcv}, {"file_snap", sna.file_snap},
                    {"file_beam", sna.file_beam}, {"dx", dx}, {"dz", dz}, {"dt", dt}, {"tmod", mod.tmod},
                    {"fmax", wav.fmax}, {"grid_dir", mod.grid_dir}});

    reportsettings({{"top", bnd.top}, {"left", bnd.left}, {"right", bnd.right}, {"bottom", bnd.bottom},
                    {"ntaper", bnd.ntaper}, {"npml", bnd.npml}, {"R", bnd.R}, {"m", bnd.m}});
    // The profile's last point is exp(-((ntaper-1) tapfact/ntaper)^2).
    if (bnd.ntaper > 1) {
        const double last = bnd.taperProfile[bnd.ntaper - 1];
        reportsettings({{"tapfact", std::sqrt(-std::log(last)) * bnd.ntaper / (bnd.ntaper - 1)}});
    }
    if (mod.ischeme == 2 || mod.ischeme == 4) reportsettings({{"Qp", mod.Qp}, {"Qs", mod.Qs}, {"fw", mod.fw}});
    if (mod.ischeme == -1) reportsettings({{"qr", mod.qr}});
    reportsettings({{"sinkdepth", rec.sinkdepth}, {"sinkdepth_src", src.sinkdepth_src}, {"sinkvel", rec.sinkvel},
                    {"beam", sna.beam}});

    reportsettings({{"src_type", src.type}, {"src_orient", src.src_orient}, {"nshot", shot.nshot}});
    if (shot.nshot > 0)
        reportsettings({{"xsrc", mod.xmin + shot.gridX[0] * dx}, {"zsrc", mod.zmin + shot.gridZ[0] * dz}});
    if (shot.nshot > 1)
        reportsettings({{"dxshot", (shot.gridX[1] - shot.gridX[0]) * dx},
                        {"dzshot", (shot.gridZ[1] - shot.gridZ[0]) * dz}});
    reportsettings({{"wav_random", wav.wav_random}, {"src_multiwav", src.src_multiwav},
                    {"src_at_rcv", src.src_at_rcv}, {"src_injectionrate", src.src_injectionrate},
                    {"plane_wave", src.plane_wave}, {"src_random", src.src_random}, {"nsrc", src.sourceCount},
                    {"src_window", src.src_window}});
    // Start times p dx i, or |p dx (n-1-i)| for a negative p: their first step is p dx.
    if (src.plane_wave && src.sourceCount > 1)
        reportsettings({{"plane_wave_p", (src.src_tbeg[1] - src.src_tbeg[0]) / dx}});
    if (wav.wav_random) reportsettings({{"tlength", (wav.nt - 1) * wav.dt}});
    reportsettings({{"amplitude", src.amplitude}, {"distribution", src.distribution}, {"seed", wav.seed}});

    if (sna.snapCount > 0)
        reportsettings({{"tsnap1", sna.delaySteps * dt},
                        {"tsnap2", (sna.delaySteps + (sna.snapCount - 1) * sna.timeDecimation) * dt},
                        {"dtsnap", sna.timeDecimation * dt}});
    if (sna.snapCount > 0 || sna.beam)
        reportsettings({{"dxsnap", sna.xDecimation * dx}, {"xsnap1", mod.xmin + sna.firstX * dx},
                        {"xsnap2", mod.xmin + sna.lastX * dx}, {"dzsnap", sna.zDecimation * dz},
                        {"zsnap1", mod.zmin + sna.firstZ * dz}, {"zsnap2", mod.zmin + sna.lastZ * dz}});
    reportsettings({{"snapwithbnd", sna.snapwithbnd}, {"sna_vxvztime", sna.sna_vxvztime},
                    {"sna_type_vz", sna.sna_type_vz}, {"sna_type_vx", sna.sna_type_vx}});
    if (mod.ischeme < 3)
        reportsettings({{"sna_type_p", sna.sna_type_p}});
    else
        reportsettings({{"sna_type_txx", sna.sna_type_txx}, {"sna_type_tzz", sna.sna_type_tzz},
                        {"sna_type_txz", sna.sna_type_txz}, {"sna_type_pp", sna.sna_type_pp},
                        {"sna_type_ss", sna.sna_type_ss}});

    const int nrcv = rec.receiverCount, last = nrcv - 1;
    reportsettings({{"nrcv", nrcv}});
    if (nrcv > 0)
        reportsettings({{"xrcv1", mod.xmin + rec.posX[0]}, {"xrcv2", mod.xmin + rec.posX[last]},
                        {"zrcv1", mod.zmin + rec.posZ[0]}, {"zrcv2", mod.zmin + rec.posZ[last]}});
    if (nrcv > 1) reportsettings({{"dxrcv", rec.posX[1] - rec.posX[0]}, {"dzrcv", rec.posZ[1] - rec.posZ[0]}});
    reportsettings({{"dtrcv", rec.timeDecimation * dt}, {"rec_delay", rec.delaySteps * dt},
                    {"rec_ntsam", rec.rec_ntsam}, {"rec_type_vz", rec.rec_type_vz}, {"rec_type_vx", rec.rec_type_vx},
                    {"rec_type_ud", rec.rec_type_ud}});
    if (mod.ischeme > 2)
        reportsettings({{"rec_type_txx", rec.rec_type_txx}, {"rec_type_tzz", rec.rec_type_tzz},
                        {"rec_type_txz", rec.rec_type_txz}, {"rec_type_pp", rec.rec_type_pp},
                        {"rec_type_ss", rec.rec_type_ss}});
    else
        reportsettings({{"rec_type_p", rec.rec_type_p}});
    reportsettings({{"rec_int_p", rec.rec_int_p}, {"rec_int_vx", rec.rec_int_vx}, {"rec_int_vz", rec.rec_int_vz},
                    {"scale", rec.scale}});
}
