// The tremora driver: set-up, ownership of every grid array and buffer, the
// receiver and shot fix-ups, the shot loop, and the per-step parallel section.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <omp.h>
#include <sys/mman.h>

#include "boundaries.h"
#include "boundaries_internal.h"
#include "common.h"
#include "engine.h"
#include "kernels.h"
#include "output.h"
#include "setup.h"
#include "step_barrier.h"
#include "surface_receivers.h"

#include "tremora_doc.inc"

namespace {

// Grid arrays are 64-byte aligned and zeroed by the team in the same static
// column blocks the kernels use, so each page lands next to the core that
// sweeps it (first touch).
struct GridAlloc {
    std::vector<float *> blocks;
    ~GridAlloc()
    {
        for (float *b : blocks) std::free(b);
    }
    float *grid(const ModelGrid &mod, const char *what)
    {
        const size_t n = (size_t)mod.paddedNz * (size_t)mod.paddedNx;
        float *p = allocFloats(n, what);
        zeroGrid(mod, p);
        return p;
    }
    float *plain(size_t n, const char *what)
    {
        float *p = allocFloats(n, what);
        std::memset(p, 0, n * sizeof(float));
        return p;
    }
    // Large arrays go on 2 MB pages: the kernels stream half a dozen of them at
    // once and small pages would make every stream miss the TLB. Below 64 MB the
    // rounding to whole huge pages would cost more memory than it is worth.
    float *allocFloats(size_t n, const char *what)
    {
        const size_t huge = (size_t)2 << 20;
        size_t bytes = ((n > 0 ? n : 1) * sizeof(float) + 63) / 64 * 64;
        const bool large = bytes >= 32 * huge;
        if (large) bytes = (bytes + huge - 1) / huge * huge;
        void *p = std::aligned_alloc(large ? huge : 64, bytes);
        if (!p) verr("cannot allocate %.1f MB for %s", bytes / 1048576.0, what);
        if (large) madvise(p, bytes, MADV_HUGEPAGE);  // a refusal only costs speed
        blocks.push_back((float *)p);
        return (float *)p;
    }
    void release(float *p)
    {
        for (auto &b : blocks)
            if (b == p) { std::free(b); b = nullptr; }
    }
};

}  // namespace

// Zeroes one grid array in the kernels' column blocks; callable inside or outside
// a parallel region (inside, every thread of the team must call it).
void zeroGrid(const ModelGrid &mod, float *f)
{
    if (!f) return;
    const int n1 = mod.paddedNz, n2 = mod.paddedNx;
    if (omp_in_parallel()) {
#pragma omp for schedule(static)
        for (int ix = 0; ix < n2; ix++) std::memset(f + (size_t)ix * n1, 0, (size_t)n1 * sizeof(float));
    } else {
#pragma omp parallel for schedule(static)
        for (int ix = 0; ix < n2; ix++) std::memset(f + (size_t)ix * n1, 0, (size_t)n1 * sizeof(float));
    }
}

