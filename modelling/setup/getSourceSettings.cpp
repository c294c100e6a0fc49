// Shots, source layouts, per-source start/end times and signature lengths, and the
// wavelet report: the shot/source step of getParameters.
//
// One process-wide 48-bit generator feeds every random choice of the set-up: the random
// layout seeds it with `seed`, and so do the explicit list and the single/plane layouts
// with random signatures before their length draws (the unseeded generator's first
// value is about 4e-14, which would shrink the first signature to a single silent
// sample); the signature builder reseeds with seed + 1 afterwards. The draw order below is therefore
// part of the result: equal parameters must give equal sources in every run.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common.h"
#include "fft.h"
#include "gridPoints.h"
#include "setup_internal.h"
#include "setup.h"

namespace {

template <typename T> T *allocZeroed(long long n, const char *what)
{
    if (n < 1) n = 1;
    T *p = static_cast<T *>(calloc((size_t)n, sizeof(T)));
    if (!p) verr("out of memory allocating %lld entries for %s", n, what);
    return p;
}

const char *typeName(int type)
{
    static const char *names[] = {"P ", "Txz ", "Tzz ", "Txx ", "S-potential", "Fx ", "Fz ", "P-potential"};
    return (type >= 1 && type <= 8) ? names[type - 1] : "";
}

// Refuses an absolute source position (x, z as asked, in metres) outside the interior
// model, naming where it came from.
void checkInsideModel(const ModelGrid *mod, int i, int ix, int iz, float x, float z, const char *what)
{
    if (ix < 0 || ix >= mod->nx || iz < 0 || iz >= mod->nz)
        verr("%s %d at x=%g z=%g (grid ix=%d iz=%d) lies outside the model "
             "(ix 0..%d, iz 0..%d)", what, i, x, z, ix, iz, mod->nx - 1, mod->nz - 1);
}

// End time clamped to the start: a source never gets a negative length, and keeps at
// least the one sample its row needs.
float clampEnd(float tbeg, float tend) { return tend < tbeg ? tbeg : tend; }

uint64_t sampleCount(float tbeg, float tend, float dt)
{
    int n = NINT((tend - tbeg) / dt) + 1;
    return n < 1 ? 1 : (uint64_t)n;
}

} // namespace

double resampledSignatureLength(int ns, float fileDt, float dt)
{
    return (double)optncr(ns) * (double)fileDt / (double)dt;
}

