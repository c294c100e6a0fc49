// Header probe of a model file, and the checked SU reader that every probe and the
// medium reader share: a model or signature file is trusted only after its size
// has been matched against its own header.
#include "setup.h"
#include "setup_internal.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <sys/types.h>

// Reads SU files trace by trace with every length checked, and condenses a model file into its
// size, spacing, origin and value range. suOpen consumes the first header and leaves the file at
// the first sample, so a caller must start with suReadSamples and then alternate suNextHeader and
// suReadSamples until suNextHeader returns 0, and finish with suClose. The reader struct carries
// the sample count of the first trace, against which each later header is compared. getModelInfo
// runs exactly this loop; malformed input ends in verr.
void suOpen(SuReader *r, const char *file, const char *what)
{
    r->name = file;
    r->what = what;
    r->fp = fopen(file, "rb");
    if (!r->fp) verr("cannot open %s %s: %s", what, file, strerror(errno));
    if (fread(&r->first, 1, sizeof(TraceHeader), r->fp) != sizeof(TraceHeader)) {
        // A directory opens for reading on Linux and fails only at the first read.
        if (ferror(r->fp) && errno == EISDIR) verr("%s %s is a directory, not an SU file", what, file);
        if (ferror(r->fp)) verr("cannot read %s %s: %s", what, file, strerror(errno));
        verr("%s %s is shorter than one 240-byte trace header", what, file);
    }
    r->ns = r->first.ns;
    if (r->ns == 0) verr("%s %s: the first trace header gives ns=0 samples", what, file);

    // With ns = 101 a trace takes 240 + 404 = 644 bytes, so 6440 bytes are ten traces, while 6000
    // bytes leave a remainder of 204 and are refused below.
    long long tracebytes = 240LL + 4LL * r->ns;
    long long size = -1;
    if (fseeko(r->fp, 0, SEEK_END) != 0) {
        perror("fseeko");
    } else {
        size = (long long)ftello(r->fp);
    }
    // Measuring the size moved the file position to the end. It has to return to byte 240, or the
    // first suReadSamples would not find the samples of trace 0.
    if (size < 0 || fseeko(r->fp, (off_t)sizeof(TraceHeader), SEEK_SET) != 0)
        verr("%s %s: cannot determine the file size", what, file);
    if (size % tracebytes != 0)
        verr("%s %s: %lld bytes is not a whole number of traces of %d samples (%lld bytes "
             "each); the file is truncated or its ns is wrong", what, file, size, r->ns,
             tracebytes);
    if (size / tracebytes > INT_MAX) verr("%s %s: too many traces", what, file);
    r->ntraces = (int)(size / tracebytes);
}

void suReadSamples(SuReader *r, float *buf, int itrace)
{
    size_t got = fread(buf, sizeof(float), (size_t)r->ns, r->fp);
    if (got != (size_t)r->ns)
        verr("%s %s: trace %d ends after %zu of its %d samples", r->what, r->name, itrace,
             got, r->ns);
}

int suNextHeader(SuReader *r, TraceHeader *hdr, int itrace)
{
    size_t got = fread(hdr, 1, sizeof(TraceHeader), r->fp);
    // Ending exactly between two traces is the normal end of the file; a few stray bytes fall
    // through to the fatal message.
    if (got == 0 && feof(r->fp)) return 0;
    if (got != sizeof(TraceHeader))
        verr("%s %s: the header of trace %d is cut short", r->what, r->name, itrace);
    // Callers size their sample buffer once, from the first trace, and suReadSamples reads r->ns
    // values whatever this header says.
    if (hdr->ns != r->ns)
        verr("%s %s: trace %d has ns=%d but the first trace ns=%d; every trace must have "
             "the same length", r->what, r->name, itrace, (int)hdr->ns, r->ns);
    return 1;
}

void suClose(SuReader *r)
{
    if (r->fp) fclose(r->fp);
    r->fp = nullptr;
}

namespace {

const char *quantityName(ModelQuantity q)
{
    switch (q) {
    case ModelQuantity::PVelocity: return "the P velocity";
    case ModelQuantity::Density: return "the density";
    case ModelQuantity::SVelocity: return "the S velocity";
    case ModelQuantity::Quality: return "the quality factor";
    default: return "the value";
    }
}

// Why a sample is no value of the quantity, or null when it is one. Zero velocities
// are legal: a zero P velocity marks a layer above the surface, a zero S velocity a
// fluid. A density of 0 leaves no buoyancy to divide by, also in zero-velocity
// layers, whose density enters the buoyancy of the points beside them.
const char *refusal(ModelQuantity q, float v)
{
    if (q == ModelQuantity::Unchecked) return nullptr;
    if (!std::isfinite(v)) return "a model value must be a finite number";
    switch (q) {
    case ModelQuantity::PVelocity:
        return v < 0.0f ? "velocities cannot be negative (0 marks a layer above the surface)" : nullptr;
    case ModelQuantity::SVelocity:
        return v < 0.0f ? "velocities cannot be negative (0 marks a fluid)" : nullptr;
    case ModelQuantity::Density: return v > 0.0f ? nullptr : "densities must be positive";
    case ModelQuantity::Quality: return v > 0.0f ? nullptr : "quality factors must be positive";
    default: return nullptr;
    }
}

} // namespace