namespace {

// Whether any value of the pressure (or normal stress) is NaN or infinite. All
// threads enter; the answer is the same on every thread after the barrier.
bool wavefieldBlewUp(StepContext *ctx)
{
    const ModelGrid &mod = ctx->mod;
    const int n1 = mod.paddedNz, n2 = mod.paddedNx;
    const float *f = ctx->tzz;
    unsigned bad = 0;
    for (int ix = crewLo(0, n2), ixEnd = crewHi(0, n2); ix < ixEnd; ix++) {
        const uint32_t *col = (const uint32_t *)(f + (size_t)ix * n1);
        unsigned colBad = 0;
#pragma omp simd reduction(| : colBad)
        for (int iz = 0; iz < n1; iz++) colBad |= ((col[iz] & 0x7f800000u) == 0x7f800000u);
        bad |= colBad;
    }
    if (bad) {
#pragma omp atomic write
        ctx->nonFinite = 1;
    }
    stepBarrier();
    int result;
#pragma omp atomic read
    result = ctx->nonFinite;
    return result != 0;
}

// Whether any of the first nsam samples of a receiver buffer is NaN or Inf, so
// that no file is written from a wavefield that has blown up between two checks.
bool buffersBlewUp(const StepContext *c, int nsam)
{
    const float *bufs[] = {c->recVx, c->recVz, c->recP, c->recTxx, c->recTzz, c->recTxz, c->recPp, c->recSs};
    for (const float *b : bufs) {
        if (!b) continue;
        for (int i = 0; i < c->rec.receiverCount; i++)
            for (int s = 0; s < nsam; s++)
                if (!std::isfinite(b[(size_t)i * c->rec.rec_ntsam + s])) return true;
    }
    return false;
}

// Steps between two checks of the wavefield for NaN or Inf: often enough to stop
// an unstable run promptly, rarely enough to cost well under 1% of a step.
constexpr int kFiniteCheckInterval = 10;

// Padded column and row of the interior origin of the pressure grid.
void pressureOrigin(const ModelGrid &mod, const BoundaryConditions &bnd, int *offX, int *offZ)
{
    *offX = mod.ioPx + ((bnd.left == EDGE_PML || bnd.left == EDGE_TAPER) ? bnd.ntaper : 0);
    *offZ = mod.ioPz + ((bnd.top == EDGE_PML || bnd.top == EDGE_TAPER) ? bnd.ntaper : 0);
}

// This thread's beam traces [i0, i1): those whose pressure column falls in the thread's
// block of the interior pressure columns, about the block the acoustic kernel's pressure
// pass has just written, so that much of it is still in this core's cache. The first and
// last threads also take the traces beyond the interior. Any split gives the same sums.
void beamTraces(const StepContext *c, int *i0, int *i1)
{
    const SnapshotPlan &sna = c->sna;
    const edges::Rect in = edges::pressureInterior(c->mod, c->bnd);
    const int nth = crewSize(), me = crewIndex();
    int a, b;
    crewBlock(in.x0, in.x1, a, b);
    int base, offZ;
    pressureOrigin(c->mod, c->bnd, &base, &offZ);
    base += sna.firstX;
    const int dec = std::max(sna.xDecimation, 1);
    // the first trace whose column is at or after col
    const auto trace = [&](int col) {
        const long long k = col <= base ? 0 : ((long long)col - base + dec - 1) / dec;
        return (int)std::min<long long>(k, sna.windowNx);
    };
    *i0 = me == 0 ? 0 : trace(a);
    *i1 = me == nth - 1 ? sna.windowNx : trace(b);
}

void runKernel(StepContext *c, int itime)
{
    const ModelGrid &mod = c->mod;
    switch (mod.ischeme) {
    case -1:
        acoustic4_qr(mod, c->src, c->wav, c->bnd, itime, c->ixsrc, c->izsrc, c->src_nwav, c->vx, c->vz,
                     c->tzz, c->buoyVx, c->buoyVz, c->modP, c->verbose);
        break;
    case 1:
        if (mod.iorder == 2)
            acoustic2(mod, c->src, c->wav, c->bnd, itime, c->ixsrc, c->izsrc, c->src_nwav, c->vx, c->vz,
                      c->tzz, c->buoyVx, c->buoyVz, c->modP, c->verbose);
        else if (mod.iorder == 4 && !mod.sh)
            acoustic4(mod, c->src, c->wav, c->bnd, itime, c->ixsrc, c->izsrc, c->src_nwav, c->vx, c->vz,
                      c->tzz, c->buoyVx, c->buoyVz, c->modP, c->verbose);
        else if (mod.iorder == 4)
            acousticSH4(mod, c->src, c->wav, c->bnd, itime, c->ixsrc, c->izsrc, c->src_nwav, c->vx, c->vz,
                        c->tzz, c->buoyVx, c->buoyVz, c->modP, c->verbose);
        else if (mod.iorder == 6)
            acoustic6(mod, c->src, c->wav, c->bnd, itime, c->ixsrc, c->izsrc, c->src_nwav, c->vx, c->vz,
                      c->tzz, c->buoyVx, c->buoyVz, c->modP, c->verbose);
        break;
    case 2:
        viscoacoustic4(mod, c->src, c->wav, c->bnd, itime, c->ixsrc, c->izsrc, c->src_nwav, c->vx, c->vz,
                       c->tzz, c->buoyVx, c->buoyVz, c->modP, c->relaxSigma, c->relaxEpsP, c->memoryP,
                       c->verbose);
        break;
    case 3:
        if (mod.iorder == 4)
            elastic4(mod, c->src, c->wav, c->bnd, itime, c->ixsrc, c->izsrc, c->src_nwav, c->vx, c->vz,
                     c->tzz, c->txx, c->txz, c->buoyVx, c->buoyVz, c->modP, c->modLambda, c->modMu,
                     c->verbose);
        else if (mod.iorder == 6)
            elastic6(mod, c->src, c->wav, c->bnd, itime, c->ixsrc, c->izsrc, c->src_nwav, c->vx, c->vz,
                     c->tzz, c->txx, c->txz, c->buoyVx, c->buoyVz, c->modP, c->modLambda, c->modMu,
                     c->verbose);
        break;
    case 4:
        viscoelastic4(mod, c->src, c->wav, c->bnd, itime, c->ixsrc, c->izsrc, c->src_nwav, c->vx, c->vz,
                      c->tzz, c->txx, c->txz, c->buoyVx, c->buoyVz, c->modP, c->modLambda, c->modMu,
                      c->relaxSigma, c->relaxEpsP, c->relaxEpsS, c->memoryTxz, c->memoryTxx, c->memoryTzz,
                      c->verbose);
        break;
    default: break;
    }
}

}  // namespace

