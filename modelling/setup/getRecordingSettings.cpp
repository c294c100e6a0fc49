// Snapshot and beam windows, receiver sampling, receiver geometry and fields, and their
// reports: the recording step of getParameters.
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include "common.h"
#include "gridPoints.h"
#include "setup_internal.h"
#include "setup_sources.h"

namespace {

// An SU trace stores its sample count in 16 bits.
const int kMaxTraceSamples = 65535;

// Falls back to a fixed name while xargv is null, so the report lines printed directly with
// fprintf still get a prefix.
const char *progName() { return xargv ? xargv[0] : "tremora"; }

// The caller pads the title with asterisks to the 43 characters of the rules above and below;
// nothing is centred or cut here.
void titleBlock(const char *title)
{
    vmess("*******************************************");
    vmess("%s", title);
    vmess("*******************************************");
}

// The window as asked, in metres and in the model's own coordinates. computeWindow turns it into
// grid indices without altering it, so the snapshot and beam branches can both start from the same
// request.
struct Window {
    float xsnap1, xsnap2, zsnap1, zsnap2, dxsnap, dzsnap;
};

// Fills the decimations and the first/last rows and columns of the shared snapshot and
// beam window; what names the caller in the refusal of an inverted window.
void computeWindow(const ModelGrid *mod, const SetupContext *ctx, const Window &w, SnapshotPlan *sna,
                   const char *what, bool wholeGrid)
{
    const float rdx = 1.0f / mod->dx, rdz = 1.0f / mod->dz;
    // The order is tested on the values as asked, before they are clamped. With a model ending at
    // x=5000, xsnap1=9000 and xsnap2=8000 would both clamp to 5000 and the inversion would go
    // unnoticed. Equal bounds pass and give a single column.
    if (w.xsnap1 > w.xsnap2)
        verr("%s window: xsnap1=%g lies beyond xsnap2=%g", what, w.xsnap1, w.xsnap2);
    if (w.zsnap1 > w.zsnap2)
        verr("%s window: zsnap1=%g lies beyond zsnap2=%g", what, w.zsnap1, w.zsnap2);
    // Steps are rounded to whole grid spacings: with dx=10, dxsnap=24 gives 2 (20 m), while
    // dxsnap=4 rounds to 0 and is raised to 1. The decimation divides the window span further
    // down, so it must not stay 0.
    sna->xDecimation = NINT(w.dxsnap * rdx);
    if (sna->xDecimation < 1) sna->xDecimation = 1;
    sna->zDecimation = NINT(w.dzsnap * rdz);
    if (sna->zDecimation < 1) sna->zDecimation = 1;
    // Bounds outside the model are pulled to its edge without a message. A window lying wholly
    // beyond xmax therefore shrinks to the last column instead of being refused.
    float x1 = std::fmin(std::fmax(w.xsnap1, mod->xmin), ctx->xmax);
    float x2 = std::fmin(std::fmax(w.xsnap2, mod->xmin), ctx->xmax);
    float z1 = std::fmin(std::fmax(w.zsnap1, mod->zmin), ctx->zmax);
    float z2 = std::fmin(std::fmax(w.zsnap2, mod->zmin), ctx->zmax);
    // Indices count from the interior model origin, so 0 is the column at xmin; absorbing strips
    // are not included.
    sna->firstX = NINT(rdx * (x1 - mod->xmin));
    sna->lastX = NINT(rdx * (x2 - mod->xmin));
    sna->firstZ = NINT(rdz * (z1 - mod->zmin));
    sna->lastZ = NINT(rdz * (z2 - mod->zmin));
    // The first column plus the whole steps that fit. With firstX=10, lastX=25 and a decimation of
    // 4, 15/4 gives 3, so windowNx is 4: columns 10, 14, 18 and 22. Column 25 bounds the window
    // but is not sampled.
    sna->windowNx = (sna->lastX - sna->firstX) / sna->xDecimation + 1;
    sna->windowNz = (sna->lastZ - sna->firstZ) / sna->zDecimation + 1;
    // Snapshots with the boundaries hold whole padded columns; beams always the window.
    int traceLength = wholeGrid ? mod->paddedNz : sna->windowNz;
    // A trace runs along depth, so the limit applies to the number of rows; the number of columns
    // sets how many traces there are and is not limited here.
    if (traceLength > kMaxTraceSamples)
        verr("%s window of %d samples per trace exceeds the %d an SU trace can hold; "
             "raise dzsnap or narrow zsnap1/zsnap2", what, traceLength, kMaxTraceSamples);
}

// A field flag for which the scheme has no field: it is read all the same (so it is not
// reported as a misspelt name) and, when set, said to be ignored with what records the
// nearest field the scheme does have.
void ignoredFieldFlag(const char *name, const ModelGrid *mod, const char *instead)
{
    // Starts at 0 so that an absent flag stays silent. An explicit 0 is silent too, since it asks
    // for nothing.
    int v = 0;
    if (getparint1(name, &v) && v)
        vwarn("%s=%d is ignored: the %s scheme ischeme=%d has no such field; %s", name, v,
              mod->ischeme > 2 ? "elastic" : "acoustic", mod->ischeme, instead);
}

// Names among `names` that were given, as one comma-separated text for a message.
std::string givenNames(std::initializer_list<std::pair<const char *, bool>> names)
{
    std::string out;
    // The separator goes in front of each name but the first: xsnap1 and dxsnap given, xsnap2 not,
    // yields "xsnap1, dxsnap". The caller looks for a comma to choose between singular and plural
    // wording, so the names of a group tested that way must not contain one.
    for (const auto &n : names)
        if (n.second) out += (out.empty() ? "" : ", ") + std::string(n.first);
    return out;
}

// Converts the indices back to metres, so the user sees the window after rounding and clamping
// rather than the one asked: dxsnap=24 on a 10 m grid is reported as 20. The maxima are the window
// bounds, which can lie past the last sampled row or column.
void windowReport(const ModelGrid *mod, const SnapshotPlan *sna)
{
    vmess("nzsnap  = %d nxsnap  = %d ", sna->windowNz, sna->windowNx);
    vmess("dzsnap  = %f dxsnap  = %f ", mod->dz * sna->zDecimation, mod->dx * sna->xDecimation);
    vmess("zmin    = %f zmax    = %f ", mod->zmin + sna->firstZ * mod->dz, mod->zmin + sna->lastZ * mod->dz);
    vmess("xmin    = %f xmax    = %f ", mod->xmin + sna->firstX * mod->dx, mod->xmin + sna->lastX * mod->dx);
}

// The line is put together piece by piece because the number of names depends on the flags; the
// prefix is therefore written by hand and the newline comes last.
void fieldTypes(const char *label, const ModelGrid *mod, const SnapshotPlan *sna)
{
    fflush(stderr);
    fprintf(stderr, "    %s: %s", progName(), label);
    if (sna->sna_type_vz) fprintf(stderr, "Vz ");
    if (sna->sna_type_vx) fprintf(stderr, "Vx ");
    if (sna->sna_type_p) fprintf(stderr, "p ");
    if (mod->ischeme > 2) {
        if (sna->sna_type_txx) fprintf(stderr, "Txx ");
        if (sna->sna_type_tzz) fprintf(stderr, "Tzz ");
        if (sna->sna_type_txz) fprintf(stderr, "Txz ");
        if (sna->sna_type_pp) fprintf(stderr, "P ");
        if (sna->sna_type_ss) fprintf(stderr, "S ");
    }
    fprintf(stderr, "\n");
}

} // namespace

