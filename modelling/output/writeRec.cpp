// Receiver files: one SU file per recorded field, one trace per receiver.
#include <cmath>
#include <cstring>
#include "common.h"
#include "output.h"

// Builds the header from grid indices alone, so writeRec and writeRecUpDown describe the same
// receiver identically. Every value depends on the shot or on i, never on the field, which lets
// one header serve all files.
void recTraceHeader(TraceHeader *hdr, ReceiverArray rec, ModelGrid mod, int ixsrc, int izsrc, int nsam,
                    int ishot, int i)
{
    TraceHeader h;
    std::memset(&h, 0, sizeof(h));
    const float xs = ixsrc * mod.dx + mod.xmin;
    const float zs = izsrc * mod.dz + mod.zmin;
    h.fldr = ishot + 1;
    h.trid = 1;
    // A negative scaler means divide, so coordinates and elevations are stored in thousandths:
    // 12.5 becomes 12500.
    h.scalel = -1000;
    h.scalco = -1000;
    h.sx = (int)(1000.0f * xs);
    h.sdepth = (int)(1000.0f * zs);
    // Elevation counts upwards and depth downwards, hence the sign change against sdepth.
    h.selev = (int)(-1000.0 * (double)zs);
    h.ns = (uint16_t)nsam;
    // Rounded because a product just under a whole number of microseconds would lose one by
    // truncation. A step of 0.0005 s with decimation 4 gives 2000.
    h.dt = (uint16_t)std::lround((double)mod.dt * 1.0e6 * rec.timeDecimation);
    h.trwf = (int16_t)rec.receiverCount;
    h.d1 = rec.timeDecimation * mod.dt;
    h.f1 = 0.0f;
    // one receiver has no neighbour to take a spacing from: the grid spacing stands in
    h.d2 = rec.receiverCount > 1 ? mod.dx * (float)(rec.gridX[1] - rec.gridX[0]) : mod.dx;
    h.f2 = rec.gridX[0] * mod.dx + mod.xmin;
    // Counts all traces up to and including this shot, in step with appending. With 10 receivers,
    // the first trace of ishot 2 has tracl 21, tracf 1 and ntr 30.
    h.ntr = (ishot + 1) * rec.receiverCount;
    h.tracl = ishot * rec.receiverCount + i + 1;
    h.tracf = i + 1;
    // Signed, positive when the receiver lies at a larger x than the source, and in whole units,
    // without the factor of 1000.
    h.offset = (int)(mod.dx * (float)(rec.gridX[i] - ixsrc));
    h.gelev = (int)(-1000.0f * (rec.gridZ[i] * mod.dz + mod.zmin));
    h.gx = (int)(1000.0f * (rec.gridX[i] * mod.dx + mod.xmin));
    *hdr = h;
}

int writeRec(ReceiverArray rec, ModelGrid mod, BoundaryConditions bnd, WaveletSpec wav, int ixsrc,
             int izsrc, int nsam, int ishot, int ifile, float *recVx, float *recVz, float *recTxx,
             float *recTzz, float *recTxz, float *recP, float *recPp, float *recSs, float *recUdP,
             float *recUdVz, int verbose)
{
    if (rec.receiverCount <= 0) return 0;
    // Clamped to the stored length, since a larger count would run on into the next receiver's
    // trace.
    if (nsam < 0) nsam = 0;
    if (nsam > rec.rec_ntsam) nsam = rec.rec_ntsam;
    // The header keeps the sample count in 16 bits, so a longer trace would be described by a
    // wrapped value.
    if (nsam > 65535)
        verr("receiver traces of %d samples do not fit an SU header (at most 65535); "
             "lower rec_ntsam to split the record into files", nsam);

    const int append = (ishot != 0);
    char base[NAME_EXT_BUFSIZE];
    const char *file_rcv = rec.file_rcv ? rec.file_rcv : "recv.su";
    if (std::strlen(file_rcv) >= sizeof(base))
        verr("file_rcv is longer than %d characters", (int)sizeof(base) - 1);
    std::strcpy(base, file_rcv);
    // Numbered before the field tags are added, so all files of this call share the number, the
    // up/down pair included.
    if (ifile != 0) {
        char number[32];
        std::snprintf(number, sizeof(number), "_%03d", ifile);
        name_ext(base, sizeof(base), number);
    }
    if (verbose > 2) vmess("Writing receiver data to file %s", base);
    if (nsam != rec.rec_ntsam && verbose) vmess("Number of samples written to last file = %d", nsam);

    // Ties each flag to its buffer and file tag; fp stays null for a field that is not written,
    // and the trace loop skips it.
    struct Field {
        int flag;
        float *buf;
        const char *tag;
        FILE *fp;
    } fields[] = {
        {rec.rec_type_vx, recVx, "_rvx", nullptr},   {rec.rec_type_vz, recVz, "_rvz", nullptr},
        {rec.rec_type_p, recP, "_rp", nullptr},      {rec.rec_type_txx, recTxx, "_rtxx", nullptr},
        {rec.rec_type_tzz, recTzz, "_rtzz", nullptr}, {rec.rec_type_txz, recTxz, "_rtxz", nullptr},
        {rec.rec_type_pp, recPp, "_rpp", nullptr},   {rec.rec_type_ss, recSs, "_rss", nullptr},
    };
    for (auto &f : fields)
        if (f.flag && f.buf) f.fp = fileOpen(base, f.tag, append);

    // Files advance together, one receiver at a time. Traces lie rec_ntsam apart in the buffers
    // even when only nsam samples of each are written.
    for (int i = 0; i < rec.receiverCount; i++) {
        TraceHeader hdr;
        recTraceHeader(&hdr, rec, mod, ixsrc, izsrc, nsam, ishot, i);
        for (auto &f : fields)
            if (f.fp) traceWrite(&hdr, f.buf + (size_t)i * rec.rec_ntsam, nsam, f.fp);
    }
    for (auto &f : fields) fileClose(f.fp);

    // up- and down-going pressure along the first receiver's depth
    if (rec.rec_type_ud && (mod.ischeme == 1 || mod.ischeme == 2) && recUdP && recUdVz)
        writeRecUpDown(rec, mod, bnd, wav, ixsrc, izsrc, nsam, ishot, base, recUdP, recUdVz, verbose);
    return 0;
}