void timeStepRegion(StepContext *c, int itime)
{
    if (itime == c->firstStep) threadAffinity();

    runKernel(c, itime);

    // A run that has become unstable stops here, before its values reach a file.
    if (itime % kFiniteCheckInterval == kFiniteCheckInterval - 1 || itime == c->endStep - 1) {
        if (wavefieldBlewUp(c)) {
#pragma omp master
            c->badStep = itime;
            stepBarrier();
            return;
        }
    }

    const ReceiverArray &rec = c->rec;
    const int dec = rec.timeDecimation > 0 ? rec.timeDecimation : 1;
    const bool recordStep = itime >= rec.delaySteps && (itime - rec.delaySteps) % dec == 0 && rec.rec_ntsam > 0;
#pragma omp master
    {
        if (recordStep) {
            c->isam = (itime - rec.delaySteps - dec * rec.rec_ntsam * c->ifile) / dec;
            getRecTimes(c->mod, rec, c->bnd, itime, c->isam, c->vx, c->vz, c->tzz, c->txx, c->txz, c->modP,
                        c->buoyVx, c->buoyVz, c->recVx, c->recVz, c->recTxx, c->recTzz, c->recTxz, c->recP,
                        c->recPp, c->recSs, c->recUdP, c->recUdVz, c->verbose);
            c->nrecorded++;
            const int j = (itime - rec.delaySteps) / dec + 1;
            if (j % rec.rec_ntsam == 0 && itime + dec < c->endStep) {
                if (buffersBlewUp(c, c->isam + 1)) {
                    c->nonFinite = 1;
                    c->badStep = itime;
                }
            }
            if (j % rec.rec_ntsam == 0 && itime + dec < c->endStep && !c->nonFinite) {
                c->ifile = j / rec.rec_ntsam;
                writeRec(rec, c->mod, c->bnd, c->wav, c->ixsrc, c->izsrc, c->isam + 1, c->ishot, c->ifile,
                         c->recVx, c->recVz, c->recTxx, c->recTzz, c->recTxz, c->recP, c->recPp, c->recSs,
                         c->recUdP, c->recUdVz, c->verbose);
            }
        }
        if (c->sna.snapCount)
            writeSnapTimes(c->mod, c->sna, c->bnd, c->ixsrc, c->izsrc, itime, c->vx, c->vz, c->tzz, c->txx,
                           c->txz, c->verbose);
    }
    // Beams are a pass over the whole window for every field each step: every thread adds
    // its own beam traces (each sample gets the same one addition, so the sums do not depend
    // on the thread count) while the master records; all of it only reads the wavefields.
    if (c->sna.beam) {
        int i0, i1;
        beamTraces(c, &i0, &i1);
        getBeamTimesColumns(c->mod, c->sna, c->bnd, i0, i1, c->vx, c->vz, c->tzz, c->txx, c->txz, c->beamVx,
                            c->beamVz, c->beamTxx, c->beamTzz, c->beamTxz, c->beamP, c->beamPp, c->beamSs);
    }
#pragma omp master
    if (c->verbose) {
        if (itime == c->firstStep + 100 * c->direction) c->t1 = wallclock_time();
        if (itime == c->firstStep + 500 * c->direction) {
            c->t2 = wallclock_time();
            c->perShot = (double)(c->endStep - c->firstStep) * c->direction * 0.0025 * (c->t2 - c->t1);
            vmess("Estimated compute time = %.2f s. per shot.", c->perShot);
            vmess("Estimated total compute time = %.2f s.", c->setupTime + c->shot.nshot * c->perShot);
        }
    }
    // The end of the step: nobody touches the wavefields before the master has
    // read them. A step in which the master reads nothing needs no barrier (the
    // kernel ended with one), and every thread takes the same decision.
    if (recordStep || c->sna.snapCount || c->sna.beam) {
        stepBarrier();
    }
}