void requireFinite(const char *what, const char *file, const char *field, float v)
{
    if (!std::isfinite(v))
        verr("%s %s: the first trace header gives %s=%g; spacings and origins must be finite "
             "numbers", what, file, field, v);
}

ModelInfo probeModelFile(const char *file_name, const char *what, ModelQuantity quantity,
                         int zero_skip, int verbose)
{
    SuReader su;
    suOpen(&su, file_name, what);
    const TraceHeader &hdr = su.first;
    ModelInfo info{};

    float sd1 = hdr.d1, sd2 = hdr.d2;
    // A spacing or origin that is not a number would place every trace and receiver
    // at an undefined position; it is not a spacing of 0 that dx= could stand in for.
    requireFinite(what, file_name, "d1", sd1);
    requireFinite(what, file_name, "d2", sd2);
    requireFinite(what, file_name, "f1", hdr.f1);
    requireFinite(what, file_name, "f2", hdr.f2);
    // A spacing that rounds to 0 at a millimetre means the writer did not fill it in;
    // d2 is tested as well because it divides below.
    if (NINT(1000.0f * sd1) == 0 || NINT(1000.0f * sd2) == 0) {
        float dx = 0.0f;
        if (!getparfloat1("dx", &dx)) verr("dx is equal to zero use parameter dx= to set value");
        if (!(dx > 0.0f) || !std::isfinite(dx)) verr("dx=%g must be a positive grid spacing", dx);
        sd1 = sd2 = dx;
        info.spacingFromDx = true;
    }
    if (!(sd1 > 0.0f) || !(sd2 > 0.0f))
        verr("%s %s: grid spacings d1=%g and d2=%g must be positive", what, file_name, sd1, sd2);
    if (NINT(100.0f * (sd1 / sd2)) != 100) {
        vwarn("model file %s has d1=%f and d2=%f", file_name, sd1, sd2);
        verr("dx and dz are different in the model !");
    }

    float vmin = 0.0f, vmax = 0.0f;
    bool have_min = false, have_max = false;
    std::vector<float> trace((size_t)su.ns);
    TraceHeader next;
    int itrace = 0;
    do {
        suReadSamples(&su, trace.data(), itrace);
        for (int j = 0; j < su.ns; j++) {
            const float v = trace[(size_t)j];
            if (const char *why = refusal(quantity, v))
                verr("%s %s: trace %d sample %d (counted from 0) holds %s %g; %s", what, file_name,
                     itrace, j, quantityName(quantity), v, why);
            if (!have_max || v > vmax) { vmax = v; have_max = true; }
            if (zero_skip && v == 0.0f) continue;
            if (!have_min || v < vmin) { vmin = v; have_min = true; }
        }
        itrace++;
    } while (suNextHeader(&su, &next, itrace));
    suClose(&su);

    info.nz = su.ns;
    info.nx = su.ntraces;
    info.d1 = sd1;
    info.d2 = sd2;
    info.f1 = hdr.f1;
    info.f2 = hdr.f2;
    info.min = have_min ? vmin : 0.0f;
    info.max = vmax;
    info.axis = (hdr.trid == 130) ? 1 : 0;

    if (verbose > 2) {
        vmess("For file %s", file_name);
        vmess("nz=%d nx=%d", info.nz, info.nx);
        vmess("dz=%f dx=%f", info.d1, info.d2);
        vmess("min=%f max=%f", info.min, info.max);
        vmess("zstart=%f xstart=%f", info.f1, info.f2);
        if (info.axis) vmess("sample represent z-axis\n");
        else vmess("sample represent x-axis\n");
    }
    return info;
}

int getModelInfo(const char *file_name, int *n1, int *n2, float *d1, float *d2, float *f1,
                 float *f2, float *min, float *max, int *axis, int zero_skip, int verbose)
{
    const ModelInfo info =
        probeModelFile(file_name, "model file", ModelQuantity::Unchecked, zero_skip, verbose);
    *n1 = info.nz;
    *n2 = info.nx;
    *d1 = info.d1;
    *d2 = info.d2;
    *f1 = info.f1;
    *f2 = info.f2;
    *min = info.min;
    *max = info.max;
    *axis = info.axis;
    return 0;
}