int getSourceSettings(const SetupContext *ctx, ModelGrid *mod, WaveletSpec *wav,
                      SourceArray *src, ShotTable *shot, BoundaryConditions *bnd)
{
    const int verbose = ctx->verbose;
    const float xmax = ctx->xmax, zmax = ctx->zmax;
    const float dt = mod->dt;

    // File signatures: an interval the file does not state is the modelling dt, as the
    // warning of the time axis promises; a differing interval is resampled to exactly
    // dt, so the signature keeps its true speed also for ratios that are not integers.
    if (wav->file_src) {
        if (!(wav->fileDt > 0.0f)) {
            wav->fileDt = dt;
            wav->dt = dt;
            wav->nt = wav->ns;
        } else if (NINT(1.0e6f * wav->fileDt) != NINT(1.0e6f * dt)) {
            double n = resampledSignatureLength(wav->ns, wav->fileDt, dt);
            if (!(n < 2147483647.0)) verr("file_src sampled at %g s cannot be resampled to dt=%g s", wav->fileDt, dt);
            wav->nt = NINT(n);
            if (wav->nt < 1) wav->nt = 1;
            wav->dt = dt;
        }
    }

    // ---- Shots ----
    float rdx = 1.0f / mod->dx, rdz = 1.0f / mod->dz;
    float xsrc = (float)(mod->xmin + 0.5 * (mod->nx - 1) * (double)mod->dx);
    float zsrc = mod->zmin;
    int nshot = 1;
    float dxshot = mod->dx, dzshot = 0.0f;
    getparfloat1("xsrc", &xsrc);
    getparfloat1("zsrc", &zsrc);
    getparint1("nshot", &nshot);
    getparfloat1("dxshot", &dxshot);
    getparfloat1("dzshot", &dzshot);
    if (nshot < 0) verr("nshot=%d: the number of shots cannot be negative", nshot);

    if (nshot == 0) verr("nshot=0: no shot is asked for, so nothing would be modelled");

    // Where the shots are modelled: rounded to the grid, the first one moved onto the
    // model when it lies left of or above it, and the steps never negative. Every
    // departure from what was asked beyond that rounding is reported.
    const float xlast = xmax, zlast = zmax;
    int ix0 = NINT(rdx * (xsrc - mod->xmin));
    int iz0 = NINT(rdz * (zsrc - mod->zmin));
    if (ix0 >= mod->nx || iz0 >= mod->nz)
        verr("no shot lies inside the model: the first shot is asked at xsrc=%g zsrc=%g, beyond "
             "the model (x %g..%g, z %g..%g); nothing would be modelled", xsrc, zsrc, mod->xmin,
             xlast, mod->zmin, zlast);
    if (ix0 < 0) {
        ix0 = 0;
        vwarn("shot 0 is asked at xsrc=%g, left of the model (x %g..%g): it is modelled at x=%g, "
              "the first model column%s", xsrc, mod->xmin, xlast, mod->xmin,
              nshot > 1 ? ", and every later shot moves with it" : "");
    }
    if (iz0 < 0) {
        iz0 = 0;
        vwarn("shot 0 is asked at zsrc=%g, above the model (z %g..%g): it is modelled at z=%g, "
              "the first model row%s", zsrc, mod->zmin, zlast, mod->zmin,
              nshot > 1 ? ", and every later shot moves with it" : "");
    }
    int sx = 0, sz = 0;
    if (nshot >= 2) {
        sx = NINT(rdx * dxshot);
        sz = NINT(rdz * dzshot);
    }
    const int sxAsked = sx, szAsked = sz;
    if (sx < 0) sx = 0;
    if (sz < 0) sz = 0;
    // Only the shots before the first one beyond the model are kept, so the arrays
    // are sized by those: a large nshot with a step walks out of the model after at
    // most nx or nz shots. Without a step every shot repeats the first position, and
    // such a count is bounded like the receivers are.
    int kept = 0;
    if (sx == 0 && sz == 0)
        kept = nshot;
    else
        while (kept < nshot && ix0 + (long long)kept * sx < mod->nx && iz0 + (long long)kept * sz < mod->nz)
            kept++;
    if (kept > 100000000)
        verr("nshot=%d shots at one position (dxshot and dzshot give no step): more than the set-up "
             "can hold", nshot);
    const auto shotX = [&](long long i) { return mod->xmin + (float)(ix0 + i * sx) * mod->dx; };
    const auto shotZ = [&](long long i) { return mod->zmin + (float)(iz0 + i * sz) * mod->dz; };
    // A step that is not a whole number of grid spacings drifts from the asked positions
    // shot by shot; a negative one is no step at all.
    auto stepNote = [&](const char *name, float asked, int given, int step, float d, const char *axis,
                        float origin, float first, float last) {
        if (nshot < 2 || std::fabs((float)step * d - asked) <= 1e-3f * d) return;
        if (given < 0)
            vwarn("%s=%g is negative, which counts as no step: all %d shots are modelled at %s=%g",
                  name, asked, kept, axis, first);
        else if (step == 0)
            vwarn("%s=%g is less than half the grid spacing %g m, so it rounds to no step: all %d "
                  "shots are modelled at %s=%g", name, asked, d, kept, axis, first);
        else
            vwarn("%s=%g is not a whole number of grid spacings of %g m: the shots are modelled "
                  "%g m apart, shot %d at %s=%g instead of %g", name, asked, d, (float)step * d,
                  kept - 1, axis, last, origin + (double)(kept - 1) * asked);
    };
    stepNote("dxshot", dxshot, sxAsked, sx, mod->dx, "x", xsrc, shotX(0), shotX(kept - 1));
    stepNote("dzshot", dzshot, szAsked, sz, mod->dz, "z", zsrc, shotZ(0), shotZ(kept - 1));
    if (kept < nshot)
        vwarn("shot %d would be modelled at x=%g z=%g, beyond the model (x up to %g, z up to %g): "
              "only %d of the nshot=%d shots asked are modelled", kept, shotX(kept), shotZ(kept),
              xlast, zlast, kept, nshot);
    shot->gridX = allocZeroed<int>(kept, "the shot columns");
    shot->gridZ = allocZeroed<int>(kept, "the shot rows");
    for (int i = 0; i < kept; i++) {
        shot->gridX[i] = (int)(ix0 + (long long)i * sx);
        shot->gridZ[i] = (int)(iz0 + (long long)i * sz);
    }
    shot->nshot = kept;

    int nxsrca = countparval("xsrca"), nzsrca = countparval("zsrca");
    if (nxsrca != nzsrca)
        verr("Number of sources in array xsrca (%d), zsrca(%d) are not equal", nxsrca, nzsrca);

    // ---- Layout flags ----
    const char *positions = "single";
    getparstring("src_positions", &positions);
    src->single = src->array = src->src_random = src->plane_wave = 0;
    wav->wav_random = 0;
    if (strstr(positions, "single")) src->single = 1;
    else if (strstr(positions, "array")) src->array = 1;
    else if (strstr(positions, "random")) src->src_random = 1;
    else if (strstr(positions, "plane")) src->plane_wave = 1;
    else src->single = 1;
    // The keyword alone never switches on the random or plane-wave layouts.
    src->src_random = 0;
    src->plane_wave = 0;
    getparint1("src_random", &src->src_random);
    getparint1("plane_wave", &src->plane_wave);
    if (src->src_random) {
        wav->wav_random = 1;
        getparint1("wav_random", &wav->wav_random);
        src->plane_wave = src->array = src->single = 0;
    } else {
        wav->wav_random = 0;
        getparint1("wav_random", &wav->wav_random);
        if (src->plane_wave) src->src_random = src->array = src->single = 0;
    }
    if (!wav->wav_random && !wav->file_src)
        verr("no source signature: give file_src= or set wav_random=1 for random signatures");
    if (wav->wav_random) {
        wav->nx = 1;
        wav->nt = mod->nt;
        wav->dt = mod->dt;
    }
    src->src_window = 0;
    float src_angle = 0.0f, src_velo = 1500.0f;
    src->distribution = 0;
    src->src_multiwav = 0;
    src->amplitude = 0.0f;
    src->src_injectionrate = 0;
    float tlength = (mod->nt - 1) * mod->dt;
    getparint1("src_window", &src->src_window);
    getparfloat1("src_angle", &src_angle);
    getparfloat1("src_velo", &src_velo);
    getparint1("distribution", &src->distribution);
    int multiwavGiven = getparint1("src_multiwav", &src->src_multiwav);
    getparfloat1("amplitude", &src->amplitude);
    int tlengthGiven = getparfloat1("tlength", &tlength);
    getparint1("src_injectionrate", &src->src_injectionrate);
    wav->seed = 10;
    getparint1("seed", &wav->seed);
    if (src_velo == 0.0f) verr("src_velo=0 gives no plane-wave delay; give a non-zero velocity in m/s");
    if (tlengthGiven && tlength < 0.0f) verr("tlength=%g: a signature cannot be shorter than 0 s", tlength);
    src->src_at_rcv = 1;
    getparint1("src_at_rcv", &src->src_at_rcv);

    // Rows of random signatures: one per source unless the sources share one. lineLayout:
    // the sources are offsets from the shot; the injection reads src_multiwav as
    // "absolute positions" too, so a lone source keeps the flag off (its one row is row 0
    // either way) and stays at the shot.
    auto randomRows = [&](int n, bool lineLayout) {
        if (!multiwavGiven) src->src_multiwav = (lineLayout && n == 1) ? 0 : 1;
        wav->nx = src->src_multiwav ? n : 1;
        const double samples = (double)tlength / (double)wav->dt;
        if (!(samples < 2147483000.0))
            verr("tlength=%g s is %.4g samples of dt=%g s: no random signature can be that long; give a "
                 "tlength of at most tmod=%g s", tlength, samples, wav->dt, mod->tmod);
        wav->nt = NINT(tlength / wav->dt) + 1;
        if (wav->nt < 1) wav->nt = 1;
    };

    int n = 0;
    bool randomLayout = false;
    float p = 0.0f;
    float xsrc1 = mod->xmin, xsrc2 = xmax, zsrc1 = mod->zmin, zsrc2 = zmax;
    float tsrc1 = 0.0f, tsrc2 = mod->tmod, tactive = 0.0f;

    if (nxsrca > 0) {
        // ---- Explicit list ----
        n = nxsrca;
        float *xa = allocZeroed<float>(n, "xsrca");
        float *za = allocZeroed<float>(n, "zsrca");
        getparfloat("xsrca", xa);
        getparfloat("zsrca", za);
        if (wav->wav_random) randomRows(n, false);
        src->gridX = allocZeroed<int>(n, "the source columns");
        src->gridZ = allocZeroed<int>(n, "the source rows");
        src->src_tbeg = allocZeroed<float>(n, "the source start times");
        src->src_tend = allocZeroed<float>(n, "the source end times");
        wav->nsamp = allocZeroed<uint64_t>((long long)n + 1, "the signature lengths");
        for (int i = 0; i < n; i++) {
            src->gridX[i] = NINT((xa[i] - mod->xmin) / mod->dx);
            src->gridZ[i] = NINT((za[i] - mod->zmin) / mod->dz);
            src->src_tbeg[i] = 0.0f;
            src->src_tend[i] = (wav->nt - 1) * wav->dt;
            if (verbose > 3) fprintf(stderr, "Source Array: xsrc[%d]=%f zsrc=%f\n", i, xa[i], za[i]);
        }
        src->src_random = 1;
        if (wav->wav_random) srand48(wav->seed);
        for (int i = 0; i < n; i++) {
            if (!wav->wav_random) {
                wav->nsamp[i] = (uint64_t)wav->nt;
            } else {
                double r = drand48();
                src->src_tend[i] = std::fmin((float)(src->src_tbeg[i] + r * tlength), mod->tmod);
                src->src_tend[i] = clampEnd(src->src_tbeg[i], src->src_tend[i]);
                wav->nsamp[i] = sampleCount(src->src_tbeg[i], src->src_tend[i], dt);
            }
        }
        for (int i = 0; i < n; i++) {
            checkInsideModel(mod, i, src->gridX[i], src->gridZ[i], xa[i], za[i], "Source of xsrca/zsrca");
            checkSourcePoints(mod, bnd, src, i, src->gridX[i], src->gridZ[i], "Source of xsrca/zsrca");
        }
        free(xa);
        free(za);
    } else if (src->src_random) {
        // ---- Random layout ----
        randomLayout = true;
        n = 1;
        getparint1("nsrc", &n);
        if (n < 1) verr("nsrc=%d: the random layout needs at least one source", n);
        int length_random = 1;
        getparfloat1("xsrc1", &xsrc1);
        getparfloat1("xsrc2", &xsrc2);
        getparfloat1("zsrc1", &zsrc1);
        getparfloat1("zsrc2", &zsrc2);
        getparfloat1("tsrc1", &tsrc1);
        const bool tsrc2Given = getparfloat1("tsrc2", &tsrc2) > 0;
        tactive = tsrc2;
        getparfloat1("tactive", &tactive);
        getparint1("length_random", &length_random);
        if (tsrc2 > mod->tmod) {
            if (tsrc2Given)
                vwarn("tsrc2=%g lies beyond the modelled time tmod=%g: the start times are drawn up to "
                      "tmod", tsrc2, mod->tmod);
            tsrc2 = mod->tmod;
        }
        if (tsrc1 > tsrc2)
            verr("tsrc1=%g lies after tsrc2=%g (tsrc2 is at most tmod=%g): no start time is possible",
                 tsrc1, tsrc2, mod->tmod);
        if (tactive < tsrc1)
            verr("tactive=%g lies before tsrc1=%g: every source would end before it starts", tactive, tsrc1);
        if (!tlengthGiven) tlength = tsrc2 - tsrc1;
        // A range that reaches outside the model would place sources the injection
        // cannot reach; refuse it before any draw.
        {
            float lo = std::fmin(xsrc1, xsrc2), hi = std::fmax(xsrc1, xsrc2);
            int a = NINT((lo - mod->xmin) / mod->dx), b = NINT((hi - mod->xmin) / mod->dx);
            if (a < 0 || b > mod->nx - 1)
                verr("random source range xsrc1=%g xsrc2=%g reaches outside the model x range [%g, %g]",
                     xsrc1, xsrc2, mod->xmin, xmax);
            lo = std::fmin(zsrc1, zsrc2); hi = std::fmax(zsrc1, zsrc2);
            a = NINT((lo - mod->zmin) / mod->dz); b = NINT((hi - mod->zmin) / mod->dz);
            if (a < 0 || b > mod->nz - 1)
                verr("random source range zsrc1=%g zsrc2=%g reaches outside the model depth range [%g, %g]",
                     zsrc1, zsrc2, mod->zmin, zmax);
        }
        if (wav->wav_random) randomRows(n, false);
        src->gridX = allocZeroed<int>(n, "the source columns");
        src->gridZ = allocZeroed<int>(n, "the source rows");
        src->src_tbeg = allocZeroed<float>(n, "the source start times");
        src->src_tend = allocZeroed<float>(n, "the source end times");
        wav->nsamp = allocZeroed<uint64_t>((long long)n + 1, "the signature lengths");
        srand48(wav->seed);
        for (int i = 0; i < n; i++) {
            float x = (float)(xsrc1 + drand48() * (xsrc2 - xsrc1));
            src->gridX[i] = NINT((x - mod->xmin) / mod->dx);
            float z = (float)(zsrc1 + drand48() * (zsrc2 - zsrc1));
            src->gridZ[i] = NINT((z - mod->zmin) / mod->dz);
            double r = length_random ? drand48() : 0.0;
            src->src_tbeg[i] = (float)(tsrc1 + r * (tsrc2 - tsrc1));
            if (!wav->wav_random) {
                src->src_tend[i] = std::fmin(src->src_tbeg[i] + (wav->nt - 1) * wav->dt, mod->tmod);
                src->src_tend[i] = clampEnd(src->src_tbeg[i], src->src_tend[i]);
                wav->nsamp[i] = (uint64_t)wav->nt;
            } else {
                float len;
                if (src->distribution == 0) len = (float)(drand48() * tlength);
                else len = std::fabs(tlength + tlength * gaussGen());
                float duration = length_random == 1 ? len : tlength;
                src->src_tend[i] = std::fmin(src->src_tbeg[i] + duration, tactive);
                src->src_tend[i] = clampEnd(src->src_tbeg[i], src->src_tend[i]);
                wav->nsamp[i] = sampleCount(src->src_tbeg[i], src->src_tend[i], dt);
            }
            if (verbose > 3)
                vmess("Random xsrc=%f zsrc=%f src_tbeg=%f src_tend=%f nsamp=%ld", src->gridX[i] * mod->dx,
                      src->gridZ[i] * mod->dz, src->src_tbeg[i], src->src_tend[i], (long)wav->nsamp[i]);
        }
        for (int i = 0; i < n; i++) {
            checkInsideModel(mod, i, src->gridX[i], src->gridZ[i], mod->xmin + src->gridX[i] * mod->dx,
                             mod->zmin + src->gridZ[i] * mod->dz, "Random source");
            checkSourcePoints(mod, bnd, src, i, src->gridX[i], src->gridZ[i], "Random source");
        }
        if (verbose > 3) {
            char name[64];
            snprintf(name, sizeof name, "srcTimeLengthN=%d.bin", mod->nt);
            float *tl = allocZeroed<float>(mod->nt, "the start-time diagnostic");
            for (int i = 0; i < n; i++) {
                // Start times beyond the run have no slot in the diagnostic; they are skipped.
                double k = std::floor((double)(ctx->rdt * src->src_tbeg[i]));
                if (k >= 0 && k < mod->nt) tl[(int)k] = src->src_tend[i] - src->src_tbeg[i];
            }
            FILE *fp = outputOpen(name, false);  // a result: renamed when the run has succeeded
            size_t nw = fwrite(tl, sizeof(float), (size_t)mod->nt, fp);
            if (nw != (size_t)mod->nt) verr("write error on the diagnostic file %s: %s", name, strerror(errno));
            outputClose(fp);
            free(tl);
        }
    } else if (wav->nx >= 2) {
        // ---- Multi-trace signature file: positions from the trace headers ----
        // Absolute positions: not a single source, whatever the layout keyword said.
        if (src->plane_wave)
            vwarn("plane_wave=1 has no effect with the %d-trace file_src=%s: each trace is a source "
                  "at the position its header gives", wav->nx, wav->file_src);
        src->single = src->plane_wave = 0;
        if (!multiwavGiven) src->src_multiwav = 1;
        n = wav->nx;
        float *gx = allocZeroed<float>(n, "the signature receiver x");
        float *sxh = allocZeroed<float>(n, "the signature source x");
        float *gelev = allocZeroed<float>(n, "the signature receiver depths");
        float *selev = allocZeroed<float>(n, "the signature source depths");
        getWaveletHeaders(wav->file_src, wav->ns, n, gx, sxh, gelev, selev);
        src->gridX = allocZeroed<int>(n, "the source columns");
        src->gridZ = allocZeroed<int>(n, "the source rows");
        src->src_tbeg = allocZeroed<float>(n, "the source start times");
        src->src_tend = allocZeroed<float>(n, "the source end times");
        wav->nsamp = allocZeroed<uint64_t>((long long)n + 1, "the signature lengths");
        for (int i = 0; i < n; i++) {
            float x = src->src_at_rcv > 0 ? gx[i] : sxh[i];
            float z = src->src_at_rcv > 0 ? gelev[i] : selev[i];
            src->gridX[i] = NINT((x - mod->xmin) / mod->dx);
            src->gridZ[i] = NINT((z - mod->zmin) / mod->dz);
            if (verbose > 3)
                fprintf(stderr, "Source Array: xsrc[%d]=%f %d zsrc=%f %d\n", i, x, src->gridX[i], z, src->gridZ[i]);
            src->src_tbeg[i] = 0.0f;
            src->src_tend[i] = (wav->nt - 1) * wav->dt;
            wav->nsamp[i] = sampleCount(src->src_tbeg[i], src->src_tend[i], dt);
        }
        const char *what = src->src_at_rcv > 0 ? "Source from the receiver coordinates of file_src trace"
                                               : "Source from the source coordinates of file_src trace";
        for (int i = 0; i < n; i++) {
            checkInsideModel(mod, i, src->gridX[i], src->gridZ[i], src->src_at_rcv > 0 ? gx[i] : sxh[i],
                             src->src_at_rcv > 0 ? gelev[i] : selev[i], what);
            checkSourcePoints(mod, bnd, src, i, src->gridX[i], src->gridZ[i], what);
        }
        free(gx);
        free(sxh);
        free(gelev);
        free(selev);
    } else {
        // ---- Single source or plane wave: offsets from the shot ----
        n = 1;
        if (src->plane_wave) {
            getparint1("nsrc", &n);
            if (n < 1) verr("nsrc=%d: a plane wave needs at least one source", n);
        }
        if (n > mod->nx) {
            vwarn("Number of sources used in plane wave is larger than ");
            vwarn("number of gridpoints in X. Plane wave will be clipped to the edges of the model");
            n = mod->nx;
        }
        if (wav->wav_random) randomRows(n, true);
        float angle = src_angle * 0.017453292f;
        p = (float)(std::sin((double)angle) / (double)src_velo);
        src->gridX = allocZeroed<int>(n, "the source columns");
        src->gridZ = allocZeroed<int>(n, "the source rows");
        src->src_tbeg = allocZeroed<float>(n, "the source start times");
        src->src_tend = allocZeroed<float>(n, "the source end times");
        wav->nsamp = allocZeroed<uint64_t>((long long)n + 1, "the signature lengths");
        for (int i = 0; i < n; i++) {
            if (p >= 0.0f) src->src_tbeg[i] = p * mod->dx * (float)i;
            else src->src_tbeg[i] = std::fabs(p * mod->dx * (float)(n - 1 - i));
            src->src_tend[i] = src->src_tbeg[i] + (wav->nt - 1) * wav->dt;
            src->gridX[i] = i - (n - 1) / 2;
            src->gridZ[i] = 0;
        }
        if (wav->wav_random) srand48(wav->seed);
        for (int i = 0; i < n; i++) {
            if (!wav->wav_random) {
                wav->nsamp[i] = (uint64_t)wav->nt;
            } else {
                src->src_tend[i] = std::fmin((float)(src->src_tbeg[i] + drand48() * tlength), mod->tmod);
                src->src_tend[i] = clampEnd(src->src_tbeg[i], src->src_tend[i]);
                wav->nsamp[i] = sampleCount(src->src_tbeg[i], src->src_tend[i], dt);
            }
        }
        // The injection skips line sources that fall beyond the model columns (a plane
        // wave is clipped there); every source it does inject, placed as it places them,
        // must stay inside the padded grid for every shot.
        const bool absolute = sourcesAtAbsolutePositions(*src);
        for (int s = 0; s < shot->nshot; s++) {
            for (int i = 0; i < n; i++) {
                int ix = absolute ? src->gridX[i] : shot->gridX[s] + src->gridX[i];
                int iz = absolute ? src->gridZ[i] : shot->gridZ[s] + src->gridZ[i];
                if (ix < 0 || ix > mod->nx) continue;
                checkSourcePoints(mod, bnd, src, i, ix, iz, src->plane_wave ? "Plane-wave source" : "Source");
            }
        }
    }

    // ---- Totals, kept in 64 bits: the signature block is sized from them ----
    uint64_t total = 0;
    for (int i = 0; i < n; i++) total += wav->nsamp[i];
    wav->nsamp[n] = total;
    if (total > (uint64_t)INT32_MAX)
        verr("the signatures of %d sources need %llu samples, more than one signature block can hold; "
             "use fewer sources or shorter signatures", n, (unsigned long long)total);
    wav->totalSamples = (int)total;
    src->sourceCount = n;

    // ---- src_multiwav check ----
    if (src->src_multiwav) {
        if (n == wav->nx) {
            if (wav->file_src) vmess("Using all traces in file_src for areal shot");
        } else {
            vwarn("src_multiwav has been defined but number of traces in");
            vwarn("file_src = %d is not equal to nsrc = %d", wav->nx, n);
            vwarn("last trace in file_src will be repeated.");
            // Every source gets a row of its own: the rows past the file's last trace
            // repeat that trace, so no source reads a row that does not exist.
            if (!wav->wav_random && n > wav->nx) wav->nx = n;
        }
    }

    // ---- Report ----
    if (verbose) {
        vmess("*******************************************");
        vmess("************* wavelet info ****************");
        vmess("*******************************************");
        vmess("wav_nt   = %6d   wav_nx      = %d", wav->ns, wav->nx);
        vmess("src_type = %6d   src_orient  = %d", src->type, src->src_orient);
        vmess("fmax     = %8.2f", ctx->fmaxEstimate);
        fflush(stderr);
        fprintf(stderr, "    %s: Source type         : %s\n", xargv ? xargv[0] : "tremora", typeName(src->type));
        if (wav->wav_random) vmess("Wavelet has a random signature with fmax=%.2f", wav->fmax);
        if (src->sourceCount > 1) {
            vmess("*******************************************");
            vmess("*********** source array info *************");
            vmess("*******************************************");
            vmess("Areal source array is defined with %d sources.", src->sourceCount);
            vmess("Memory requirement for sources = %.2f MB.", wav->totalSamples * 4.0 / 1048576.0);
            if (src->plane_wave) vmess("Computed p-value = %f.", p);
        }
        if (randomLayout) {
            vmess("Sources are placed at random locations in domain: ");
            vmess(" x[%.2f : %.2f]  z[%.2f : %.2f] ", xsrc1, xsrc2, zsrc1, zsrc2);
            vmess(" and all start in time window  t[%.3f : %.3f].", tsrc1, tsrc2);
            vmess(" after time %.3f the sources will not be active anymore.", tactive);
        }
    }
    return 0;
}