namespace {

// Rows below row0 of column col over which modP equals ref. The scan stops at
// lastRow, so a column that holds ref all the way down yields lastRow - row0.
int rowsEqual(const float *modP, int n1, int col, int row0, int lastRow, float ref)
{
    int k = 0;
    while (row0 + k < lastRow && modP[(size_t)col * n1 + row0 + k] == ref) k++;
    return k;
}

// P velocity and density at the vz point (col, row) of the level of receiver 0.
// Usable means a positive, finite density and a non-zero velocity.
bool levelProperties(const ModelGrid &mod, const float *buoyVz, const float *modP, int col, int row,
                     float *cp, float *rho)
{
    if (col < 0 || col >= mod.paddedNx || row < 0 || row >= mod.paddedNz) return false;
    const size_t k = (size_t)col * mod.paddedNz + row;
    *rho = mod.dt / (mod.dx * buoyVz[k]);
    const float prod = buoyVz[k] * modP[k];
    *cp = (float)(((double)mod.dx / (double)mod.dt) * std::sqrt((double)prod));
    return std::isfinite(*rho) && *rho > 0.0f && std::isfinite(*cp) && *cp > 0.0f;
}

// The seven parameter records of the run.
struct Records {
    ModelGrid mod;
    ReceiverArray rec;
    SnapshotPlan sna;
    WaveletSpec wav;
    SourceArray src;
    ShotTable shot;
    BoundaryConditions bnd;
};

// The records filled by the set-up and checked, with every file the run will write, before
// anything is allocated.
Records readRecords(int verbose)
{
    Records r;
    std::memset(&r, 0, sizeof(r));
    getParameters(&r.mod, &r.rec, &r.sna, &r.wav, &r.src, &r.shot, &r.bnd, verbose);
    {
        // The decomposition reads its angle when it first runs.
        static const char *const readLater[] = {"kangle", nullptr};
        reportUnusedParameters(readLater);
    }
    // A file that cannot be written is found now, not after the modelling.
    checkOutputs(r.mod, r.rec, r.sna, r.src, r.shot, verbose);

    // every grid index in the kernels is a 32-bit int
    const ModelGrid &mod = r.mod;
    if (mod.paddedNz <= 0 || mod.paddedNx <= 0 ||
        (int64_t)mod.paddedNz * (int64_t)mod.paddedNx >= ((int64_t)1 << 31))
        verr("the padded grid of %d x %d points is too large: at most 2^31-1 points are supported; "
             "use a coarser grid or a smaller model", mod.paddedNz, mod.paddedNx);
    if (r.rec.receiverCount > 0 && r.rec.rec_ntsam > 65535)
        verr("rec_ntsam=%d: an SU trace holds at most 65535 samples; give rec_ntsam <= 65535 to split "
             "the record into files", r.rec.rec_ntsam);
    return r;
}

// Coefficients, relaxation and memory variables of the scheme.
void allocateCoefficients(GridAlloc &mem, const ModelGrid &mod, StepContext &c)
{
    const int sch = mod.ischeme;
    c.buoyVx = mem.grid(mod, "buoyVx");
    c.buoyVz = mem.grid(mod, "buoyVz");
    c.modP = mem.grid(mod, "modP");
    if (sch == 2) {
        c.relaxSigma = mem.grid(mod, "relaxSigma");
        c.relaxEpsP = mem.grid(mod, "relaxEpsP");
        c.memoryP = mem.grid(mod, "memoryP");
    }
    if (sch == 3 || sch == 4) {
        c.modLambda = mem.grid(mod, "modLambda");
        c.modMu = mem.grid(mod, "modMu");
    }
    if (sch == 4) {
        c.relaxSigma = mem.grid(mod, "relaxSigma");
        c.relaxEpsS = mem.grid(mod, "relaxEpsS");
        c.relaxEpsP = mem.grid(mod, "relaxEpsP");
        c.memoryTxz = mem.grid(mod, "memoryTxz");
        c.memoryTzz = mem.grid(mod, "memoryTzz");
        c.memoryTxx = mem.grid(mod, "memoryTxx");
    }
}

// The signature rows in one block; rows[i] is row i.
void allocateSignatures(GridAlloc &mem, const WaveletSpec &wav, std::vector<float *> &rows)
{
    const int nrows = wav.nx > 0 ? wav.nx : 1;
    rows.assign((size_t)nrows, nullptr);
    size_t total = 0;
    if (wav.wav_random) {
        for (int i = 0; i < nrows && i < wav.nx; i++) total += (size_t)wav.nsamp[i];
    } else {
        total = (size_t)(wav.nt > 0 ? wav.nt : 0) * (size_t)nrows;
    }
    // A random row is built over up to nt samples before it is cut to its own
    // length: the slack keeps the last row inside the block.
    const size_t slack = wav.nt > 0 ? (size_t)wav.nt : 0;
    float *block = mem.plain(total + slack, "the source signatures");
    size_t at = 0;
    for (int i = 0; i < nrows; i++) {
        rows[i] = block + at;
        at += wav.wav_random ? (i < wav.nx ? (size_t)wav.nsamp[i] : 0) : (size_t)wav.nt;
    }
}

// Wavefields, receiver buffers and the up/down buffers.
void allocateWavefields(GridAlloc &mem, const ModelGrid &mod, const ReceiverArray &rec, StepContext &c)
{
    c.vx = mem.grid(mod, "vx");
    c.vz = mem.grid(mod, "vz");
    c.tzz = mem.grid(mod, "the pressure");
    if (mod.ischeme > 2) {
        c.txz = mem.grid(mod, "txz");
        c.txx = mem.grid(mod, "txx");
    }
    const size_t recSize = (size_t)(rec.receiverCount > 0 ? rec.receiverCount : 0) *
                           (size_t)(rec.rec_ntsam > 0 ? rec.rec_ntsam : 0);
    if (rec.rec_type_vz) c.recVz = mem.plain(recSize, "the vz receivers");
    if (rec.rec_type_vx) c.recVx = mem.plain(recSize, "the vx receivers");
    if (rec.rec_type_p) c.recP = mem.plain(recSize, "the pressure receivers");
    if (rec.rec_type_txx) c.recTxx = mem.plain(recSize, "the txx receivers");
    if (rec.rec_type_tzz) c.recTzz = mem.plain(recSize, "the tzz receivers");
    if (rec.rec_type_txz) c.recTxz = mem.plain(recSize, "the txz receivers");
    if (rec.rec_type_pp) c.recPp = mem.plain(recSize, "the divergence receivers");
    if (rec.rec_type_ss) c.recSs = mem.plain(recSize, "the curl receivers");
    if (rec.rec_type_ud) {
        const size_t udSize = (size_t)mod.paddedNx * (size_t)(rec.rec_ntsam > 0 ? rec.rec_ntsam : 0);
        c.recUdP = mem.plain(udSize, "the up/down pressure");
        c.recUdVz = mem.plain(udSize, "the up/down velocity");
    }
}

// Beam buffers; they add up over all shots of the run.
void allocateBeams(GridAlloc &mem, const SnapshotPlan &sna, StepContext &c)
{
    if (!sna.beam) return;
    const size_t bs = (size_t)(sna.windowNz > 0 ? sna.windowNz : 0) * (size_t)(sna.windowNx > 0 ? sna.windowNx : 0);
    if (sna.sna_type_vz) c.beamVz = mem.plain(bs, "the vz beam");
    if (sna.sna_type_vx) c.beamVx = mem.plain(bs, "the vx beam");
    if (sna.sna_type_p) c.beamP = mem.plain(bs, "the pressure beam");
    if (sna.sna_type_txx) c.beamTxx = mem.plain(bs, "the txx beam");
    if (sna.sna_type_tzz) c.beamTzz = mem.plain(bs, "the tzz beam");
    if (sna.sna_type_txz) c.beamTxz = mem.plain(bs, "the txz beam");
    if (sna.sna_type_pp) c.beamPp = mem.plain(bs, "the divergence beam");
    if (sna.sna_type_ss) c.beamSs = mem.plain(bs, "the curl beam");
}

// Receivers and shots below zero-modulus layers, and the free-surface row of every column.
// offX, offZ: the padded column and row of the interior origin of the pressure grid.
void placeOnModel(Records &r, const float *modP, int offX, int offZ, int verbose)
{
    const ModelGrid &mod = r.mod;
    ReceiverArray &rec = r.rec;
    ShotTable &shot = r.shot;
    const int n1 = mod.paddedNz;
    const int lastRow = offZ + mod.nz - 1;
    auto columnOk = [&](int col) { return col >= 0 && col < mod.paddedNx; };
    if (rec.receiverCount > 0) {
        const int col0 = offX + rec.gridX[0], row0 = offZ + rec.gridZ[0];
        float ref = 0.0f;
        if (rec.sinkvel && columnOk(col0) && row0 >= 0 && row0 < n1) ref = modP[(size_t)col0 * n1 + row0];
        for (int i = 0; i < rec.receiverCount; i++) {
            const int col = offX + rec.gridX[i], row = offZ + rec.gridZ[i];
            const int k = (columnOk(col) && row >= 0) ? rowsEqual(modP, n1, col, row, lastRow, ref) : 0;
            rec.gridZ[i] += k + rec.sinkdepth;
            rec.posZ[i] += rec.sinkdepth * mod.dz;
            if (rec.gridZ[i] > mod.nz - 1)
                verr("receiver %d sinks to row %d, below the last model row %d: lower sinkdepth "
                     "(now %d) or move the receivers up", i, rec.gridZ[i], mod.nz - 1, rec.sinkdepth);
            if (verbose > 3)
                vmess("receiver position %d at grid[ix=%d, iz=%d] = (x=%f z=%f)", i, offX + rec.gridX[i],
                      offZ + rec.gridZ[i], mod.xmin + rec.posX[i], mod.zmin + rec.posZ[i]);
        }
    }
    for (int i = 0; i < shot.nshot; i++) {
        const int col = offX + shot.gridX[i], row = offZ + shot.gridZ[i];
        const int k = (columnOk(col) && row >= 0) ? rowsEqual(modP, n1, col, row, lastRow, 0.0f) : 0;
        shot.gridZ[i] += k + r.src.sinkdepth_src;
        if (shot.gridZ[i] > mod.nz - 1)
            verr("shot %d sinks to row %d, below the last model row %d: lower sinkdepth_src (now %d) "
                 "or move the shot up", i, shot.gridZ[i], mod.nz - 1, r.src.sinkdepth_src);
    }
    int *surface = r.bnd.surface;
    if (surface) {
        for (int ix = 0; ix < mod.nx; ix++) {
            const int col = offX + ix;
            if (!columnOk(col)) continue;
            const int row = offZ + rowsEqual(modP, n1, col, offZ, lastRow, 0.0f);
            surface[col] = row;
            if (verbose > 3 && row != offZ)
                vmess("Topgraphy surface x=%.2f z=%.2f", mod.xmin + ix * mod.dx, mod.zmin + (row - offZ) * mod.dz);
        }
        for (int col = 0; col < offX && col < mod.paddedNx; col++) surface[col] = surface[offX];
        // The right absorbing strip follows the last model column, as the left
        // one follows the first, so topography continues into both strips.
        for (int col = offX + mod.nx; col < mod.paddedNx; col++) surface[col] = surface[offX + mod.nx - 1];
    }
}

void reportShot(const StepContext &c)
{
    const ModelGrid &mod = c.mod;
    const ReceiverArray &rec = c.rec;
    if (!c.src.src_random) {
        vmess("Modeling source %d at gridpoints ix=%d iz=%d", c.ishot, c.ixsrc, c.izsrc);
        vmess(" which are actual positions x=%.2f z=%.2f", mod.xmin + c.ixsrc * mod.dx, mod.zmin + c.izsrc * mod.dz);
    }
    if (rec.receiverCount > 0) {
        const int l = rec.receiverCount - 1;
        vmess("Receivers at gridpoint x-range ix=%d - %d", rec.gridX[0], rec.gridX[l]);
        vmess(" which are actual positions x=%.2f - %.2f", mod.xmin + rec.posX[0], mod.xmin + rec.posX[l]);
        vmess("Receivers at gridpoint z-range iz=%d - %d", rec.gridZ[0], rec.gridZ[l]);
        vmess(" which are actual positions z=%.2f - %.2f", mod.zmin + rec.posZ[0], mod.zmin + rec.posZ[l]);
    } else {
        vmess("No receivers");
    }
}

// The time steps of one shot from zero wavefields. One team for the whole shot: each step
// ends with a barrier in place of a join, which saves a fork per step and keeps every
// thread on its columns.
void timeLoop(StepContext &c)
{
    const ModelGrid &mod = c.mod;
#pragma omp parallel
    {
        setFlushToZero();
        zeroGrid(mod, c.vx);
        zeroGrid(mod, c.vz);
        zeroGrid(mod, c.tzz);
        zeroGrid(mod, c.memoryP);
        zeroGrid(mod, c.txz);
        zeroGrid(mod, c.txx);
        zeroGrid(mod, c.memoryTxz);
        zeroGrid(mod, c.memoryTzz);
        zeroGrid(mod, c.memoryTxx);
        crewSteps(c.firstStep, c.endStep, c.direction, [&c](int it) {
            timeStepRegion(&c, it);
            return !c.nonFinite;
        });
    }
}

// scale=1: every pressure trace still in the buffer times the square root of its distance
// to the source.
void scaleByDistance(const StepContext &c)
{
    const ModelGrid &mod = c.mod;
    const ReceiverArray &rec = c.rec;
    const float Sx = mod.xmin + c.ixsrc * mod.dx, Sz = mod.zmin + c.izsrc * mod.dz;
    for (int i = 0; i < rec.receiverCount; i++) {
        const float Rx = (mod.xmin + rec.posX[i]) - Sx;
        const float Rz = (mod.zmin + rec.posZ[i]) - Sz;
        const float R = std::sqrt(Rx * Rx + Rz * Rz);
        std::fprintf(stderr, "Rec %d is scaled with distance %f R=%.2f,%.2f S=%.2f,%.2f\n", i, R, Rx, Rz, Sx, Sz);
        const double g = std::sqrt((double)R);
        float *tr = c.recP + (size_t)i * rec.rec_ntsam;
        for (int s = 0; s < rec.rec_ntsam; s++) tr[s] = (float)(tr[s] * g);
    }
}

// One shot: the time loop, then what is left in the receiver buffers and the beams.
void runShot(StepContext &c, int ishot, bool scaleP)
{
    const ModelGrid &mod = c.mod;
    c.ishot = ishot;
    c.ixsrc = c.shot.gridX[ishot];
    c.izsrc = c.shot.gridZ[ishot];
    c.ifile = 0;
    c.nrecorded = 0;
    c.nonFinite = 0;
    c.badStep = -1;
    if (c.verbose) reportShot(c);

    timeLoop(c);
    if (c.nonFinite)
        verr("the wavefield holds NaN or Inf at time step %d (t=%.4f s) of shot %d: the modelling is "
             "unstable; lower dt or raise dx (the stability check warns about this unless "
             "disable_check is set).",
             c.badStep, c.badStep * mod.dt, ishot);

    if (c.ifile != 0) c.ifile += 1;
    if (scaleP) scaleByDistance(c);
    if (c.nrecorded > 0 && buffersBlewUp(&c, c.isam + 1))
        verr("the receiver samples of shot %d hold NaN or Inf: the modelling is unstable; lower dt or "
             "raise dx.", ishot);
    if (c.nrecorded > 0) {
        writeRec(c.rec, mod, c.bnd, c.wav, c.ixsrc, c.izsrc, c.isam + 1, ishot, c.ifile, c.recVx, c.recVz,
                 c.recTxx, c.recTzz, c.recTxz, c.recP, c.recPp, c.recSs, c.recUdP, c.recUdVz, c.verbose);
    }
    writeBeams(mod, c.sna, c.ixsrc, c.izsrc, ishot, c.ifile, c.beamVx, c.beamVz, c.beamTxx, c.beamTzz,
               c.beamTxz, c.beamP, c.beamPp, c.beamSs, c.verbose);
}

}  // namespace

