// The single constructor of tremora's seven parameter records. The steps run in a
// fixed order, which also fixes the order of the reports and of the fatal errors;
// the shot/source step and the recording step live in files of their own.
//
// Everything a kernel, an edge routine or a writer will later divide by or index
// with is refused here with a sentence naming the parameter, so that no run
// starts that could only produce zeros, blow up or read outside the grid.
#include "fft.h"
#include "gridPoints.h"
#include "setup.h"
#include "setup_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <unistd.h>

namespace {

// Turns the command-line parameters and the headers of the model and signature files into the
// records that describe a run. The grid comes first, from file_cp; the time step and highest
// frequency follow, and velocities, spacing, time step and frequency together decide the stability
// and dispersion tests. The same velocity and frequency set the default absorbing width, from
// which the padded grid, the taper tables and the loop bounds are derived. Values the two closing
// steps need travel in a SetupContext. Each step relies on results of earlier ones, so the order
// cannot be changed freely, and bad input ends in verr.
const char *const STARS = "*******************************************";

void title(const char *t)
{
    vmess("%s", STARS);
    vmess("%s", t);
    vmess("%s", STARS);
}

// Text values are copied out of the parameter table: the records outlive it.
const char *ownText(const char *s)
{
    if (!s) return nullptr;
    char *c = strdup(s);
    if (!c) verr("out of memory copying the parameter value %s", s);
    return c;
}

// A given value is returned as a heap copy, but the default comes back as passed in, often a
// string literal. Code holding such a field therefore cannot simply free it.
const char *textParam(const char *name, const char *def)
{
    const char *v = nullptr;
    if (getparstring(name, &v)) return ownText(v);
    return def;
}

// The base name of output files: an empty value (file_rcv=) would make names of the
// tags alone ("_rp.su"), so it is refused.
const char *outputParam(const char *name, const char *def)
{
    const char *v = textParam(name, def);
    outputNameGiven(name, v, def);
    return v;
}

template <class T> T *allocZeroed(size_t n, const char *what)
{
    // calloc may return null for zero entries, which would look like a failure; asking for at
    // least one keeps null meaning out of memory.
    T *p = static_cast<T *>(calloc(n ? n : 1, sizeof(T)));
    if (!p) verr("out of memory allocating %zu entries for %s", n, what);
    return p;
}

bool absorbing(int edge) { return edge == EDGE_PML || edge == EDGE_TAPER; }

// Which kernels exist: every order is 2, 4 or 6; the elastic, visco and qr schemes
// have no second-order kernel and SH waves only a fourth-order acoustic one.
void checkScheme(int ischeme, int iorder, int sh)
{
    if (ischeme != -1 && (ischeme < 1 || ischeme > 4))
        verr("ischeme=%d is not a scheme: use 1 acoustic, 2 visco-acoustic, 3 elastic, "
             "4 visco-elastic or -1 acoustic with qr blending", ischeme);
    if (iorder != 2 && iorder != 4 && iorder != 6)
        verr("iorder=%d: the finite-difference order must be 2, 4 or 6", iorder);
    if (iorder == 2 && ischeme != 1)
        verr("iorder=2 is not available for ischeme=%d: its kernel has no second-order form; "
             "use iorder=4", ischeme);
    // sh only selects a kernel together with ischeme=1 and iorder=4; elsewhere the
    // scheme's own kernel runs, so say plainly that no SH waves will be modelled.
    if (sh != 0 && !(ischeme == 1 && iorder == 4))
        vwarn("sh=%d: SH waves are modelled only with ischeme=1 and iorder=4; with ischeme=%d "
              "iorder=%d the scheme's own kernel runs", sh, ischeme, iorder);
}

// Ratio of the fastest (unrelaxed) to the relaxed P velocity of the standard
// linear solid with quality factor Q at its reference frequency: sqrt(tau_eps /
// tau_sigma) = 1/(2 pi fw tau_sigma), independent of fw. Q = 1 gives 1 + sqrt(2).
double relaxedSpeedUp(double Q)
{
    // The factor falls towards 1 as Q grows: Q = 100 gives about 1.01, against 2.41 for Q = 1. Q
    // must not be 0 here, which the checks on Qp and file_qp ensure before the call.
    double x = std::sqrt(1.0 + 1.0 / (Q * Q)) - 1.0 / Q;
    return 1.0 / x;
}

// A Q model must match the grid and hold only positive values (the probe refuses the
// first one that is not).
float probeQFile(const char *name, const char *what, const ModelGrid *mod, int verbose, bool *usedDx)
{
    const ModelInfo q = probeModelFile(name, what, ModelQuantity::Quality, 0, verbose);
    *usedDx = *usedDx || q.spacingFromDx;
    if (q.nz != mod->nz || q.nx != mod->nx)
        verr("%s %s holds %d traces of %d samples, but file_cp %s holds %d traces of %d "
             "samples: every model file must match the grid of file_cp", what, name, q.nx, q.nz,
             mod->file_cp, mod->nx, mod->nz);
    return q.min;
}

// S waves may nowhere be faster than P waves: in two dimensions lambda + mu =
// rho (cp^2 - cs^2) would be negative, which no elastic medium has, and the scheme
// grows without bound. A fluid (cs = 0) and a layer above the surface (both 0) pass.
// The sizes of the two files agree by now.
void checkShearBelowP(const ModelGrid *mod)
{
    SuReader fcp, fcs;
    suOpen(&fcp, mod->file_cp, "file_cp");
    suOpen(&fcs, mod->file_cs, "file_cs");
    std::vector<float> cp((size_t)mod->nz), cs((size_t)mod->nz);
    TraceHeader hdr;
    for (int i = 0; i < mod->nx; i++) {
        if (i > 0 && (!suNextHeader(&fcp, &hdr, i) || !suNextHeader(&fcs, &hdr, i)))
            verr("file_cp %s or file_cs %s ends before trace %d", mod->file_cp, mod->file_cs, i);
        suReadSamples(&fcp, cp.data(), i);
        suReadSamples(&fcs, cs.data(), i);
        for (int j = 0; j < mod->nz; j++)
            if (cs[(size_t)j] > cp[(size_t)j])
                verr("file_cs %s: trace %d sample %d (counted from 0) holds the S velocity %g m/s, "
                     "above the P velocity %g m/s of file_cp %s there; S waves cannot be faster "
                     "than P waves (cs = 0 marks a fluid)", mod->file_cs, i, j, cs[(size_t)j],
                     cp[(size_t)j], mod->file_cp);
    }
    suClose(&fcp);
    suClose(&fcs);
}

// Compares a companion model file with file_cp: spacing differences only warn,
// a different size would leave columns unread or overrun the model buffers.
void compareWithCp(const char *what, const char *name, const ModelGrid *mod, int nz2, int nx2,
                   float dz2, float dx2)
{
    // The spacings are compared in whole percent, so differences below about half a percent stay
    // silent: 5 against 5.1 gives 98 and warns.
    if (NINT(100.0f / dx2 * mod->dx) != 100) vwarn("dx differs for file_cp and %s!", what);
    if (NINT(100.0f / dz2 * mod->dz) != 100) vwarn("dz differs for file_cp and %s!", what);
    if (nx2 != mod->nx) vwarn("nx differs for file_cp and %s!", what);
    if (nz2 != mod->nz) vwarn("nz differs for file_cp and %s!", what);
    // Both size warnings are printed before this stop, so the log shows which of the two
    // dimensions disagrees.
    if (nx2 != mod->nx || nz2 != mod->nz)
        verr("%s %s holds %d traces of %d samples, but file_cp %s holds %d traces of %d "
             "samples: every model file must match the grid of file_cp", what, name, nx2, nz2,
             mod->file_cp, mod->nx, mod->nz);
}

// Probes a companion model file (density, S velocity) and holds its grid against
// file_cp's.
ModelInfo probeCompanion(const char *name, const char *what, ModelQuantity quantity, int zeroSkip,
                         const ModelGrid *mod, int verbose, bool *usedDx)
{
    const ModelInfo info = probeModelFile(name, what, quantity, zeroSkip, verbose);
    *usedDx = *usedDx || info.spacingFromDx;
    compareWithCp(what, name, mod, info.nz, info.nx, info.d1, info.d2);
    return info;
}

// Quality settings that a Q file or the scheme overrides say so, once each.
void warnUnusedQ(const ModelGrid *mod, bool QpGiven, bool QsGiven)
{
    const bool sWaves = mod->ischeme == 4;
    if (!sWaves && mod->file_qs)
        vwarn("file_qs=%s is not used: the visco-acoustic scheme (ischeme=2) has no S waves; "
              "use ischeme=4 for S-wave attenuation", mod->file_qs);
    if (!sWaves && QsGiven)
        vwarn("Qs=%g is not used: the visco-acoustic scheme (ischeme=2) has no S waves; use "
              "ischeme=4 for S-wave attenuation", mod->Qs);
    // Qp also stands in for an absent Qs of the visco-elastic scheme.
    const bool QpDefaultsQs = sWaves && !QsGiven && !mod->file_qs;
    if (mod->file_qp && QpGiven && !QpDefaultsQs)
        vwarn("Qp=%g is not used: file_qp=%s gives Qp point by point", mod->Qp, mod->file_qp);
    if (sWaves && mod->file_qs && QsGiven)
        vwarn("Qs=%g is not used: file_qs=%s gives Qs point by point", mod->Qs, mod->file_qs);
}

void edgeParam(const char *name, int *edge)
{
    // The caller stores the default in *edge first; a parameter that is absent leaves it in place,
    // and the range test then covers default and given value alike.
    getparint1(name, edge);
    if (*edge < EDGE_FREE || *edge > EDGE_TAPER)
        verr("%s=%d: edge types are 1 free surface, 2 pml, 3 rigid and 4 taper", name, *edge);
}

// Grid arrays the driver will hold for a scheme: wavefields, coefficients,
// relaxation times and memory variables.
int gridArrayCount(int ischeme)
{
    // The totals are 9, 10, 16 and, for both acoustic schemes, 6. They feed the memory test and
    // the memory report, so a scheme that gains or loses a grid array needs its sum changed here
    // too.
    switch (ischeme) {
    case 2: return 3 + 3 + 2 + 1;
    case 3: return 5 + 5;
    case 4: return 5 + 5 + 3 + 3;
    default: return 3 + 3;
    }
}

} // namespace

