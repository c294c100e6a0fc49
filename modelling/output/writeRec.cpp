// Receiver files: one SU file per recorded field, one trace per receiver.
#include <cmath>
#include <cstring>
#include "common.h"
#include "output.h"
#include "output_files.h"

// Builds the SU headers and writes one trace per receiver to each requested field file. writeRec
// settles the sample count and the file name, then opens the wanted files, calls recTraceHeader
// once per receiver and writes that one header to all open files, so their traces match one for
// one. The numbered base name and the capped sample count also go to writeRecUpDown, which calls
// recTraceHeader again for its own two files.
void recTraceHeader(TraceHeader *hdr, ReceiverArray rec, ModelGrid mod, int ixsrc, int izsrc, int nsam,
                    int ishot, int i)
{
    TraceHeader h;
    std::memset(&h, 0, sizeof(h));
    const float xs = ixsrc * mod.dx + mod.xmin;
    const float zs = izsrc * mod.dz + mod.zmin;
    h.fldr = ishot + 1;
    h.trid = 1;
    h.scalel = -1000;
    h.scalco = -1000;
    // Positions are stored in thousandths, which the scale words of -1000 tell a reader to divide
    // out: 12.5 becomes 12500.
    h.sx = headerWord(1000.0f * xs, "sx");
    h.sdepth = headerWord(1000.0f * zs, "sdepth");
    h.selev = headerWord(-1000.0 * (double)zs, "selev");
    h.ns = (uint16_t)nsam;
    // rounded half away from zero, as the files have always held it
    h.dt = su_dt_fit(std::round((double)mod.dt * 1.0e6 * rec.timeDecimation),
                     "the receiver sample interval dtrcv", "d1 carries the interval");
    h.trwf = (int16_t)rec.receiverCount;
    h.d1 = rec.timeDecimation * mod.dt;
    h.f1 = 0.0f;
    // one receiver has no neighbour to take a spacing from: the grid spacing stands in
    h.d2 = rec.receiverCount > 1 ? mod.dx * (float)(rec.gridX[1] - rec.gridX[0]) : mod.dx;
    h.f2 = rec.gridX[0] * mod.dx + mod.xmin;
    h.ntr = (ishot + 1) * rec.receiverCount;
    // Numbering runs on across shots because later shots append: with 50 receivers, shot index 2
    // starts at trace 101 and ntr is 150.
    h.tracl = ishot * rec.receiverCount + i + 1;
    h.tracf = i + 1;
    h.offset = headerWord(mod.dx * (float)(rec.gridX[i] - ixsrc), "offset");
    h.gelev = headerWord(-1000.0f * (rec.gridZ[i] * mod.dz + mod.zmin), "gelev");
    h.gx = headerWord(1000.0f * (rec.gridX[i] * mod.dx + mod.xmin), "gx");
    *hdr = h;
}

int writeRec(ReceiverArray rec, ModelGrid mod, BoundaryConditions bnd, WaveletSpec wav, int ixsrc,
             int izsrc, int nsam, int ishot, int ifile, float *recVx, float *recVz, float *recTxx,
             float *recTzz, float *recTxz, float *recP, float *recPp, float *recSs, float *recUdP,
             float *recUdVz, int verbose)
{
    if (rec.receiverCount <= 0) return 0;
    if (nsam < 0) nsam = 0;
    // Rows in the buffers are rec_ntsam apart, so a longer trace would run into the next
    // receiver's samples.
    if (nsam > rec.rec_ntsam) nsam = rec.rec_ntsam;
    if (nsam > 65535)
        verr("receiver traces of %d samples do not fit an SU header (at most 65535); "
             "lower rec_ntsam to split the record into files", nsam);

    const int append = (ishot != 0);
    char base[NAME_EXT_BUFSIZE];
    outputBase(base, rec.file_rcv ? rec.file_rcv : "recv.su", "file_rcv", ifile);
    if (verbose > 2) vmess("Writing receiver data to file %s", base);
    if (nsam != rec.rec_ntsam && verbose) vmess("Number of samples written to last file = %d", nsam);

    // buffers in the order of kRecFiles
    float *const bufs[8] = {recVx, recVz, recP, recTxx, recTzz, recTxz, recPp, recSs};
    // An entry left null marks a field that is not written; the same index f must select the file,
    // its buffer and its kRecFiles row.
    FILE *fp[8] = {nullptr};
    for (int f = 0; f < 8; f++)
        if (rec.*(kRecFiles[f].flag) && bufs[f]) fp[f] = fileOpen(base, kRecFiles[f].tag, append);

    for (int i = 0; i < rec.receiverCount; i++) {
        TraceHeader hdr;
        recTraceHeader(&hdr, rec, mod, ixsrc, izsrc, nsam, ishot, i);
        for (int f = 0; f < 8; f++)
            if (fp[f]) traceWrite(&hdr, bufs[f] + (size_t)i * rec.rec_ntsam, nsam, fp[f]);
    }
    for (int f = 0; f < 8; f++) fileClose(fp[f]);

    // up- and down-going pressure along the first receiver's depth
    if (rec.rec_type_ud && (mod.ischeme == 1 || mod.ischeme == 2) && recUdP && recUdVz)
        writeRecUpDown(rec, mod, bnd, wav, ixsrc, izsrc, nsam, ishot, base, recUdP, recUdVz, verbose);
    return 0;
}