int tremoraMain(int argc, char **argv)
{
    setFlushToZero();
    const double t0 = wallclock_time();
    initargs(argc, argv);
    requestdoc(0);
    int verbose = 0;
    if (!getparint1("verbose", &verbose)) verbose = 0;

    // Every result file waits under a temporary name until the last shot is done.
    outputDeferCommit();
    Records r = readRecords(verbose);
    ModelGrid &mod = r.mod;
    ReceiverArray &rec = r.rec;

    GridAlloc mem;
    StepContext c;
    std::memset(&c, 0, sizeof(c));
    allocateCoefficients(mem, mod, c);
    allocStoreSourceOnSurface(r.src);
    readModel(mod, r.bnd, c.buoyVx, c.buoyVz, c.modP, c.modLambda, c.modMu, c.relaxSigma, c.relaxEpsS,
              c.relaxEpsP);
    std::vector<float *> rows;
    allocateSignatures(mem, r.wav, rows);
    c.src_nwav = rows.data();
    defineSource(r.wav, r.src, mod, c.src_nwav, mod.grid_dir, verbose);
    allocateWavefields(mem, mod, rec, c);

    // level properties at receiver 0, before it sinks
    bool levelUsable = false;
    if (rec.receiverCount > 0)
        levelUsable = levelProperties(mod, c.buoyVz, c.modP, rec.gridX[0] + mod.ioZx, rec.gridZ[0] + mod.ioZz,
                                      &rec.cp, &rec.rho);
    allocateBeams(mem, r.sna, c);

    if (verbose) {
        c.setupTime = wallclock_time() - t0;
        vmess("*******************************************");
        vmess("************* runtime info ****************");
        vmess("*******************************************");
        vmess("CPU time for intializing arrays and model = %f", c.setupTime);
    }

    int offX, offZ;
    pressureOrigin(mod, r.bnd, &offX, &offZ);
    placeOnModel(r, c.modP, offX, offZ, verbose);
    warnPressureOnFreeSurface(mod, rec, r.bnd, offX, offZ);
    // With zero modulus at receiver 0's given point the level would have zero
    // velocity or no density, and the up/down operator would divide by zero there.
    if (rec.receiverCount > 0 && !levelUsable) {
        levelUsable = levelProperties(mod, c.buoyVz, c.modP, rec.gridX[0] + mod.ioZx, rec.gridZ[0] + mod.ioZz,
                                      &rec.cp, &rec.rho);
        if (verbose) vmess("level properties taken at the sunk position of receiver 0: cp=%.2f rho=%.2f", rec.cp, rec.rho);
    }
    if (verbose > 3) writeSrcRecPos(&mod, &rec, &r.src, &r.shot);

    const bool scaleP = (rec.scale == 1) && c.recP;
    if (rec.scale == 1 && !c.recP)
        vwarn("scale=1 scales the pressure traces, but no pressure is recorded (rec_type_p=0): no scaling");

    c.mod = mod; c.rec = rec; c.sna = r.sna; c.wav = r.wav; c.src = r.src; c.shot = r.shot; c.bnd = r.bnd;
    c.verbose = verbose;
    c.firstStep = 0;
    c.endStep = mod.nt;
    c.direction = 1;
    c.isam = 0;
    for (int ishot = 0; ishot < r.shot.nshot; ishot++) runShot(c, ishot, scaleP);

    outputCommitAll();
    if (verbose) vmess("Total compute time FD modelling = %.2f s.", wallclock_time() - t0);
    initargs(argc, argv);
    freeStoreSourceOnSurface();
    return 0;
}