int getParameters(ModelGrid *mod, ReceiverArray *rec, SnapshotPlan *sna, WaveletSpec *wav,
                  SourceArray *src, ShotTable *shot, BoundaryConditions *bnd, int verbose)
{
    *mod = ModelGrid{};
    *rec = ReceiverArray{};
    *sna = SnapshotPlan{};
    *wav = WaveletSpec{};
    *src = SourceArray{};
    *shot = ShotTable{};
    *bnd = BoundaryConditions{};
    SetupContext ctx{};

    // 1. Scheme and file names.
    verbose = 0;
    getparint1("verbose", &verbose);
    int disable_check = 0;
    getparint1("disable_check", &disable_check);
    mod->iorder = 4;
    getparint1("iorder", &mod->iorder);
    mod->ischeme = 3;
    getparint1("ischeme", &mod->ischeme);
    mod->sh = 0;
    getparint1("sh", &mod->sh);
    checkScheme(mod->ischeme, mod->iorder, mod->sh);
    const int ischeme = mod->ischeme;
    const bool visco = ischeme == 2 || ischeme == 4;

    mod->file_cp = textParam("file_cp", nullptr);
    if (!mod->file_cp) verr("parameter file_cp required!");
    mod->file_den = textParam("file_den", nullptr);
    if (!mod->file_den) verr("parameter file_den required!");
    if (ischeme > 2) {
        mod->file_cs = textParam("file_cs", nullptr);
        if (!mod->file_cs) verr("parameter file_cs required!");
    }
    wav->file_src = textParam("file_src", nullptr);
    sna->file_snap = outputParam("file_snap", "snap.su");
    sna->file_beam = outputParam("file_beam", "beam.su");
    rec->file_rcv = outputParam("file_rcv", "recv.su");
    mod->grid_dir = 0;
    getparint1("grid_dir", &mod->grid_dir);
    src->src_at_rcv = 1;
    getparint1("src_at_rcv", &src->src_at_rcv);

    // 2. Model files and grid. The probes refuse values no medium can hold, naming the
    // first such sample, before any check below reasons with the value range.
    const ModelInfo cpInfo =
        probeModelFile(mod->file_cp, "file_cp", ModelQuantity::PVelocity, 1, verbose);
    mod->nz = cpInfo.nz;
    mod->nx = cpInfo.nx;
    mod->dz = cpInfo.d1;
    mod->dx = cpInfo.d2;
    mod->zmin = cpInfo.f1;
    mod->xmin = cpInfo.f2;
    mod->cp_min = cpInfo.min;
    mod->cp_max = cpInfo.max;
    bool usedDx = cpInfo.spacingFromDx;
    if (!(mod->cp_max > 0.0f))
        verr("file_cp %s holds no positive P velocity (largest value %g)", mod->file_cp,
             mod->cp_max);
    const ModelInfo roInfo = probeCompanion(mod->file_den, "file_den", ModelQuantity::Density, 0,
                                            mod, verbose, &usedDx);
    mod->ro_min = roInfo.min;
    mod->ro_max = roInfo.max;
    if (ischeme > 2) {
        const ModelInfo csInfo = probeCompanion(mod->file_cs, "file_cs", ModelQuantity::SVelocity,
                                                1, mod, verbose, &usedDx);
        mod->cs_min = csInfo.min;
        mod->cs_max = csInfo.max;
        checkShearBelowP(mod);
    }
    const float dx = mod->dx, dz = mod->dz;
    {
        // Every writer turns model positions into millimetres of a 32-bit header word.
        const float xlast = mod->xmin + (float)(mod->nx - 1) * dx;
        const float zlast = mod->zmin + (float)(mod->nz - 1) * dz;
        if (!fitsHeaderWord(mod->xmin) || !fitsHeaderWord(xlast))
            verr("file_cp %s places the model at x=%.3f..%.3f m (%d traces %g m apart): trace "
                 "headers hold x in millimetres as 32-bit integers, at most 2147483 m from 0; "
                 "shift the origin f2 of the model files", mod->file_cp, mod->xmin, xlast, mod->nx,
                 dx);
        if (!fitsHeaderWord(mod->zmin) || !fitsHeaderWord(zlast))
            verr("file_cp %s places the model at depths z=%.3f..%.3f m (%d samples %g m apart): "
                 "trace headers hold depths in millimetres as 32-bit integers, at most 2147483 m "
                 "from 0; shift the origin f1 of the model files", mod->file_cp, mod->zmin, zlast,
                 mod->nz, dz);
    }

    // 3. Time axis and signature sampling.
    float dt = 0.0f, tmod = 0.0f, fmax = 0.0f;
    if (!wav->file_src) {
        if (!getparfloat1("dt", &dt)) verr("dt must be given or use file_src=");
        if (!getparfloat1("tmod", &tmod)) verr("tmod must be given");
        fmax = 50.0f;
        getparfloat1("fmax", &fmax);
        if (!(dt > 0.0f) || !std::isfinite(dt))
            verr("dt=%g: the modelling time step must be positive", dt);
        wav->dt = dt;
        wav->fileDt = dt;
        ctx.fmaxEstimate = fmax;
    } else {
        int wns = 0, wnx = 0;
        float fileDt = 0.0f, wd2 = 0.0f, wf1 = 0.0f, fmaxE = 0.0f;
        getWaveletInfo(wav->file_src, &wns, &wnx, &fileDt, &wd2, &wf1, &fmaxE, verbose);
        wav->ns = wns;
        wav->nx = wnx;
        bool dtGiven = getparfloat1("dt", &dt) > 0;
        if (fileDt <= 0.0f) {
            vwarn("dt in wavelet (file_src) equal to 0.0 or negative.");
            vwarn("Use parameter dt= to overule dt from file_src.");
            // The given dt then stands for the file's sampling as well, so the
            // signature resampling never divides by the file's interval.
            if (dtGiven && dt > 0.0f) fileDt = dt;
        }
        if (!dtGiven) dt = fileDt;
        wav->fileDt = fileDt;
        wav->dt = fileDt;
        wav->nt = wns;
        tmod = (float)(wns - 1) * fileDt;
        getparfloat1("tmod", &tmod);
        if (!(dt > 0.0f) || !std::isfinite(dt))
            verr("dt=%g: the modelling time step must be positive (set dt=)", dt);
        if (NINT(1.0e6f * fileDt) != NINT(1.0e6f * dt)) {
            if (fileDt > dt) {
                // The signature is stretched by the exact ratio of the intervals, not
                // by a whole factor, so that it keeps its duration.
                const double ntw = resampledSignatureLength(wns, fileDt, dt);
                if (ntw * (double)(wnx > 0 ? wnx : 1) >= 2147483647.0)
                    verr("resampling file_src from dt=%g to dt=%g gives %.0f samples per "
                         "signature: too many", fileDt, dt, ntw);
                wav->nt = NINT(ntw);
                vmess("file_src dt-scalefactor=%f : wav.dt=%e ==interpolated==> mod.dt=%e",
                      (double)fileDt / (double)dt, fileDt, dt);
            }
            wav->dt = dt;
        }
        fmax = fmaxE;
        bool fmaxGiven = getparfloat1("fmax", &fmax) > 0;
        if (!fmaxGiven && !(fmaxE > 0.0f))
            verr("file_src %s gives no estimate of its highest frequency; set fmax= to a "
                 "positive frequency", wav->file_src);
        ctx.fmaxEstimate = fmaxE;
    }
    if (!(fmax > 0.0f) || !std::isfinite(fmax))
        verr("fmax=%g: the maximum frequency must be positive", fmax);
    if (!(tmod > 0.0f) || !std::isfinite(tmod))
        verr("tmod=%g: the modelled time span must be positive", tmod);
    wav->fmax = fmax;
    mod->dt = dt;
    mod->tmod = tmod;

    // 4. Receiver delay and the number of time steps, with one reciprocal of dt.
    const float rdt = 1.0f / dt;
    ctx.rdt = rdt;
    float rec_delay = 0.0f;
    getparfloat1("rec_delay", &rec_delay);
    rec->delaySteps = NINT(rec_delay * rdt);
    if ((double)tmod * (double)rdt >= 2147483000.0)
        verr("tmod=%g with dt=%g gives more time steps than a run can count", tmod, dt);
    mod->nt = NINT(tmod * rdt) + 1;

    // 5. Source type and orientation.
    src->type = 1;
    getparint1("src_type", &src->type);
    src->src_orient = 1;
    if (!getparint1("src_orient", &src->src_orient)) {
        int dipsrc;
        if (getparint1("dipsrc", &dipsrc)) src->src_orient = 2;
    }
    if (ischeme < 3 && src->type >= 2 && src->type <= 5)
        verr("Invalid src_type for acoustic scheme!");

    // 6. Quality factors, the qr blending, and the source-type sanity check.
    mod->Qp = 1.0f;
    mod->Qs = 1.0f;
    mod->fw = 0.5f * fmax;
    mod->qr = 0.1f;
    double qminP = 0.0;
    bool QpGiven = false, QsGiven = false;
    if (visco) {
        mod->file_qp = textParam("file_qp", nullptr);
        mod->file_qs = textParam("file_qs", nullptr);
        QpGiven = getparfloat1("Qp", &mod->Qp) > 0;
        mod->Qs = mod->Qp;
        QsGiven = getparfloat1("Qs", &mod->Qs) > 0;
        getparfloat1("fw", &mod->fw);
        if (!(mod->fw > 0.0f) || !std::isfinite(mod->fw))
            verr("fw=%g: the reference frequency of Q must be positive", mod->fw);
        if (mod->file_qp) {
            qminP = probeQFile(mod->file_qp, "file_qp", mod, verbose, &usedDx);
        } else {
            if (!(mod->Qp > 0.0f)) verr("Qp=%g: quality factors must be positive", mod->Qp);
            qminP = mod->Qp;
        }
        if (ischeme == 4) {
            if (mod->file_qs) probeQFile(mod->file_qs, "file_qs", mod, verbose, &usedDx);
            else if (!(mod->Qs > 0.0f)) verr("Qs=%g: quality factors must be positive", mod->Qs);
        }
        warnUnusedQ(mod, QpGiven, QsGiven);
    }
    if (ischeme == -1) getparfloat1("qr", &mod->qr);
    {
        float dxPar = 0.0f;
        if (!usedDx && getparfloat1("dx", &dxPar))
            vwarn("dx=%g is not used: the model files give their grid spacing (%g m); dx= stands "
                  "in only for a spacing of 0", dxPar, dx);
    }
    if (src->type < 1 || src->type > 8)
        verr("src_type=%d: source types are 1 P, 2 Txz, 3 Tzz, 4 Txx, 5 S-potential, 6 Fx, "
             "7 Fz and 8 P-potential", src->type);
    if (src->src_orient < 1 || src->src_orient > 5)
        verr("src_orient=%d: orientations are 1 monopole, 2 vertical dipole, 3 horizontal "
             "dipole, 4 and 5", src->src_orient);

    // 7. Model extent, check constants and the reports.
    ctx.verbose = verbose;
    ctx.disable_check = disable_check;
    ctx.zmax = mod->zmin + (float)(mod->nz - 1) * dz;
    ctx.xmax = mod->xmin + (float)(mod->nx - 1) * dx;
    const int disp = mod->iorder == 2 ? 10 : 5;
    // Courant limits 1/(sqrt(2) sum|c_m|) of the staggered operators; order 4 keeps
    // its customary rounded value.
    const float stab = mod->iorder == 2   ? 0.70710677f
                       : mod->iorder == 4 ? 0.606f
                                          : (float)(1.0 / (std::sqrt(2.0) *
                                                           (75.0 / 64 + 25.0 / 384 + 3.0 / 640)));
    if (verbose) {
        title("************** general info ***************");
        vmess("tmod    = %f", tmod);
        vmess("ntsam   = %d   dt      = %f(%e)", mod->nt, dt, dt);
        if (ischeme == 1) vmess("Acoustic staggered grid, pressure/velocity");
        if (ischeme == 2) vmess("Visco-Acoustic staggered grid, pressure/velocity");
        if (ischeme == 3) vmess("Elastic staggered grid, stress/velocity");
        if (ischeme == 4) vmess("Visco-Elastic staggered grid, stress/velocity");
        vmess("%s", mod->grid_dir ? "Time reversed modelling" : "Forward modelling");

        title("*************** model info ****************");
        vmess("nz      = %8d   nx      = %8d", mod->nz, mod->nx);
        vmess("dz      = %8.4f   dx      = %8.4f", dz, dx);
        vmess("zmin    = %8.4f   zmax    = %8.4f", mod->zmin, ctx.zmax);
        vmess("xmin    = %8.4f   xmax    = %8.4f", mod->xmin, ctx.xmax);
        vmess("min(cp) = %9.3f  max(cp) = %9.3f", mod->cp_min, mod->cp_max);
        if (ischeme > 2) vmess("min(cs) = %9.3f  max(cs) = %9.3f", mod->cs_min, mod->cs_max);
        vmess("min(ro) = %9.3f  max(ro) = %9.3f", mod->ro_min, mod->ro_max);
        if (visco) {
            if (mod->file_qp) vmess("Qp from file %s   at freq = %5.3f", mod->file_qp, mod->fw);
            else vmess("Qp      = %9.3f   at freq = %5.3f", mod->Qp, mod->fw);
        }
        if (ischeme == 4) {
            if (mod->file_qs) vmess("Qs from file %s   at freq = %5.3f", mod->file_qs, mod->fw);
            else vmess("Qs      = %9.3f at freq = %5.3f", mod->Qs, mod->fw);
        }
    }

    // 8. Dispersion and stability.
    float cmin = mod->cp_min;
    if (ischeme > 2 && mod->cs_min >= 1e-20f && mod->cs_min <= mod->cp_min) cmin = mod->cs_min;
    // The visco schemes propagate their fastest wave at the unrelaxed velocity.
    float cfast = mod->cp_max;
    if (visco) cfast = (float)(mod->cp_max * relaxedSpeedUp(qminP));
    if (verbose) {
        title("******** dispersion and stability *********");
        vmess("Dispersion criterion is %3d points per wavelength: ", disp);
        vmess(" ====> wavelength > %f m [dx*disp]", disp * dx);
        vmess("The maximum frequency in source wavelet must be:");
        vmess(" ====> frequency < %f Hz. [Cmin/dx*disp]", cmin / (disp * dx));
        vmess("Stability criterion for current settings: ");
        vmess(" ====> Cp < %f m/s [dx*disp/dt]", rdt * dx * stab);
        if (wav->file_src) vmess(" For wavelet(s) in file_src fmax = %f", ctx.fmaxEstimate);
        vmess("Optimal discretisation for current model:");
        vmess(" With maximum velocity  = %f dt <= %e", cfast, stab * dx / cfast);
        vmess(" With maximum frequency = %f dx <= %e", fmax, cmin / (fmax * disp));
    }
    if (rdt * stab * dx < cfast) {
        vwarn("************ ! Stability ! ****************");
        vwarn("From the input file maximum P-wave velocity");
        vwarn("in the current model is %f !!", cfast);
        if (visco)
            vwarn("(max(cp) %f times %.4f: the unrelaxed velocity at Q=%g)", mod->cp_max,
                  relaxedSpeedUp(qminP), qminP);
        vwarn("Hence, adjust dx >= %.4f,", dt * cfast / stab);
        vwarn("    or adjust dt <= %f,", dx / cfast * stab);
        vwarn("    or lower the maximum velocity below %.3f m/s.", rdt * dx * stab);
        vwarn("***************** !!! *********************");
        if (!disable_check) verr("********* leaving program *********");
    }
    if (cmin / (dx * disp) < fmax) {
        vwarn("*********** ! Dispersion ! ****************");
        vwarn("The maximum frequency in the source wavelet is");
        vwarn("%.3f for stable modeling fmax < %.3f ", fmax, cmin / (disp * dx));
        vwarn("Hence, adjust dx <= %.4f", cmin / (disp * fmax));
        vwarn("  or adjust fmax <= %f (overruled with parameter fmax=),", cmin / (disp * dx));
        vwarn("  or increase the minimum velocity above %.3f m/s.", disp * dx * fmax);
        vwarn("***************** !!! *********************");
        if (!disable_check) verr("********* leaving program *********");
    }

    // 9. Edges, absorbing width, taper profiles, padded grid, loop bounds, surface.
    bnd->left = bnd->right = bnd->bottom = EDGE_TAPER;
    int taptop = 0;
    getparint1("taptop", &taptop);
    bnd->top = taptop ? EDGE_TAPER : EDGE_FREE;
    edgeParam("top", &bnd->top);
    edgeParam("bottom", &bnd->bottom);
    edgeParam("left", &bnd->left);
    edgeParam("right", &bnd->right);
    const int edges[4] = {bnd->top, bnd->bottom, bnd->left, bnd->right};
    const char *const edgeNames[4] = {"top", "bottom", "left", "right"};
    bool anyPml = false;
    for (int e = 0; e < 4; e++) {
        if (edges[e] != EDGE_PML) continue;
        anyPml = true;
        // The SH kernel hands its fields to the layer in their acoustic roles, so
        // the layer absorbs SH waves too.
        if (ischeme != 1 && ischeme != -1)
            verr("%s=2: the perfectly matched layer absorbs only in the acoustic scheme "
                 "(ischeme=1, P or SH waves, or -1); use %s=4 for a tapered absorbing edge",
                 edgeNames[e], edgeNames[e]);
    }

    // The width is kept in 64 bits until the padded grid is known to fit.
    long long width = 0;
    int ntaperPar = 0;
    const char *widthName = nullptr;  // the parameter that gave the width, if any
    if (getparint1("ntaper", &ntaperPar) && ntaperPar != 0) {
        if (ntaperPar < 0) verr("ntaper=%d: the absorbing width must not be negative", ntaperPar);
        width = ntaperPar;
        widthName = "ntaper";
    } else {
        int npml = 0;
        if (getparint1("npml", &npml)) {
            if (npml < 0) verr("npml=%d: the absorbing width must not be negative", npml);
            width = npml;
            widthName = "npml";
        } else {
            width = 3LL * NINT(mod->cp_max / fmax / dx);
        }
    }
    // The qr kernel tapers all four sides whatever their type.
    const bool anyTaper = bnd->top == EDGE_TAPER || bnd->bottom == EDGE_TAPER ||
                          bnd->left == EDGE_TAPER || bnd->right == EDGE_TAPER || ischeme == -1;
    if (widthName && width > 0 && !anyPml && !anyTaper)
        vwarn("%s=%lld: no effect, as no edge absorbs (top, bottom, left and right are %d, %d, %d, "
              "%d); give an edge type 4 (taper) or, in the acoustic scheme, 2 (PML)", widthName,
              width, bnd->top, bnd->bottom, bnd->left, bnd->right);

    const int h = mod->iorder / 2;
    const int nz = mod->nz, nx = mod->nx;
    const long long L = absorbing(bnd->left) ? width : 0, R = absorbing(bnd->right) ? width : 0;
    const long long T = absorbing(bnd->top) ? width : 0, B = absorbing(bnd->bottom) ? width : 0;
    // Every grid index is a 32-bit int: the whole padded grid must stay below 2^31.
    const long long pnz = (long long)nz + mod->iorder + T + B;
    const long long pnx = (long long)nx + mod->iorder + L + R;
    if (pnz * pnx >= (1LL << 31))
        verr("the padded grid of %lld x %lld points (model %d x %d, absorbing width %lld) "
             "exceeds 2^31 points; use a smaller model or ntaper", pnz, pnx, nz, nx, width);
    // Refuse a run whose arrays the machine cannot hold before anything is allocated:
    // the driver zero-fills every array, so an over-committed allocation would end in
    // the system killing the run instead of a message.
    {
        const double need = (double)gridArrayCount(ischeme) * (double)(pnz * pnx) * 4.0 +
                            (double)width * (double)width * 4.0;
        const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
        const double have = (pages > 0 && pageSize > 0) ? (double)pages * (double)pageSize : 0.0;
        if (have > 0.0 && need > have)
            verr("cannot allocate %.0f MB of grid arrays (padded grid %lld x %lld, absorbing width %lld) "
                 "on a machine with %.0f MB of memory; use a smaller model, a coarser grid or a "
                 "narrower ntaper (the default width is three wavelengths at fmax)",
                 need / 1048576.0, pnz, pnx, width, have / 1048576.0);
    }
    const int ntaper = (int)width;
    bnd->ntaper = ntaper;
    bnd->npml = ntaper;
    bnd->R = 1e-5f;
    const bool RGiven = getparfloat1("R", &bnd->R) > 0;
    bnd->m = 2.0f;
    const bool mGiven = getparfloat1("m", &bnd->m) > 0;
    if ((RGiven || mGiven) && !anyPml)
        vwarn("%s: no effect, as no edge is a perfectly matched layer (edge type 2)",
              RGiven && mGiven ? "R and m shape the PML" : RGiven ? "R shapes the PML" : "m shapes the PML");
    if (anyPml) {
        if (ntaper < 2)
            verr("npml=%d: a PML edge needs a layer of at least 2 points (set npml= or "
                 "ntaper=)", ntaper);
        if (!(bnd->R > 0.0f && bnd->R < 1.0f))
            verr("R=%g: the PML reflection coefficient must lie between 0 and 1", bnd->R);
        if (!(bnd->m > 0.0f) || !std::isfinite(bnd->m))
            verr("m=%g: the PML profile exponent must be positive", bnd->m);
    }

    if (ntaper > 0) {
        float tapfact = 0.3f;
        if (getparfloat1("tapfact", &tapfact) && !anyTaper)
            vwarn("tapfact=%g: no effect, as no edge is tapered (edge type 4)", tapfact);
        if (!std::isfinite(tapfact)) verr("tapfact=%g: the taper strength must be a number", tapfact);
        const float a = tapfact / (float)ntaper;
        bnd->taperProfile = allocZeroed<float>((size_t)ntaper, "taperProfile");
        bnd->taperProfileHalf = allocZeroed<float>((size_t)ntaper, "taperProfileHalf");
        bnd->taperCorner = allocZeroed<float>((size_t)ntaper * ntaper, "taperCorner");
        for (int i = 0; i < ntaper; i++) {
            float f = (float)i * a;
            bnd->taperProfile[i] = expf(-(f * f));
            float fh = (float)(((double)i + 0.5) * (double)a);
            bnd->taperProfileHalf[i] = expf(-(fh * fh));
        }
        for (int j = 0; j < ntaper; j++)
            for (int k = 0; k < ntaper; k++) {
                float f = (float)(std::sqrt((double)k * k + (double)j * j) * (double)a);
                bnd->taperCorner[(size_t)j * ntaper + k] = expf(-(f * f));
            }
    }

    mod->paddedNz = (int)pnz;
    mod->paddedNx = (int)pnx;
    mod->ioXx = h + L;       mod->ieXx = nx + h + L;
    mod->ioXz = h - 1 + T;   mod->ieXz = nz - 1 + h + T;
    mod->ioZx = h - 1 + L;   mod->ieZx = nx - 1 + h + L;
    mod->ioZz = h + T;       mod->ieZz = nz + h + T;
    mod->ioPx = h - 1;       mod->iePx = nx - 1 + h + L + R;
    mod->ioPz = h - 1;       mod->iePz = nz - 1 + h + T + B;
    mod->ioTx = h;           mod->ieTx = nx + h + L + R;
    mod->ioTz = h;           mod->ieTz = nz + h + T + B;

    const size_t nsurf = (size_t)(pnz + pnx);
    bnd->surface = allocZeroed<int>(nsurf, "surface");
    for (size_t i = 0; i < nsurf; i++) bnd->surface[i] = h - 1;

    if (verbose) {
        title("************* boundary info ***************");
        vmess("***  1=free 2=pml 3=rigid 4=tapered     ***");
        vmess("Top boundary    : %d", bnd->top);
        vmess("Left boundary   : %d", bnd->left);
        vmess("Right boundary  : %d", bnd->right);
        vmess("Bottom boundary : %d", bnd->bottom);
        vmess("taper lenght = %d points", ntaper);
        int narr = gridArrayCount(ischeme);
        vmess("Memory for %d grid arrays of %d x %d points = %.2f MB", narr, mod->paddedNz,
              mod->paddedNx, (double)narr * (double)(pnz * pnx) * 4.0 / 1048576.0);
    }

    // 10. Shots, sources and signatures; 11. snapshots, beams and receivers.
    getSourceSettings(&ctx, mod, wav, src, shot, bnd);
    getRecordingSettings(&ctx, mod, rec, sna, wav, src, shot, bnd);
    reportSettings(ctx, *mod, *rec, *sna, *wav, *src, *shot, *bnd);
    return 0;
}
