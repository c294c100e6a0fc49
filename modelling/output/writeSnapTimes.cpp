// Wavefield snapshots: at each snapshot step one panel per requested field is
// appended to that field's file, one trace per window column.
//
// Window nodes are taken relative to the first vx node (ioXx, ioXz), so every field
// but the curl sits one column to the right of a receiver at the same interior
// point; existing snapshot files and their readers rely on that placement.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common.h"
#include "output.h"
#include "output_files.h"

namespace {

// Set until the process writes its first snapshot: that one creates the files,
// every later one (of any shot) appends.
bool first = true;

}  // namespace

int writeSnapTimes(ModelGrid mod, SnapshotPlan sna, BoundaryConditions bnd, int ixsrc, int izsrc,
                   int itime, float *vx, float *vz, float *tzz, float *txx, float *txz, int verbose)
{
    if (sna.snapCount == 0) return 0;
    const int n1 = mod.paddedNz;
    if (sna.snapwithbnd) {
        sna.firstX = sna.firstZ = 0;
        sna.lastX = mod.paddedNx - 1;
        sna.lastZ = mod.paddedNz - 1;
        sna.windowNx = mod.paddedNx;
        sna.windowNz = mod.paddedNz;
        sna.xDecimation = sna.zDecimation = 1;
    }
    const int d = itime - sna.delaySteps;
    if (d < 0 || d % sna.timeDecimation != 0 ||
        itime > sna.delaySteps + (sna.snapCount - 1) * sna.timeDecimation)
        return 0;
    const int isnap = d / sna.timeDecimation;
    if (sna.windowNz > 65535)
        verr("snapshot traces of %d samples do not fit the 16-bit sample count of an SU header; "
             "use a smaller window or dzsnap", sna.windowNz);

    if (verbose) vmess("Writing snapshot(%d) at time=%.4f", isnap + 1, itime * mod.dt);

    const int append = first ? 0 : 1;
    first = false;
    FILE *fp[8] = {nullptr};
    for (int f = 0; f < 8; f++)
        if (sna.*(kWindowFiles[f].flag)) {
            fp[f] = fileOpen(sna.file_snap, kWindowFiles[f].snapTag, append);
            std::setvbuf(fp[f], nullptr, _IOFBF, 1 << 20);  // panels go out in few large writes
        }

    float f1 = sna.firstZ * mod.dz + mod.zmin;
    float f2 = sna.firstX * mod.dx + mod.xmin;
    if (sna.snapwithbnd) {
        f1 = (bnd.top == EDGE_PML || bnd.top == EDGE_TAPER) ? mod.zmin - bnd.ntaper * mod.dz : mod.zmin;
        f2 = (bnd.left == EDGE_PML || bnd.left == EDGE_TAPER) ? mod.xmin - bnd.ntaper * mod.dx : mod.xmin;
    }
    TraceHeader hdr = {};
    hdr.fldr = isnap + 1;
    hdr.trid = 1;
    hdr.scalel = -1000;
    hdr.scalco = -1000;
    hdr.sx = headerWord(1000 * (ixsrc * mod.dx + mod.xmin), "sx");
    hdr.sdepth = headerWord(1000 * (izsrc * mod.dz + mod.zmin), "sdepth");
    hdr.ns = (uint16_t)sna.windowNz;
    // truncated, as the files have always held it; d1 is the depth step of the panel
    hdr.dt = su_dt_fit(std::trunc((double)(sna.timeDecimation * 1.0e6f * mod.dt)), "the snapshot interval dtsnap",
                       "snapshot fldr is at time ungpow + (fldr-1) times that interval");
    hdr.trwf = (int16_t)sna.windowNx;
    hdr.d1 = sna.zDecimation * mod.dz;
    hdr.f1 = f1;
    hdr.d2 = sna.xDecimation * mod.dx;
    hdr.f2 = f2;
    hdr.ungpow = sna.delaySteps * mod.dt;
    hdr.ntr = (isnap + 1) * sna.windowNx;

    // Interior windows sit at the vx nodes; the whole padded grid is written raw.
    const int offX = sna.snapwithbnd ? 0 : mod.ioXx;
    const int offZ = sna.snapwithbnd ? 0 : mod.ioXz;
    const int nxp = mod.paddedNx, nzp = mod.paddedNz;
    // Stencil points off the padded grid (only reachable on the border rows and
    // columns of a whole-grid snapshot) read as zero.
    auto at = [&](const float *a, int ix, int iz) -> float {
        return (ix >= 0 && ix < nxp && iz >= 0 && iz < nzp) ? a[(size_t)ix * n1 + iz] : 0.0f;
    };
    const bool raw = sna.snapwithbnd != 0;
    std::vector<float> trace(sna.windowNz > 0 ? sna.windowNz : 1);
    int i = 0;
    for (int x = sna.firstX; x <= sna.lastX && i < sna.windowNx; x += sna.xDecimation, i++) {
        const int ix = offX + x;
        hdr.tracl = isnap * sna.windowNx + i + 1;
        hdr.tracf = i + 1;
        hdr.gx = headerWord(raw ? 1000 * (f2 + ix * mod.dx) : 1000 * (x * mod.dx + mod.xmin), "gx");
        for (int f = 0; f < 8; f++) {
            if (!fp[f]) continue;
            int j = 0;
            for (int z = sna.firstZ; z <= sna.lastZ && j < sna.windowNz; z += sna.zDecimation, j++) {
                const int iz = offZ + z;
                float v;
                switch (f) {
                case 0: v = raw ? at(vx, ix, iz) : at(vx, ix + 1, iz); break;
                case 1: v = raw ? at(vz, ix, iz) : at(vz, ix, iz + 1); break;
                case 2: case 4: v = at(tzz, ix, iz); break;
                case 3: v = at(txx, ix, iz); break;
                case 5: v = raw ? at(txz, ix, iz) : at(txz, ix + 1, iz + 1); break;
                case 6:
                    v = (at(vx, ix + 1, iz) - at(vx, ix, iz) + at(vz, ix, iz + 1) - at(vz, ix, iz)) / mod.dx;
                    break;
                default:
                    v = (at(vx, ix, iz) - at(vx, ix, iz - 1) - at(vz, ix, iz) + at(vz, ix - 1, iz)) / mod.dx;
                    break;
                }
                if (raw && (f == 6 || f == 7) &&
                    (ix == 0 || iz == 0 || ix == nxp - 1 || iz == nzp - 1))
                    v = 0.0f;
                trace[j] = v;
            }
            for (; j < sna.windowNz; j++) trace[j] = 0.0f;
            traceWrite(&hdr, trace.data(), sna.windowNz, fp[f]);
        }
    }
    for (int f = 0; f < 8; f++) fileClose(fp[f]);
    return 0;
}
