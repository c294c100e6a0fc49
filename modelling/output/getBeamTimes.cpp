// Beams: the absolute amplitude of each requested field summed over every time step
// on the snapshot window, an image of where energy has passed. The buffers are
// never cleared between shots, so each written panel holds all shots so far.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common.h"
#include "output.h"
#include "output_files.h"

namespace {

inline bool absorbing(int edge) { return edge == EDGE_PML || edge == EDGE_TAPER; }

// |v| added to a float sample as if in double precision and rounded back to float. A sum
// of two floats rounded first to double and then to float is the sum rounded once to
// float (double carries more than twice float's 24 bits plus two), and under flush-to-
// zero both forms flush the same tiny values, so the float addition gives the same bits
// at twice the vector width and without the conversions.
inline void accumulate(float *b, float v) { *b = *b + std::fabs(v); }

}  // namespace

namespace {

// |v| of every sampled row of one column added to its beam trace. One pass per field keeps
// each a straight loop over contiguous samples (with zDecimation 1) that vectorises; every
// sample still gets the same single addition, whatever the width.
__attribute__((target_clones("default", "avx2", "arch=x86-64-v4")))
void addColumn(float *__restrict b, const float *__restrict v, int nz, int dec)
{
    if (dec == 1) {
        for (int k = 0; k < nz; k++) accumulate(&b[k], v[k]);
    } else {
        for (int k = 0; k < nz; k++) accumulate(&b[k], v[(size_t)k * dec]);
    }
}

}  // namespace

int getBeamTimesColumns(ModelGrid mod, SnapshotPlan sna, BoundaryConditions bnd, int i0, int i1,
                        float *vx, float *vz, float *tzz, float *txx, float *txz, float *beamVx,
                        float *beamVz, float *beamTxx, float *beamTzz, float *beamTxz, float *beamP,
                        float *beamPp, float *beamSs)
{
    const int n1 = mod.paddedNz;
    const int L = absorbing(bnd.left) ? bnd.ntaper : 0;
    const int T = absorbing(bnd.top) ? bnd.ntaper : 0;
    const float dx = mod.dx;
    if (sna.xDecimation <= 0 || sna.zDecimation <= 0 || sna.windowNz <= 0) return 0;
    // Rows of the window actually inside firstZ..lastZ (the same count as the scalar walk).
    int nz = 0;
    for (int z = sna.firstZ; z <= sna.lastZ && nz < sna.windowNz; z += sna.zDecimation) nz++;
    const int dec = sna.zDecimation;
    i0 = i0 < 0 ? 0 : i0;
    for (int i = i0; i < i1 && i < sna.windowNx; i++) {
        const int x = sna.firstX + i * sna.xDecimation;
        if (x > sna.lastX) break;
        const int ix = mod.ioPx + L + x;
        const int iz0 = mod.ioPz + T + sna.firstZ;
        const size_t c0 = (size_t)ix * n1, c1 = (size_t)(ix + 1) * n1;
        const size_t col = (size_t)i * sna.windowNz;
        if (sna.sna_type_vx) addColumn(beamVx + col, vx + c1 + iz0, nz, dec);
        if (sna.sna_type_vz) addColumn(beamVz + col, vz + c0 + iz0 + 1, nz, dec);
        if (sna.sna_type_p) addColumn(beamP + col, tzz + c0 + iz0, nz, dec);
        if (sna.sna_type_txx) addColumn(beamTxx + col, txx + c0 + iz0, nz, dec);
        if (sna.sna_type_tzz) addColumn(beamTzz + col, tzz + c0 + iz0, nz, dec);
        if (sna.sna_type_txz) addColumn(beamTxz + col, txz + c0 + n1 + iz0 + 1, nz, dec);
        if (sna.sna_type_pp || sna.sna_type_ss) {
            const float *vx0 = vx + c0, *vx1 = vx + c1, *vz0 = vz + c0, *vz1 = vz + c1;
            for (int k = 0; k < nz; k++) {
                const int iz = iz0 + k * dec;
                if (sna.sna_type_pp)
                    accumulate(&beamPp[col + k], (vx1[iz] - vx0[iz] + vz0[iz + 1] - vz0[iz]) / dx);
                if (sna.sna_type_ss)
                    accumulate(&beamSs[col + k], (vx1[iz + 1] - vx1[iz] - vz1[iz + 1] + vz0[iz + 1]) / dx);
            }
        }
    }
    return 0;
}

