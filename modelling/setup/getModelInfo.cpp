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

int getModelInfo(const char *file_name, int *n1, int *n2, float *d1, float *d2, float *f1,
                 float *f2, float *min, float *max, int *axis, int zero_skip, int verbose)
{
    SuReader su;
    suOpen(&su, file_name, "model file");
    const TraceHeader &hdr = su.first;

    float sd1 = hdr.d1, sd2 = hdr.d2;
    // A spacing that rounds to 0 at a millimetre means the writer did not fill it in;
    // d2 is tested as well because it divides below.
    if (NINT(1000.0f * sd1) == 0 || NINT(1000.0f * sd2) == 0) {
        float dx = 0.0f;
        if (!getparfloat1("dx", &dx)) verr("dx is equal to zero use parameter dx= to set value");
        if (!(dx > 0.0f) || !std::isfinite(dx)) verr("dx=%g must be a positive grid spacing", dx);
        // The one dx replaces both spacings, even if just one of them was empty in the header.
        sd1 = sd2 = dx;
    }
    if (!(sd1 > 0.0f) || !(sd2 > 0.0f) || !std::isfinite(sd1) || !std::isfinite(sd2))
        verr("model file %s: grid spacings d1=%g and d2=%g must be positive", file_name, sd1,
             sd2);
    // The ratio is compared in whole percent: 5.01 against 5 rounds to 100 and passes, 5.05
    // against 5 gives 101 and stops the run.
    if (NINT(100.0f * (sd1 / sd2)) != 100) {
        vwarn("model file %s has d1=%f and d2=%f", file_name, sd1, sd2);
        verr("dx and dz are different in the model !");
    }

    float vmin = 0.0f, vmax = 0.0f;
    bool have_min = false, have_max = false;
    std::vector<float> trace((size_t)su.ns);
    TraceHeader next;
    int itrace = 0;
    // The body runs before the first header test because suOpen has already read the header of
    // trace 0.
    do {
        suReadSamples(&su, trace.data(), itrace);
        for (float v : trace) {
            // The maximum looks at zeros too, the minimum skips them on request: samples 0, 1500
            // and 2000 give 1500 and 2000 with zero_skip set. The flags let the first accepted
            // sample start each range, whatever its sign.
            if (!have_max || v > vmax) { vmax = v; have_max = true; }
            if (zero_skip && v == 0.0f) continue;
            if (!have_min || v < vmin) { vmin = v; have_min = true; }
        }
        itrace++;
    } while (suNextHeader(&su, &next, itrace));
    suClose(&su);

    *n1 = su.ns;
    *n2 = su.ntraces;
    *d1 = sd1;
    *d2 = sd2;
    *f1 = hdr.f1;
    *f2 = hdr.f2;
    *min = have_min ? vmin : 0.0f;
    *max = vmax;
    *axis = (hdr.trid == 130) ? 1 : 0;

    if (verbose > 2) {
        vmess("For file %s", file_name);
        vmess("nz=%d nx=%d", *n1, *n2);
        vmess("dz=%f dx=%f", *d1, *d2);
        vmess("min=%f max=%f", *min, *max);
        vmess("zstart=%f xstart=%f", *f1, *f2);
        if (*axis) vmess("sample represent z-axis\n");
        else vmess("sample represent x-axis\n");
    }
    return 0;
}