// Needs the grid, time axis, padding and boundary types already set in mod, ctx and bnd. The order
// of the steps matters: the window and field flags are read before the snapshot and beam branches
// that share them, recvPar runs before anything uses receiverCount, and the interpolation modes
// are settled before the receiver points are checked. In src just sinkdepth_src is written; wav
// and shot are left alone. Unusable settings go to verr, ignored or adjusted ones mostly to vwarn.
int getRecordingSettings(const SetupContext *ctx, ModelGrid *mod, ReceiverArray *rec,
                         SnapshotPlan *sna, WaveletSpec *wav, SourceArray *src,
                         ShotTable *shot, BoundaryConditions *bnd)
{
    (void)shot;
    const int verbose = ctx->verbose;
    const float rdt = ctx->rdt;
    const float dt = mod->dt;

    // ---- Snapshots ----
    float tsnap1 = 0.1f, tsnap2 = 0.0f, dtsnap = 0.1f;
    Window w{mod->xmin, ctx->xmax, mod->zmin, ctx->zmax, mod->dx, mod->dz};
    // Neutral values come first, so sna is fully defined even when neither branch below runs: an
    // empty window, and decimations of 1 that can still serve as divisors.
    sna->snapCount = 0;
    sna->delaySteps = 0;
    sna->timeDecimation = 1;
    sna->xDecimation = sna->zDecimation = 1;
    sna->windowNx = sna->windowNz = 0;
    sna->firstX = sna->lastX = sna->firstZ = sna->lastZ = 0;
    sna->sna_vxvztime = 0;
    sna->beam = 0;
    sna->snapwithbnd = 0;
    getparfloat1("tsnap1", &tsnap1);
    getparfloat1("tsnap2", &tsnap2);
    // A positive return means the parameter was given; otherwise the default stays in place. These
    // flags let the no-effect warning after the beams name what the user really typed.
    const bool dtsnapGiven = getparfloat1("dtsnap", &dtsnap) > 0;
    const bool dxsnapGiven = getparfloat1("dxsnap", &w.dxsnap) > 0;
    const bool dzsnapGiven = getparfloat1("dzsnap", &w.dzsnap) > 0;
    const bool xsnap1Given = getparfloat1("xsnap1", &w.xsnap1) > 0;
    const bool xsnap2Given = getparfloat1("xsnap2", &w.xsnap2) > 0;
    const bool zsnap1Given = getparfloat1("zsnap1", &w.zsnap1) > 0;
    const bool zsnap2Given = getparfloat1("zsnap2", &w.zsnap2) > 0;
    const bool vxvzGiven = getparint1("sna_vxvztime", &sna->sna_vxvztime) > 0;
    getparint1("beam", &sna->beam);
    const bool withbndGiven = getparint1("snapwithbnd", &sna->snapwithbnd) > 0;
    sna->sna_type_vz = 1;
    sna->sna_type_vx = 0;
    const bool typeVzGiven = getparint1("sna_type_vz", &sna->sna_type_vz) > 0;
    const bool typeVxGiven = getparint1("sna_type_vx", &sna->sna_type_vx) > 0;
    bool typesGiven = typeVzGiven || typeVxGiven;
    // Cleared for all schemes, so later tests such as anyField can read these flags without
    // looking at ischeme first.
    sna->sna_type_txx = sna->sna_type_tzz = sna->sna_type_txz = sna->sna_type_pp = sna->sna_type_ss = 0;
    if (mod->ischeme < 3) {
        sna->sna_type_p = 1;
        // The read stands to the left of || on purpose. With typesGiven first, an earlier flag
        // that was given would short-circuit the expression and this parameter would never be
        // read. The same holds for the elastic flags below.
        typesGiven = (getparint1("sna_type_p", &sna->sna_type_p) > 0) || typesGiven;
        for (const char *name : {"sna_type_txx", "sna_type_tzz", "sna_type_txz", "sna_type_pp", "sna_type_ss"})
            ignoredFieldFlag(name, mod, "snapshots of the pressure are sna_type_p=1");
    } else {
        sna->sna_type_p = 0;
        ignoredFieldFlag("sna_type_p", mod,
                         "snapshots of the normal stresses are sna_type_tzz=1 and sna_type_txx=1, of the "
                         "divergence sna_type_pp=1");
        typesGiven = (getparint1("sna_type_txx", &sna->sna_type_txx) > 0) || typesGiven;
        typesGiven = (getparint1("sna_type_tzz", &sna->sna_type_tzz) > 0) || typesGiven;
        typesGiven = (getparint1("sna_type_txz", &sna->sna_type_txz) > 0) || typesGiven;
        typesGiven = (getparint1("sna_type_pp", &sna->sna_type_pp) > 0) || typesGiven;
        typesGiven = (getparint1("sna_type_ss", &sna->sna_type_ss) > 0) || typesGiven;
    }
    const bool anyField = sna->sna_type_vz || sna->sna_type_vx || sna->sna_type_p || sna->sna_type_txx ||
                          sna->sna_type_tzz || sna->sna_type_txz || sna->sna_type_pp || sna->sna_type_ss;

    // Equal times count as a request for one snapshot. With neither time given, tsnap2=0 lies
    // before tsnap1=0.1, so snapshots are off by default; tsnap2=0.5 alone turns them on.
    const bool snapshots = !(tsnap2 < tsnap1);
    if (!snapshots) {
        if (verbose) titleBlock("*************** no snapshots **************");
    } else {
        // Written as a negated comparison so that a NaN is refused as well; dtsnap is a divisor
        // below.
        if (!(dtsnap > 0.0f)) verr("dtsnap=%g: the time between snapshots must be positive", dtsnap);
        sna->timeDecimation = NINT(dtsnap * rdt);
        if (sna->timeDecimation < 1) sna->timeDecimation = 1;
        sna->delaySteps = NINT(tsnap1 * rdt);
        computeWindow(mod, ctx, w, sna, "Snapshot", sna->snapwithbnd != 0);
        // q1 is how many further snapshots fit in the run after the first, q2 how many were asked.
        // With nt=1001, dt=0.001, tsnap1=0.1, tsnap2=2 and dtsnap=0.1, q1 is (1001-100-1)/100=9
        // and q2 is 19, so 10 snapshots are taken, at steps 100 to 1000.
        int q1 = (mod->nt - sna->delaySteps - 1) / sna->timeDecimation;
        int q2 = NINT((tsnap2 - tsnap1) / dtsnap);
        // The count alone does not reveal a late start, because integer division truncates towards
        // zero: nt=1001 with a delay of 1050 and a decimation of 100 gives -50/100=0 and thus a
        // count of 1. That is why the delay is compared with the last step separately.
        sna->snapCount = (q1 < q2 ? q1 : q2) + 1;
        // A first snapshot after the last time step leaves none that fit in the run.
        if (sna->delaySteps > mod->nt - 1 || sna->snapCount < 0) {
            sna->snapCount = 0;
            vwarn("tsnap1=%g lies beyond the modelled time tmod=%g: no snapshot is taken; lower tsnap1 "
                  "or raise tmod", tsnap1, mod->tmod);
        }
        // A warning rather than a refusal, since receivers can still give output.
        if (sna->snapCount > 0 && !anyField)
            vwarn("snapshots are asked (tsnap1=%g tsnap2=%g) but every sna_type_* flag is 0: no "
                  "snapshot file is written; set sna_type_vz=1 or another sna_type_* flag",
                  tsnap1, tsnap2);
        // A whole-grid snapshot places traces in the absorbing strips as well; their
        // x positions must fit the millimetre header word too.
        if (sna->snapCount > 0 && sna->snapwithbnd) {
            // The padded grid starts ntaper columns left of xmin when the left edge is a PML or a
            // taper: xmin=0, ntaper=50 and dx=10 put the first trace at x=-500. For other edge
            // types the first trace is taken to be at xmin.
            const bool leftAbs = bnd->left == EDGE_PML || bnd->left == EDGE_TAPER;
            const float f2 = leftAbs ? mod->xmin - bnd->ntaper * mod->dx : mod->xmin;
            const float xend = f2 + (float)(mod->paddedNx - 1) * mod->dx;
            if (!fitsHeaderWord(f2) || !fitsHeaderWord(xend))
                verr("snapwithbnd=1: the whole-grid snapshots reach x=%.3f..%.3f m with the absorbing "
                     "strips, beyond the +-2147483 m that the millimetre coordinates of a trace "
                     "header hold; shift the origin f2 of the model files or set snapwithbnd=0",
                     f2, xend);
        }
        if (verbose) {
            titleBlock("************* snap shot info **************");
            vmess("tsnap1  = %f tsnap2  = %f ", tsnap1, tsnap2);
            vmess("dtsnap  = %f Nsnap   = %d ", dtsnap, sna->snapCount);
            windowReport(mod, sna);
            if (sna->sna_vxvztime) vmess("vx/vz snapshot time  : t+0.5*dt ");
            else vmess("vx/vz snapshot time  : t-0.5*dt ");
            fieldTypes("Snapshot types        : ", mod, sna);
        }
    }

    // ---- Beams ----
    if (!sna->beam) {
        if (verbose) titleBlock("**************** no beams *****************");
    } else {
        // Works from the same request as the snapshots, so with both switched on the window comes
        // out the same. What differs is the name in the messages and the trace length, which here
        // is the window's rows and not the padded column; both limits then have to hold.
        computeWindow(mod, ctx, w, sna, "Beam", false);
        if (!anyField)
            vwarn("beam=1 but every sna_type_* flag is 0: no beam file is written; set sna_type_vz=1 "
                  "or another sna_type_* flag");
        if (verbose) {
            titleBlock("**************** beam info ****************");
            windowReport(mod, sna);
            fieldTypes("Beam types            : ", mod, sna);
        }
    }

    // Settings of snapshots and beams that nothing takes.
    if (!snapshots) {
        // Two groups, because beams use the window and the field flags too, whereas the settings
        // gathered in the second text matter to snapshots alone. With beam=1 just the second group
        // is without effect.
        const std::string window = givenNames({{"xsnap1", xsnap1Given}, {"xsnap2", xsnap2Given},
                                               {"zsnap1", zsnap1Given}, {"zsnap2", zsnap2Given},
                                               {"dxsnap", dxsnapGiven}, {"dzsnap", dzsnapGiven},
                                               {"the sna_type_* flags", typesGiven}});
        const std::string only = givenNames({{"dtsnap", dtsnapGiven}, {"snapwithbnd", withbndGiven},
                                             {"sna_vxvztime", vxvzGiven}});
        // Both texts are joined into one list, with a separator when neither is empty: xsnap1 and
        // dtsnap given, without snapshots or beams, starts the warning with "xsnap1, dtsnap".
        if (!sna->beam && !(window.empty() && only.empty()))
            vwarn("%s%s%s: no effect, as there are no snapshots (tsnap2=%g lies before tsnap1=%g) and "
                  "no beams (beam=0); set tsnap1 <= tsnap2 for snapshots or beam=1 for beams",
                  window.c_str(), window.empty() || only.empty() ? "" : ", ", only.c_str(), tsnap2, tsnap1);
        else if (sna->beam && !only.empty())
            vwarn("%s: no effect, as %s only snapshots and there are none (tsnap2=%g lies before "
                  "tsnap1=%g); set tsnap1 <= tsnap2 for snapshots", only.c_str(),
                  only.find(',') == std::string::npos ? "it concerns" : "they concern", tsnap2, tsnap1);
    }

    // ---- Receiver recording settings ----
    rec->sinkdepth = 0;
    src->sinkdepth_src = 0;
    rec->sinkvel = 0;
    getparint1("sinkdepth", &rec->sinkdepth);
    getparint1("sinkdepth_src", &src->sinkdepth_src);
    getparint1("sinkvel", &rec->sinkvel);
    float dtrcv = 0.004f;
    getparfloat1("dtrcv", &dtrcv);
    if (!(dtrcv > 0.0f)) verr("dtrcv=%g: the receiver sampling interval must be positive", dtrcv);
    rec->timeDecimation = NINT(dtrcv * rdt);
    if (rec->timeDecimation < 1) {
        // Below half a time step the interval would round to no step at all; every step
        // is then recorded.
        vwarn("dtrcv=%g is shorter than half the time step dt=%g; receivers are sampled every step", dtrcv, dt);
        rec->timeDecimation = 1;
    }
    // The interval really used, a whole number of time steps. With dt=0.0015, dtrcv=0.004 is 2.67
    // steps, rounded to 3, so sampling is at 0.0045 s. The record length and the report below use
    // this value, not the one asked.
    const float dtrcvEff = rec->timeDecimation * dt;
    float rec_delay = 0.0f;
    // Read here for the sign check and the messages. This function does not set rec->delaySteps
    // itself; it reads that field after recvPar has run.
    getparfloat1("rec_delay", &rec_delay);
    if (rec_delay < 0.0f) verr("rec_delay=%g: the receiver delay cannot be negative", rec_delay);
    // Counts the samples at both ends: tmod=2 at 0.004 s gives 500 intervals and 501 samples.
    const int fullRecord = NINT(mod->tmod / dtrcvEff) + 1;
    rec->rec_ntsam = fullRecord;
    getparint1("rec_ntsam", &rec->rec_ntsam);
    if (rec->rec_ntsam < 1) verr("rec_ntsam=%d: a receiver file needs at least one sample", rec->rec_ntsam);
    rec->rec_int_p = rec->rec_int_vx = rec->rec_int_vz = 0;
    // Whether a mode was given must be remembered, because rrcv changes the default of the modes
    // that were not.
    const bool intPGiven = getparint1("rec_int_p", &rec->rec_int_p) > 0;
    const bool intVxGiven = getparint1("rec_int_vx", &rec->rec_int_vx) > 0;
    const bool intVzGiven = getparint1("rec_int_vz", &rec->rec_int_vz) > 0;
    rec->scale = 0;
    getparint1("scale", &rec->scale);
    // A request beyond the modelled time is cut without a message: 2000 becomes 501 in a run that
    // holds 501. A smaller request is kept and leads to several files, as the report announces.
    if (rec->rec_ntsam > fullRecord) rec->rec_ntsam = fullRecord;
    // Longer records are split over numbered files rather than overflowing the 16-bit ns.
    if (rec->rec_ntsam > kMaxTraceSamples) rec->rec_ntsam = kMaxTraceSamples;

    // ---- Receiver geometry ----
    recvPar(rec, mod->xmin, mod->zmin, mod->dx, mod->dz, mod->nx, mod->nz);
    // A first recorded step after the last time step leaves the receivers without a
    // single sample: the run would model every shot and write nothing of it.
    if (rec->receiverCount > 0 && rec->delaySteps > mod->nt - 1)
        verr("no receiver sample falls inside the modelled time: rec_delay=%g lies beyond tmod=%g; "
             "lower rec_delay or raise tmod", rec_delay, mod->tmod);
    // The run goes on without receivers, as snapshots or beams may still be wanted. The later
    // steps therefore have to cope with a count of 0, and the report must not touch the position
    // arrays then.
    if (rec->receiverCount == 0)
        vwarn("no receiver is laid out (the receiver parameters give none): no receiver file is "
              "written");

    // ---- Recorded fields ----
    rec->rec_type_vz = 1;
    rec->rec_type_vx = 0;
    rec->rec_type_ud = 0;
    getparint1("rec_type_vz", &rec->rec_type_vz);
    getparint1("rec_type_vx", &rec->rec_type_vx);
    getparint1("rec_type_ud", &rec->rec_type_ud);
    if (mod->ischeme != 1 && rec->rec_type_ud == 1)
        warn("Receiver decomposition only implemented for acoustis scheme (1)");
    // The decomposition reads kangle only when it first runs, after receiver files
    // are written; a malformed value is refused here, before any output exists.
    if (rec->rec_type_ud) {
        float kangle;
        getparfloat1("kangle", &kangle);
    }
    // Cleared before the scheme is considered, so the test for a run that records nothing can look
    // at all flags whatever the scheme.
    rec->rec_type_txx = rec->rec_type_tzz = rec->rec_type_txz = rec->rec_type_pp = rec->rec_type_ss = 0;
    if (mod->ischeme > 2) {
        rec->rec_type_p = 0;
        ignoredFieldFlag("rec_type_p", mod,
                         "record the normal stresses with rec_type_tzz=1 and rec_type_txx=1, or the "
                         "divergence with rec_type_pp=1");
        getparint1("rec_type_txx", &rec->rec_type_txx);
        getparint1("rec_type_tzz", &rec->rec_type_tzz);
        getparint1("rec_type_txz", &rec->rec_type_txz);
        getparint1("rec_type_pp", &rec->rec_type_pp);
        getparint1("rec_type_ss", &rec->rec_type_ss);
    } else {
        rec->rec_type_p = 1;
        getparint1("rec_type_p", &rec->rec_type_p);
        for (const char *name : {"rec_type_txx", "rec_type_tzz", "rec_type_txz", "rec_type_pp", "rec_type_ss"})
            ignoredFieldFlag(name, mod, "record the pressure with rec_type_p=1");
    }
    // Skipped without receivers, where the earlier warning has already said that no file is
    // written. The decomposition flag counts as a recorded field.
    if (rec->receiverCount > 0 &&
        !(rec->rec_type_vz || rec->rec_type_vx || rec->rec_type_p || rec->rec_type_txx || rec->rec_type_tzz ||
          rec->rec_type_txz || rec->rec_type_pp || rec->rec_type_ss || rec->rec_type_ud))
        vwarn("every rec_type_* flag is 0: the %d receivers record nothing and no receiver file is "
              "written; set rec_type_vz=1 or another rec_type_* flag", rec->receiverCount);

    // ---- Interpolation ----
    float rrcv;
    // What matters here is that rrcv was given, not its value: it moves the default of each mode
    // to 3, interpolation to the exact receiver position. Modes given explicitly survive this
    // step.
    if (getparfloat1("rrcv", &rrcv) > 0) {
        if (!intPGiven) rec->rec_int_p = 3;
        if (!intVxGiven) rec->rec_int_vx = 3;
        if (!intVzGiven) rec->rec_int_vz = 3;
    }
    // Tests the final pressure mode, whether typed or defaulted. With rrcv and rec_int_vx=1 but no
    // rec_int_p, the pressure mode becomes 3 and vx is then forced from 1 to 3 with a warning.
    // Adding rec_int_p=0 keeps vx at 1 and leaves vz at its rrcv default of 3.
    if (rec->rec_int_p == 3) {
        // Exact-position pressure takes every field along; a mode given for vx or vz
        // gives way.
        auto overridden = [&](const char *name, bool given, int *mode) {
            // Warns just when a typed value is really changed; a default gives way silently.
            if (given && *mode != 3)
                vwarn("%s=%d is overridden by rec_int_p=3%s, which interpolates every field to the "
                      "exact receiver positions; give rec_int_p another mode to keep it", name, *mode,
                      intPGiven ? "" : " (the default with rrcv)");
            *mode = 3;
        };
        overridden("rec_int_vx", intVxGiven, &rec->rec_int_vx);
        overridden("rec_int_vz", intVzGiven, &rec->rec_int_vz);
    }

    // The check is handed rec as a whole, so it runs once the geometry, field flags and
    // interpolation modes are final.
    for (int i = 0; i < rec->receiverCount; i++) checkReceiverPoints(mod, bnd, rec, i);

    // ---- Receiver report ----
    if (verbose) {
        if (rec->receiverCount == 0) {
            titleBlock("*************** no receivers **************");
        } else {
            // Index of the second receiver, or of the first when there is one alone, which reports
            // a spacing of 0 instead of reading past the end of the arrays. The spacing shown is
            // that between the first two receivers.
            const int k = rec->receiverCount > 1 ? 1 : 0;
            const int last = rec->receiverCount - 1;
            const float fmaxE = ctx->fmaxEstimate;
            titleBlock("************* receiver info ***************");
            vmess("ntrcv   = %d nrcv    = %d ", rec->rec_ntsam, rec->receiverCount);
            vmess("dtrcv   = %f              ", dtrcvEff);
            vmess("dzrcv   = %f dxrcv   = %f ", rec->posZ[k] - rec->posZ[0], rec->posX[k] - rec->posX[0]);
            vmess("time-delay = %f = points = %d", rec_delay, rec->delaySteps);
            // Compares the Nyquist frequency of the receiver sampling with the estimated maximum
            // frequency: 0.004 s gives 125 Hz, so an estimate of 150 Hz draws the warning and a
            // suggested interval below 0.003333 s.
            if (1.0f / (2.0f * dtrcvEff) < fmaxE) {
                vwarn("Receiver time sampling (dtrcv) is aliased.");
                vwarn("time sampling should be < %.6f", 1.0f / (2.0f * fmaxE));
            }
            vmess("Receiver sampling can be => %.6e", 1.0f / (2.0f * fmaxE));
            vmess("Receiver array at coordinates: ");
            // Receiver positions are offsets from the model origin, hence the added zmin and xmin.
            // The values belong to the first and last receiver in array order, which need not be
            // the extremes of the layout.
            vmess("zmin    = %f zmax    = %f ", mod->zmin + rec->posZ[0], mod->zmin + rec->posZ[last]);
            vmess("xmin    = %f xmax    = %f ", mod->xmin + rec->posX[0], mod->xmin + rec->posX[last]);
            vmess("which are gridpoints: ");
            vmess("izmin   = %d izmax   = %d ", rec->gridZ[0], rec->gridZ[last]);
            vmess("ixmin   = %d ixmax   = %d ", rec->gridX[0], rec->gridX[last]);
            fflush(stderr);
            if (rec->rec_type_p) {
                // Indexed by the interpolation mode, so the order of the entries is fixed. Each
                // entry ends its own line; a mode outside 0..3 must not index the table and prints
                // a bare newline instead.
                static const char *m[] = {"p->p\n", "p->vz\n", "p->vx\n",
                                          "interpolate to actual (no-grid) position of receiver\n"};
                int mode = rec->rec_int_p;
                fprintf(stderr, "    %s: Receiver interpolation for P: %s", progName(),
                        (mode >= 0 && mode <= 3) ? m[mode] : "\n");
            }
            if (rec->rec_type_vx) {
                // Modes 1 and 2 name other targets here than in the pressure table, so the tables
                // cannot be merged.
                static const char *m[] = {"vx->vx\n", "vx->vz\n", "vx->txx/tzz\n",
                                          "interpolate to real(no-grid) position of receiver\n"};
                int mode = rec->rec_int_vx;
                fprintf(stderr, "    %s: Receiver interpolation for Vx: %s", progName(),
                        (mode >= 0 && mode <= 3) ? m[mode] : "\n");
            }
            if (rec->rec_type_vz) {
                static const char *m[] = {"vz->vz\n", "vz->vx\n", "vz->txx/tzz\n",
                                          "interpolate to real(no-grid) position of receiver\n"};
                int mode = rec->rec_int_vz;
                fprintf(stderr, "    %s: Receiver interpolation for Vz: %s", progName(),
                        (mode >= 0 && mode <= 3) ? m[mode] : "\n");
            }
            fprintf(stderr, "    %s: Receiver types        : ", progName());
            if (rec->rec_type_vz) fprintf(stderr, "Vz ");
            if (rec->rec_type_vx) fprintf(stderr, "Vx ");
            if (rec->rec_type_p) fprintf(stderr, "p ");
            if (rec->rec_type_ud) fprintf(stderr, "P+ P- ");
            if (mod->ischeme > 2) {
                if (rec->rec_type_txx) fprintf(stderr, "Txx ");
                if (rec->rec_type_tzz) fprintf(stderr, "Tzz ");
                if (rec->rec_type_txz) fprintf(stderr, "Txz ");
                if (rec->rec_type_pp) fprintf(stderr, "P ");
                if (rec->rec_type_ss) fprintf(stderr, "S ");
            }
            fprintf(stderr, "\n");
            // Samples from the first recorded step to the end of the run, as if written to one
            // file: nt=40001 without delay and a decimation of 2 gives 20001 and draws the
            // warning. It is advice only; rec_ntsam is not changed.
            long long whole = (long long)(mod->nt - rec->delaySteps) / rec->timeDecimation + 1;
            if (whole > 16384) {
                vwarn("Number of samples in receiver file is larger that SU can handle ");
                vwarn("use the paramater rec_ntsam=nt (with nt < 16384) to avoid this");
            }
            // True when one file spans less time than there is to record. Without delay, nt=5001,
            // dt=0.001 and 500 samples of 0.004 s give 2 s per file against 5.001 s, hence 3
            // files.
            if (rec->rec_ntsam * dtrcvEff < dt * (mod->nt - rec->delaySteps)) {
                // Time steps covered by one full file, in 64 bits because 65535 samples at a
                // decimation of 32769 or more overflow an int. In the same example this is 2000;
                // 5001 leaves a remainder of 1001, and 1001/4+1 gives 251 samples in the last
                // file.
                long long per = (long long)rec->rec_ntsam * rec->timeDecimation;
                vmess("Receiver recordings will be written to %d files",
                      (int)std::ceil(dt * mod->nt / (rec->rec_ntsam * dtrcvEff)));
                vmess("Last file will contain %d samples", (int)((mod->nt % per) / rec->timeDecimation + 1));
            }
        }
    }
    (void)wav;
    return 0;
}