int getBeamTimes(ModelGrid mod, SnapshotPlan sna, BoundaryConditions bnd, float *vx, float *vz,
                 float *tzz, float *txx, float *txz, float *beamVx, float *beamVz, float *beamTxx,
                 float *beamTzz, float *beamTxz, float *beamP, float *beamPp, float *beamSs)
{
    return getBeamTimesColumns(mod, sna, bnd, 0, sna.windowNx, vx, vz, tzz, txx, txz, beamVx, beamVz, beamTxx,
                               beamTzz, beamTxz, beamP, beamPp, beamSs);
}

int writeBeams(ModelGrid mod, SnapshotPlan sna, int ixsrc, int izsrc, int ishot, int ifile,
               float *beamVx, float *beamVz, float *beamTxx, float *beamTzz, float *beamTxz,
               float *beamP, float *beamPp, float *beamSs, int verbose)
{
    if (!sna.beam) return 0;
    const int append = ishot != 0;
    char name[NAME_EXT_BUFSIZE];
    outputBase(name, sna.file_beam, "file_beam", ifile);
    if (verbose > 2) vmess("Writing beam data to file %s", name);

    // buffers in the order of kWindowFiles
    float *const bufs[8] = {beamVx, beamVz, beamP, beamTxx, beamTzz, beamTxz, beamPp, beamSs};
    FILE *fp[8] = {nullptr};
    for (int f = 0; f < 8; f++)
        if (sna.*(kWindowFiles[f].flag)) {
            fp[f] = fileOpen(name, kWindowFiles[f].beamTag, append);
            std::setvbuf(fp[f], nullptr, _IOFBF, 1 << 20);  // panels go out in few large writes
        }

    TraceHeader hdr = {};
    hdr.fldr = ishot + 1;
    hdr.trid = 1;
    hdr.scalel = -1000;
    hdr.scalco = -1000;
    hdr.sx = headerWord(1000 * (ixsrc * mod.dx + mod.xmin), "sx");
    hdr.sdepth = headerWord(1000 * (izsrc * mod.dz + mod.zmin), "sdepth");
    hdr.ns = (uint16_t)sna.windowNz;
    // the time step, truncated as the files have always held it; d1 is the depth step
    hdr.dt = su_dt_fit(std::trunc((double)(mod.dt * 1.0e6f)), "the time step dt of the beam files",
                       "each beam sums every time step of that length");
    hdr.trwf = (int16_t)sna.windowNx;
    hdr.ntr = sna.windowNx;
    hdr.d1 = sna.zDecimation * mod.dz;
    hdr.f1 = sna.firstZ * mod.dz + mod.zmin;
    hdr.d2 = sna.xDecimation * mod.dx;
    hdr.f2 = sna.firstX * mod.dx + mod.xmin;
    for (int i = 0; i < sna.windowNx; i++) {
        hdr.tracl = hdr.tracf = i + 1;
        hdr.gx = headerWord(1000 * (mod.xmin + (sna.firstX + i * sna.xDecimation) * mod.dx), "gx");
        for (int f = 0; f < 8; f++)
            if (fp[f]) traceWrite(&hdr, bufs[f] + (size_t)i * sna.windowNz, sna.windowNz, fp[f]);
    }
    for (int f = 0; f < 8; f++) fileClose(fp[f]);
    return 0;
}
