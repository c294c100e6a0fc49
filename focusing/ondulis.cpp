// ondulis: focusing functions and Green's functions by iteration.
//
// The driver reads the settings, scans both inputs, sizes the run, reads the direct arrivals
// (time-reversed) and the band of the reflection response, maps the shots onto the operator
// grid and runs the scale passes. Each pass iterates
//     N_{i+1}(x, t) = -M[ R * N_i ](x, -t)           (synthesis, reversal, mute)
// accumulating f1- and f1+ from the even and odd updates, f2 = p+ from all of them and p-
// from the unmuted results, then forms G = p- + p+(-t), G- and G+.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <omp.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "focusing.h"
#include "suinput.h"

#include "ondulis_doc.inc"

// The two sides differ by one step. With ntap = 4 the left side is 0, 0.146, 0.5, 0.854 and the
// right side 1, 0.854, 0.5, 0.146, so the first trace is removed while the last one keeps a
// little. ntap = 0 leaves all ones, since neither loop runs and nothing is divided by it.
void lateralTaper(float *taper, int n, int ntap)
{
    for (int i = 0; i < n; i++) taper[i] = 1.0f;
    for (int i = 0; i < ntap && i < n; i++)
        taper[i] = (float)((std::cos(M_PI * (double)(i - ntap) / (double)ntap) + 1.0) / 2.0);
    // With ntap above n the first index is negative and the right side is skipped altogether.
    for (int i = 0; i < ntap && n - ntap + i >= 0; i++)
        taper[n - ntap + i] = (float)((std::cos(M_PI * (double)i / (double)ntap) + 1.0) / 2.0);
}

namespace {

// x(-t) of one row: [x0, x[n-1], ..., x[1]]
inline void reversedRow(const float *x, float *y, int n)
{
    // Time zero has no mirror partner: x[n - 0] would lie past the row. x and y must be different
    // rows, as the second half would otherwise read values already overwritten.
    y[0] = x[0];
    for (int t = 1; t < n; t++) y[t] = x[n - t];
}


// Zero-filled storage that is left alone on construction. Large blocks come straight from
// the system, already zero, so calloc does not write them: the first touch of the hundreds of
// megabytes of R's band (its page faults and the kernel's zeroing) then falls to the threads
// that fill it, instead of one pass of its own before them.
template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    // Needed because the base class may bring a rebind of its own that leads back to
    // std::allocator; the vector would then lose the allocation and construct functions below.
    template <typename U> struct rebind { using other = UninitialisedAllocator<U>; };
    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept {}
    T *allocate(size_t n)
    {
        // An empty request still asks for one element, so a null result can only mean failure.
        // calloc also refuses a product n * sizeof(T) that overflows.
        void *p = std::calloc(n > 0 ? n : 1, sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    // Must stay free, the partner of calloc in allocate.
    void deallocate(T *p, size_t) noexcept { std::free(p); }
    // U without parentheses writes nothing for a plain type, so the zeros of calloc stand and the
    // pages remain untouched. U() would write every element and bring back the single-threaded
    // first pass.
    template <typename U> void construct(U *p) noexcept { ::new ((void *)p) U; }
    // Construction from a value, used for instance when a cube is copied, does write the elements.
    template <typename U, typename... A> void construct(U *p, A &&...a)
    {
        ::new ((void *)p) U(std::forward<A>(a)...);
    }
};
// The elements are zero only in freshly allocated storage. Shrinking such an array and growing it
// again would expose its old contents, so a cube that is reused has to be cleared explicitly, as
// the end of a scale pass does.
template <typename T> using ZeroedArray = std::vector<T, UninitialisedAllocator<T>>;

// Large arrays in huge pages where the system leaves that to the program: a 4 KiB page
// fault per 4 KiB of R's band is most of its first touch. Only a hint; nothing depends on it.
void adviseHugePages(void *p, size_t bytes)
{
    const uintptr_t huge = (uintptr_t)2 << 20;
    // Start rounded up and end rounded down to 2 MiB, so the advice covers only whole huge pages
    // inside the block. A block from 3 to 9 MiB is advised from 4 to 8 MiB; a small block gives hi
    // <= lo and is left alone.
    const uintptr_t lo = ((uintptr_t)p + huge - 1) & ~(huge - 1), hi = ((uintptr_t)p + bytes) & ~(huge - 1);
    if (hi > lo) madvise((void *)lo, hi - lo, MADV_HUGEPAGE);
}

// A zero-filled array of trivially copyable elements (all-zero bytes are its zero).
template <typename T> ZeroedArray<T> makeArray(size_t n, const char *what)
{
    // Elements are never constructed one by one, so a type with real copy or destruction work must
    // not get in here.
    static_assert(std::is_trivially_copyable<T>::value, "zeroed bytewise");
    try {
        ZeroedArray<T> a(n);
        adviseHugePages(a.data(), n * sizeof(T));
        return a;
    } catch (const std::bad_alloc &) {
        verr("cannot allocate %zu elements for %s", n, what);
    }
}

// A zero-filled cube of focal-point results.
using Cube = ZeroedArray<float>;
// makeArray for floats with a message that tells the user what to reduce. n = 0 is allowed and
// gives an empty cube.
Cube makeCube(size_t n, const char *what)
{
    try {
        Cube c(n);
        adviseHugePages(c.data(), n * sizeof(float));
        return c;
    } catch (const std::bad_alloc &) {
        verr("cannot allocate %zu floats for %s; reduce the number of focal points or traces", n, what);
    }
}

// A null result means the parameter was not given; for the output names this is what switches a
// result off.
const char *stringPar(const char *name)
{
    const char *v = nullptr;
    if (!getparstring(name, &v)) return nullptr;
    return v;
}

// An output of the run: the parameter that names it and the name.
struct OutputName {
    const char *param;
    std::string name;
};

// The file an output name leads to: its directory resolved, and the name itself too when it
// exists (a symbolic link names what it leads to), so that two spellings of one file meet.
std::string fileKey(const std::string &name, std::map<std::string, std::string> &dirs)
{
    char buf[PATH_MAX];
    if (realpath(name.c_str(), buf)) return buf;
    const size_t slash = name.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    auto d = dirs.find(dir);
    if (d == dirs.end()) d = dirs.emplace(dir, realpath(dir.c_str(), buf) ? std::string(buf) : dir).first;
    return d->second + "/" + base;
}

// Two outputs of one file would leave only the one written last; an output that cannot be
// written (or an empty name) would be found only after the iterations. All end the run
// before any work. A device (/dev/null) takes any number of outputs.
void checkOutputs(const std::vector<OutputName> &outputs)
{
    std::map<std::string, const OutputName *> seen;
    std::map<std::string, std::string> dirs;
    std::set<std::string> probed;  // directories in which a new file has been made once
    for (const OutputName &o : outputs) {
        outputNameGiven(o.param, o.name.c_str(), nullptr);
        struct stat st;
        const bool exists = stat(o.name.c_str(), &st) == 0;
        if (exists && S_ISCHR(st.st_mode)) continue;
        const std::string key = fileKey(o.name, dirs);
        auto hit = seen.emplace(key, &o);
        if (!hit.second) {
            const OutputName &p = *hit.first->second;
            if (p.name == o.name)
                verr("%s and %s both name the output file %s; each result needs a file of its own", p.param,
                     o.param, o.name.c_str());
            verr("%s=%s and %s=%s are the same file; each result needs a file of its own", p.param,
                 p.name.c_str(), o.param, o.name.c_str());
        }
        const std::string dir = key.substr(0, key.rfind('/'));
        if (exists || probed.insert(dir).second)
            outputCheck(o.name.c_str(), (std::string(o.param) + " output").c_str());
    }
}

// True when NINT(v) fits a 32-bit header word.
bool fitsHeaderWord(double v)
{
    if (!std::isfinite(v)) return false;
    const double r = v > 0 ? v + 0.5 : v - 0.5;
    return r > -2147483649.0 && r < 2147483648.0;
}

// Every position the result headers will hold, in millimetres (sx, selev, sdepth, gx) or
// metres (offset), is checked before the iterations: a position beyond the 32-bit words
// would be written clamped, a place that is not the focal point's. nGx traces carry gx,
// nResult traces per focal point the offsets of the results (from origin(l)), nIter those
// of the per-iteration files (from f2out).
template <class Origin>
void checkHeaderPositions(const float *focalX, const float *focalZ, int Nfoc, const char *param, const char *file,
                          float f2out, float dxsrc, int nGx, int nResult, int nIter, Origin origin)
{
    for (int l = 0; l < Nfoc; l++) {
        const double x = focalX[l], z = focalZ[l];
        const char *word = !fitsHeaderWord(1000.0 * x) ? "sx"
                         : !fitsHeaderWord(1000.0 * z) ? "selev"
                         : !fitsHeaderWord(-1000.0 * z) ? "sdepth" : nullptr;
        if (word)
            verr("focal point %d of %s %s lies at x = %g m, z = %g m: in millimetres that does not fit the "
                 "32-bit %s word of the output headers", l + 1, param, file, x, z, word);
    }
    for (int i = 0; i < nGx; i++) {
        const float x = f2out + (float)i * dxsrc;
        if (!fitsHeaderWord(1000.0 * (double)x))
            verr("output trace %d lies at x = %g m (the first used shot at %g m plus %d shot steps of %g m): in "
                 "millimetres that does not fit the 32-bit gx word of the output headers", i + 1, (double)x,
                 (double)f2out, i, (double)dxsrc);
    }
    for (int l = 0; l < Nfoc; l++)
        for (int i = 0; i < std::max(nResult, nIter); i++) {
            const double a = i < nResult ? (double)((float)i * dxsrc + (origin(l) - focalX[l])) : 0.0;
            const double b = i < nIter ? (double)(f2out - focalX[l] + (float)i * dxsrc) : 0.0;
            if (!fitsHeaderWord(a) || !fitsHeaderWord(b))
                verr("the offset of output trace %d of focal point %d (%g m) does not fit the 32-bit offset "
                     "word of the output headers", i + 1, l + 1, fitsHeaderWord(a) ? b : a);
        }
}

// Seconds summed over all scale passes. synthesis covers only the calls inside the iterations,
// while fft is handed to every synthesis call, those for G- and G+ included, so fft is not
// strictly a part of synthesis.
struct Timing {
    double synthesis = 0.0; // iteration syntheses
    double copy = 0.0;      // reversals, mutes and accumulations
    double fft = 0.0;       // operator transforms inside the synthesis
};

// Every setting of the run, read and checked before any input is opened. A file name is null
// when it is not given.
struct Settings {
    const char *file_shot, *file_tinv;                       // inputs: R and the direct arrivals
    const char *file_green, *file_gmin, *file_gplus;         // outputs: G, G- and G+
    const char *file_f2, *file_pplus, *file_pmin;            //   p+ (file_pplus its other name), p-
    const char *file_f1plus, *file_f1min, *file_iter;        //   f1+, f1-, per-iteration syntheses
    const char *file_ray, *file_amp;                         // first-arrival times and amplitudes
    int verbose;
    float fmin, fmax;          // band, Hz
    float weight, tsq, Q, f0;  // gains of R: factor, t^tsq, attenuation Q at f0 Hz
    int ixa, ixb;              // shot window in source steps after and before the focal point
    int tap, ntap, pad;        // lateral tapers, their length in traces; samples of padding
    int niter, hw, smooth, above, shift;  // iterations; arrival search and mute, in samples
    int ampest, nb;            // amplitude estimation; number of scale values tried
    float bstart, bend, db;    // scale values: first, last and step (nb = 1 tries bstart alone)
    WaveletOptions wo;         // modelled direct arrival
};

WaveletOptions readWaveletOptions()
{
    WaveletOptions wo{};
    wo.fp = -1.0f;
    wo.fmin = 10.0f;
    wo.flef = 20.0f;
    wo.frig = 50.0f;
    wo.fmax = 60.0f;
    wo.db = -20.0f;
    wo.t0 = 0.0f;
    wo.shift = 0;
    wo.inv = 0;
    wo.eps = 1.0f;
    wo.scale = 1.0f;
    wo.scfft = 1;
    wo.cm = 10;
    wo.cn = 1;
    wo.wav = 0;
    getparfloat1("fpw", &wo.fp);
    getparfloat1("fminw", &wo.fmin);
    getparfloat1("flefw", &wo.flef);
    getparfloat1("frigw", &wo.frig);
    if (getparfloat1("fmaxw", &wo.fmax)) wo.fp = -1.0f;
    getparfloat1("dbw", &wo.db);
    getparfloat1("t0w", &wo.t0);
    getparint1("shiftw", &wo.shift);
    getparint1("invw", &wo.inv);
    getparfloat1("epsw", &wo.eps);
    getparfloat1("scalew", &wo.scale);
    getparint1("scfftw", &wo.scfft);
    getparint1("cmw", &wo.cm);
    getparint1("cnw", &wo.cn);
    getparint1("wav", &wo.wav);
    wo.file_wav = stringPar("file_wav");
    const char *wtext = "g2";
    getparstring("w", &wtext);
    if (std::strlen(wtext) > 11) verr("w=%s: the wavelet type is at most 11 characters", wtext);
    std::snprintf(wo.w, sizeof wo.w, "%s", wtext);
    return wo;
}

Settings readSettings()
{
    Settings s{};
    s.file_shot = stringPar("file_shot");
    s.file_tinv = stringPar("file_tinv");
    s.file_f1plus = stringPar("file_f1plus");
    s.file_f1min = stringPar("file_f1min");
    s.file_gplus = stringPar("file_gplus");
    s.file_gmin = stringPar("file_gmin");
    s.file_pplus = stringPar("file_pplus");
    s.file_f2 = stringPar("file_f2");
    if (!s.file_f2) s.file_f2 = s.file_pplus;
    s.file_pmin = stringPar("file_pmin");
    s.file_iter = stringPar("file_iter");
    s.file_ray = stringPar("file_ray");
    s.file_amp = stringPar("file_amp");
    getparint1("verbose", &s.verbose);
    if (!s.file_tinv && !s.file_shot) verr("file_tinv and file_shot cannot be both input pipe");
    if (!s.file_tinv) verr("parameter file_tinv= (the direct arrivals) is required; it cannot be read from a pipe");
    if (!s.file_shot) verr("parameter file_shot= (the reflection response) is required; it cannot be read from a pipe");
    s.file_green = stringPar("file_green");
    if (!s.file_green && s.verbose) vwarn("parameter file_green not found, assume pipe");

    s.fmin = 0.0f, s.fmax = 70.0f, s.weight = 1.0f, s.tsq = 0.0f, s.Q = 0.0f, s.f0 = 0.0f;
    s.ixa = 0, s.tap = 0, s.ntap = 0, s.pad = 0, s.niter = 10, s.hw = 15, s.smooth = 5, s.above = 0, s.shift = 12;
    s.ampest = 0, s.nb = 0;
    s.bstart = 1.0f, s.bend = 1.0f;
    getparfloat1("fmin", &s.fmin);
    getparfloat1("fmax", &s.fmax);
    getparint1("ixa", &s.ixa);
    s.ixb = s.ixa;
    getparint1("ixb", &s.ixb);
    getparfloat1("weight", &s.weight);
    getparfloat1("tsq", &s.tsq);
    getparfloat1("Q", &s.Q);
    getparfloat1("f0", &s.f0);
    getparint1("tap", &s.tap);
    getparint1("ntap", &s.ntap);
    getparint1("pad", &s.pad);
    getparint1("niter", &s.niter);
    getparint1("hw", &s.hw);
    getparint1("smooth", &s.smooth);
    getparint1("above", &s.above);
    getparint1("shift", &s.shift);
    getparint1("ampest", &s.ampest);
    getparint1("nb", &s.nb);
    getparfloat1("bstart", &s.bstart);
    getparfloat1("bend", &s.bend);
    s.wo = readWaveletOptions();
    // Every parameter of the set-up has been read; dt only follows the scan of file_shot.
    static const char *const readLater[] = {"dt", nullptr};
    reportUnusedParameters(readLater);

    // Settings that would size an array, a loop or a window impossibly are refused here,
    // before anything is read.
    if (s.pad < 0) verr("pad=%d: the padding must be 0 or more samples", s.pad);
    if (s.ntap < 0) verr("ntap=%d: the taper length must be 0 or more traces", s.ntap);
    if (s.hw < 0) verr("hw=%d: the first-arrival search half-width must be 0 or more samples", s.hw);
    if (s.smooth < 0) verr("smooth=%d: the mute taper length must be 0 or more samples", s.smooth);
    if (s.nb < 0) verr("nb=%d: the number of scale values must be 0 or more", s.nb);
    if (s.fmin > s.fmax) verr("fmin=%g is above fmax=%g: the frequency band is empty", s.fmin, s.fmax);
    if (s.niter < 1) verr("niter=%d: at least one iteration is needed to form any result", s.niter);
    if (!s.file_green && isatty(STDOUT_FILENO))
        verr("file_green= is not given and standard output is a terminal: G would be written there as "
             "binary SU traces; give file_green= or redirect standard output to a file or a pipe");
    s.db = 0.0f;
    if (s.nb > 1) s.db = (s.bend - s.bstart) / (float)(s.nb - 1);
    else if (s.nb == 1) s.bend = s.bstart;
    return s;
}

// Every output is checked before any work, so that a name that cannot be written stops
// the run now and not after the iterations.
void checkNamedOutputs(const Settings &s)
{
    std::vector<OutputName> outputs;
    auto addOutput = [&](const char *param, const char *name) {
        if (name) outputs.push_back({param, name});
    };
    addOutput("file_green", s.file_green);
    addOutput("file_gmin", s.file_gmin);
    addOutput("file_gplus", s.file_gplus);
    addOutput(s.file_f2 == s.file_pplus ? "file_pplus" : "file_f2", s.file_f2);
    addOutput("file_pmin", s.file_pmin);
    addOutput("file_f1plus", s.file_f1plus);
    addOutput("file_f1min", s.file_f1min);
    std::vector<std::string> iterNames;
    if (s.file_iter)
        for (int it = 0; it < s.niter; it++) iterNames.push_back(iterFileName(s.file_iter, it));
    for (const std::string &n : iterNames) outputs.push_back({"file_iter", n});
    checkOutputs(outputs);
}

// The sizes of the run, from the scans of both inputs. dxs and dx are the trace steps the
// scans found; the geometry stages may correct them from the positions in the headers.
struct Sizes {
    int nts, nxs, Nfoc;        // file_tinv: samples, traces per focal point, focal points
    float dxs, f2T;            //   trace step, x of the first header
    int nt, nx, nshots;        // file_shot: samples, traces per shot, shots
    float dx, f1S;             //   receiver step, time of the first sample
    float dt;                  // sample interval, s
    int ntfft;                 // transform length
    int nw_low, nw_high, nw;   // the band: first and last bin, bins
    bool window;               // ixa/ixb choose the shots around every focal point
};

Sizes scanInputs(const Settings &s)
{
    Sizes z{};
    int ntrT, ntrS;
    float d1T, f1T, xminT, xmaxT, sclT, d1S, f2S, xminS, xmaxS, sclS;
    getFileInfo(s.file_tinv, &z.nts, &z.nxs, &z.Nfoc, &d1T, &z.dxs, &f1T, &z.f2T, &xminT, &xmaxT, &sclT, &ntrT);
    getFileInfo(s.file_shot, &z.nt, &z.nx, &z.nshots, &d1S, &z.dx, &z.f1S, &f2S, &xminS, &xmaxS, &sclS, &ntrS);
    if (z.nxs < z.nshots)
        verr("file_tinv %s has %d traces per focal point and file_shot %s has %d shots: the "
             "operator grid must hold every shot (nxs >= nshots)", s.file_tinv, z.nxs, s.file_shot, z.nshots);
    if (d1T > 0.0f && d1S > 0.0f && std::fabs(d1T - d1S) > 1e-5f * std::max(d1T, d1S))
        verr("the sample interval of file_shot %s (%g s) and of file_tinv %s (%g s) differ",
             s.file_shot, d1S, s.file_tinv, d1T);

    z.dt = d1S;
    getparfloat1("dt", &z.dt);
    const float dt = z.dt;
    if (!(dt > 0.0f))
        verr("dt=%g: the sample interval must be positive (give dt= or set the dt/d1 header of "
             "file_shot %s)", dt, s.file_shot);

    z.ntfft = optncr(std::max(z.nt + s.pad, z.nts + s.pad));
    const int ntfft = z.ntfft;
    if (ntfft > 65535)
        verr("transform length %d (nt=%d, nts=%d, pad=%d) does not fit the 16-bit ns of the "
             "output headers (at most 65535)", ntfft, z.nt, z.nts, s.pad);
    z.nw_low = std::max(1, (int)std::min(s.fmin * dt * (float)ntfft, (float)(ntfft / 2)));
    z.nw_high = std::min((int)(s.fmax * dt * (float)ntfft), ntfft / 2);
    z.nw = z.nw_high - z.nw_low + 1;
    if (z.nw < 1)
        verr("fmin=%g to fmax=%g Hz holds no frequency bin of the transform (df = %g Hz, "
             "bins %d to %d)", s.fmin, s.fmax, 1.0 / (dt * ntfft), z.nw_low, z.nw_high);

    for (int ib = 0; ib < s.nb; ib++) {
        float b = ib == 0 ? s.bstart : (float)ib * s.db + s.bstart;
        if (b == 0.0f)
            verr("scale value %d of the scan (bstart=%g, bend=%g, nb=%d) is 0: a zero scale "
                 "removes R and the rescaling of the next pass would divide by it", ib + 1,
                 s.bstart, s.bend, s.nb);
    }
    z.window = s.ixa != 0 || s.ixb != 0;
    const int n2out = z.window ? s.ixa + s.ixb + 1 : z.nshots;
    if (n2out < 1 || n2out > z.nxs)
        verr("the output window ixa=%d, ixb=%d gives %d traces per focal point; it must hold "
             "1 to %d traces (the operator grid)", s.ixa, s.ixb, n2out, z.nxs);
    if ((s.tap == 1 || s.tap == 3) && 2 * s.ntap > z.nxs)
        verr("ntap=%d: the operator taper needs 2*ntap <= %d traces", s.ntap, z.nxs);
    if ((s.tap == 2 || s.tap == 3) && 2 * s.ntap > z.nx)
        verr("ntap=%d: the shot taper needs 2*ntap <= %d traces", s.ntap, z.nx);
    reportSettings(s.verbose, {{"tap", s.tap}, {"ntap", s.ntap}, {"fmin", s.fmin}, {"fmax", s.fmax},
                               {"niter", s.niter}, {"above", s.above}, {"shift", s.shift}, {"hw", s.hw},
                               {"smooth", s.smooth}, {"weight", s.weight}, {"tsq", s.tsq}, {"pad", s.pad},
                               {"ampest", s.ampest}, {"bstart", s.bstart}, {"bend", s.bend}, {"nb", s.nb},
                               {"ixa", s.ixa}, {"ixb", s.ixb}, {"Q", s.Q}, {"f0", s.f0}, {"dt", dt}}, s.wo);
    return z;
}

// Every array of the run. The driver owns them; the stages work on their contents.
struct Storage {
    ZeroedArray<FloatComplex> operatorSpectrum;   // band spectrum of the current operator
    Cube G_d, Ni, synthOut;                       // direct arrival (-t), operator, synthesis result
    Cube green, pplus, pmin, f1plus, f1min;       // results of the iterations
    Cube Gmin, Gplus, firstGmin;                  // made by the passes that need them
    std::vector<int> arrivalSample;               // [Nfoc][nxs] first-arrival sample
    std::vector<float> operatorXrcv, focalX, focalZ;
    std::vector<int> focalTraceCount;
    std::vector<int> ixpossyn, shotpossyn;        // operator trace and shot of every used shot
    ZeroedArray<FloatComplex> reflSpectrum;       // R in the band (reflIndex)
    std::vector<float> shotXsrc, shotZsrc, shotXrcv;
    std::vector<int> shotTraceCount;
    std::vector<float> operatorTaper, shotTaper;
    std::vector<TraceHeader> hdrs_out;
};

void allocateArrays(const Sizes &z, Storage &a)
{
    const int Nfoc = z.Nfoc, nxs = z.nxs, nshots = z.nshots, nx = z.nx;
    const size_t cube = (size_t)Nfoc * nxs * z.ntfft;
    a.operatorSpectrum = makeArray<FloatComplex>((size_t)Nfoc * nxs * synthesisBandStride(z.nw), "the operator spectrum");
    a.G_d = makeCube(cube, "G_d");
    a.Ni = makeCube(cube, "Ni");
    a.synthOut = makeCube(cube, "the synthesis result");
    a.green = makeCube(cube, "G");
    a.pplus = makeCube(cube, "p+");
    a.pmin = makeCube(cube, "p-");
    a.f1plus = makeCube(cube, "f1+");
    a.f1min = makeCube(cube, "f1-");
    a.arrivalSample.assign((size_t)Nfoc * nxs, 0);
    a.operatorXrcv.assign((size_t)Nfoc * nxs, 0.0f);
    a.focalX.assign((size_t)Nfoc, 0.0f);
    a.focalZ.assign((size_t)Nfoc, 0.0f);
    a.focalTraceCount.assign((size_t)Nfoc, 0);
    a.ixpossyn.assign((size_t)nxs, 0);
    a.shotpossyn.assign((size_t)nxs, 0);
    a.reflSpectrum = makeArray<FloatComplex>((size_t)nshots * nx * synthesisBandStride(z.nw), "the band of R");
    a.shotXsrc.assign((size_t)nshots, 0.0f);
    a.shotZsrc.assign((size_t)nshots, 0.0f);
    a.shotXrcv.assign((size_t)nshots * nx, 0.0f);
    a.shotTraceCount.assign((size_t)nshots, 0);
    a.operatorTaper.assign((size_t)nxs, 1.0f);
    a.shotTaper.assign((size_t)nx, 1.0f);
}

// G_d (time-reversed), the first arrivals and the focal points, with the operator taper.
void readDirectArrivals(const Settings &s, const Sizes &z, Storage &a)
{
    WaveletOptions wo = s.wo;
    wo.nt = z.ntfft;
    wo.dt = z.dt;
    if (readTinvData(s.file_tinv, s.file_ray, s.file_amp, a.operatorXrcv.data(), a.focalX.data(), a.focalZ.data(),
                     wo, a.focalTraceCount.data(), z.Nfoc, z.nxs, z.ntfft, -1, a.arrivalSample.data(),
                     a.G_d.data(), s.hw, s.verbose, z.dt) < 0)
        verr("File %s does not exist or cannot be opened", s.file_tinv);

    if (s.tap == 1 || s.tap == 3) {
        lateralTaper(a.operatorTaper.data(), z.nxs, s.ntap);
        if (s.verbose) vmess("Taper for operator applied ntap=%d", s.ntap);
        for (int l = 0; l < z.Nfoc; l++)
            for (int k = 0; k < z.nxs; k++) {
                float *row = a.G_d.data() + ((size_t)l * z.nxs + k) * z.ntfft;
                for (int t = 0; t < z.ntfft; t++) row[t] *= a.operatorTaper[k];
            }
    }
}

// The operator grid: first and last trace x and the trace step, m.
struct OperatorGrid {
    float fxsb, fxse, dxs;
};

OperatorGrid operatorGrid(const Sizes &z, const float *operatorXrcv, const int *focalTraceCount,
                          const char *file_tinv)
{
    const int nxs = z.nxs;
    float dxs = z.dxs;
    float fxsb = z.f2T;
    if (operatorXrcv[0] != 0.0f || (nxs > 1 && operatorXrcv[1] != 0.0f)) fxsb = operatorXrcv[0];
    {
        // The spacing of the grid is that of the first focal point's traces.
        const int c = std::min(focalTraceCount[0], nxs);
        if (c > 1) {
            float step = (operatorXrcv[(size_t)c - 1] - operatorXrcv[0]) / (float)(c - 1);
            if (nint(1000.0 * dxs) != nint(1000.0 * std::fabs(step))) {
                vmess("dx in hdr.d1 (%.3f) and hdr.gx (%.3f) not equal", dxs, step);
                if (step != 0.0f) dxs = std::fabs(step);
                vmess("dx in operator => %f", dxs);
            }
        }
    }
    if (nxs == 1 && !(dxs > 0.0f)) {
        // A grid of one trace has no spacing of its own; any positive one maps the receivers
        // that lie on that trace to it, and the receiver step is the natural choice.
        dxs = z.dx > 0.0f ? z.dx : 1.0f;
        vmess("dx in operator => %f", dxs);
    }
    if (!(dxs > 0.0f))
        verr("the trace spacing of the operator grid is %g: it must be positive (set the gx or d2 "
             "headers of file_tinv %s)", dxs, file_tinv);
    return {fxsb, fxsb + dxs * (float)(nxs - 1), dxs};
}

// R in the band, the shot and receiver positions, with the shot taper.
void readReflectionResponse(const Settings &s, const Sizes &z, Storage &a)
{
    const int nx = z.nx, nw = z.nw;
    if (readShotData(s.file_shot, a.shotXrcv.data(), a.shotXsrc.data(), a.shotZsrc.data(), a.shotTraceCount.data(),
                     a.reflSpectrum.data(), s.weight, s.tsq, s.Q, s.f0, nw, z.nw_low, z.nshots, nx, nx, z.ntfft,
                     1, s.verbose, z.dt) < 0)
        verr("File %s does not exist or cannot be opened", s.file_shot);

    if (s.tap == 2 || s.tap == 3) {
        lateralTaper(a.shotTaper.data(), nx, s.ntap);
        if (s.verbose) vmess("Taper for shots applied ntap=%d", s.ntap);
        // The lowest band row keeps its values.
        for (int sh = 0; sh < z.nshots; sh++)
            for (int i = 0; i < nx; i++) {
                for (int r = 1; r < nw; r++) {
                    FloatComplex &v = a.reflSpectrum[reflIndex(sh, i, r, nx, nw)];
                    v.re *= a.shotTaper[i];
                    v.im *= a.shotTaper[i];
                }
            }
    }
}

// The steps of the shots: first source x, receiver step of the first shot (signed), the
// receiver and source steps used, and the direction of the traces against the operator grid.
struct ShotSteps {
    float fxf, dxf, dx, dxsrc;
    int direction;
};

ShotSteps shotSteps(const Settings &s, const Sizes &z, OperatorGrid g, const float *shotXsrc,
                    const float *shotXrcv, const int *shotTraceCount)
{
    const int nx = z.nx;
    float dx = z.dx;
    const float fxf = shotXsrc[0];
    float dxf;
    {
        const int c = std::min(shotTraceCount[0], nx);
        dxf = c > 1 ? (shotXrcv[0] - shotXrcv[(size_t)c - 1]) / (float)(c - 1) : g.dxs;
    }
    if (nint(1000.0 * dx) != nint(1000.0 * std::fabs(dxf))) {
        vmess("dx in hdr.d1 (%.3f) and hdr.gx (%.3f) not equal", dx, dxf);
        if (dxf == 0.0f) verr("gx hdrs not set");
        dx = std::fabs(dxf);
        vmess("dx used => %f", dx);
    }
    if (!(dx > 0.0f)) verr("the receiver spacing of file_shot %s is %g: it must be positive", s.file_shot, dx);
    float dxsrc = z.nshots > 1 ? shotXsrc[1] - shotXsrc[0] : dx;
    if (dxsrc == 0.0f) {
        vwarn("sx hdrs are not filled in!!");
        dxsrc = dx;
    } else {
        const int ratio = nint((double)(dxsrc / dx));
        if ((float)ratio * dx != (float)nint((double)dxsrc))
            vwarn("source (%.2f) and receiver step (%.2f) don't match", dxsrc, dx);
    }
    const int direction = nint((double)(dxf / g.dxs));
    if (nint((double)((float)direction * g.dxs)) != nint((double)dxf) && s.verbose)
        vwarn("dx in receiver (%.2f) and operator (%.2f) don't match", dx, g.dxs);
    if (z.ntfft != z.nt)
        vmess("Time samples in shot (%d) and focusing operator (%d) are not equal", z.nt, z.ntfft);
    return {fxf, dxf, dx, dxsrc, direction};
}

// Everything the scale passes, the iterations and the writers read: the geometry of the
// synthesis, the settings of the iteration, and pointers into the driver's arrays.
struct PassPlan {
    int Nfoc, nxs, nts, ntfft;        // focal points, operator traces, samples
    int nx, nt, nshots, npossyn;      // receivers per shot, shot samples, shots, used shots
    int nw, nw_low, nw_high;          // the band
    int ixa, ixb;                     // shot window
    bool window;
    float dt, fxsb, fxse, dxs, dxsrc, dx;  // s; operator grid and steps, m
    float f2out, fxfUsed;             // x of the first output trace and of the first used shot
    int niter, above, smooth, shift, pad, nb, verbose;
    const char *file_iter;
    FloatComplex *reflSpectrum, *operatorSpectrum;
    const float *focalX, *focalZ, *shotXrcv, *shotXsrc, *G_d;
    const int *ixpossyn, *shotpossyn, *shotTraceCount, *arrivalSample;
    TraceHeader *hdrs_out;
};

// Maps the shots onto the operator grid (the used shots) and gathers the plan of the passes.
// Without a window every shot on the grid is an output trace: a gather left out shortens the
// output as if the file had not held it.
PassPlan planPasses(const Settings &s, const Sizes &z, OperatorGrid g, ShotSteps st, Storage &a,
                   int *offGrid)
{
    PassPlan p{};
    p.Nfoc = z.Nfoc, p.nxs = z.nxs, p.nts = z.nts, p.ntfft = z.ntfft;
    p.nx = z.nx, p.nt = z.nt, p.nshots = z.nshots;
    p.nw = z.nw, p.nw_low = z.nw_low, p.nw_high = z.nw_high;
    p.ixa = s.ixa, p.ixb = s.ixb, p.window = z.window;
    p.dt = z.dt, p.fxsb = g.fxsb, p.fxse = g.fxse, p.dxs = g.dxs, p.dxsrc = st.dxsrc, p.dx = st.dx;
    p.niter = s.niter, p.above = s.above, p.smooth = s.smooth, p.shift = s.shift, p.pad = s.pad, p.nb = s.nb;
    p.verbose = s.verbose, p.file_iter = s.file_iter;
    p.reflSpectrum = a.reflSpectrum.data(), p.operatorSpectrum = a.operatorSpectrum.data();
    p.focalX = a.focalX.data(), p.focalZ = a.focalZ.data(), p.G_d = a.G_d.data();
    p.shotXrcv = a.shotXrcv.data(), p.shotXsrc = a.shotXsrc.data();
    p.ixpossyn = a.ixpossyn.data(), p.shotpossyn = a.shotpossyn.data();
    p.shotTraceCount = a.shotTraceCount.data(), p.arrivalSample = a.arrivalSample.data();

    *offGrid = synthesisPosistions(p.nx, p.nt, p.nxs, p.ntfft, p.focalX, p.Nfoc, p.dt, p.fxse, p.fxsb, p.dxs,
                                   p.dxsrc, p.dx, p.shotXrcv, p.shotXsrc, p.ixa, p.ixb, 0, p.nshots,
                                   a.ixpossyn.data(), &p.npossyn, s.verbose, p.shotTraceCount,
                                   a.shotpossyn.data());
    if (p.npossyn == 0)
        verr("no shot of file_shot %s lies on the operator grid %.2f to %.2f m%s: nothing to "
             "focus", s.file_shot, p.fxsb, p.fxse, p.window ? " inside the window ixa/ixb" : "");
    p.f2out = p.fxsb + (float)a.ixpossyn[0] * p.dxs;
    p.fxfUsed = a.shotXsrc[(size_t)a.shotpossyn[0]];
    return p;
}

// Output traces per focal point: the window, or every used shot.
int outputTraces(const Settings &s, const PassPlan &p) { return p.window ? s.ixa + s.ixb + 1 : p.npossyn; }

void reportGeometry(const Settings &s, const Sizes &z, const PassPlan &p, ShotSteps st)
{
    const int n2out = outputTraces(s, p);
    vmess("Number of focusing operators   = %d", p.Nfoc);
    vmess("Number of receivers in focusop = %d", p.nxs);
    vmess("number of shots                = %d", p.nshots);
    vmess("number of receiver/shot        = %d", p.nx);
    vmess("first model position           = %.2f", p.fxsb);
    vmess("last model position            = %.2f", p.fxse);
    vmess("first source position fxf      = %.2f", st.fxf);
    vmess("source distance dxsrc          = %.2f", st.dxsrc);
    vmess("last source position           = %.2f", st.fxf + (float)(p.nshots - 1) * st.dxsrc);
    vmess("receiver distance     dxf      = %.2f", st.dxf);
    vmess("direction of increasing traces = %d", st.direction);
    vmess("number of time samples (nt,nts) = %d (%d,%d)", p.ntfft, z.nt, z.nts);
    vmess("time sampling                  = %e ", p.dt);
    if (s.ampest > 0) vmess("Amplitude correction estimation is switched on");
    if (s.nb > 0) vmess("Scaling estimation in %d step(s) from %.3f to %.3f (db=%.3f)", s.nb, s.bstart, s.bend, s.db);
    if (s.file_green) vmess("Green output file              = %s ", s.file_green);
    if (s.file_gmin) vmess("Gmin output file               = %s ", s.file_gmin);
    if (s.file_gplus) vmess("Gplus output file              = %s ", s.file_gplus);
    if (s.file_pmin) vmess("Pmin output file               = %s ", s.file_pmin);
    if (s.file_f2) vmess("f2 (=pplus) output file        = %s ", s.file_f2);
    if (s.file_f1min) vmess("f1min output file              = %s ", s.file_f1min);
    if (s.file_f1plus) vmess("f1plus output file             = %s ", s.file_f1plus);
    if (s.file_iter) vmess("Iterations output file         = %s ", s.file_iter);
    vmess("number of output traces        = %d", n2out);
    vmess("number of output samples       = %d", p.ntfft);
    vmess("Size of output data/file       = %.1f MB", (double)p.Nfoc * n2out * p.ntfft * 4.0 / 1048576.0);
    vmess("synthesisPosistions: nshots=%d npossyn=%d", p.nshots, p.npossyn);
}

// The x of the first output trace of focal point l in the offsets of the results: the
// start of the window, or the first used shot.
float resultOrigin(const PassPlan &p, int l) { return p.window ? p.focalX[l] - (float)p.ixb * p.dxsrc : p.fxfUsed; }

// The headers every output trace starts from, one per operator trace.
void outputHeaders(const Settings &s, const Sizes &z, const PassPlan &p, std::vector<TraceHeader> &hdrs_out)
{
    const int n2out = outputTraces(s, p);
    try {
        hdrs_out.assign((size_t)p.nxs, TraceHeader{});
    } catch (const std::bad_alloc &) {
        verr("allocation for hdrs_out");
    }
    const uint16_t dtWord = su_dt_fit((double)nint((double)(p.dt * 1.0e6f)), "the sample interval dt of the results",
                                      "d1 carries the interval");
    const bool rayFile = s.file_ray && s.wo.wav;
    const int nIter = s.file_iter ? p.npossyn : 0;
    checkHeaderPositions(p.focalX, p.focalZ, p.Nfoc, rayFile ? "file_ray" : "file_tinv", rayFile ? s.file_ray : s.file_tinv,
                         p.f2out, p.dxsrc, std::max(n2out, nIter), n2out, nIter,
                         [&](int l) { return resultOrigin(p, l); });
    for (int i = 0; i < p.nxs; i++) {
        TraceHeader &h = hdrs_out[i];
        h.tracl = i + 1;
        h.trid = 1;
        h.scalel = -1000;
        h.scalco = -1000;
        h.gx = nint(1000.0 * (double)(p.f2out + (float)i * p.dxsrc));
        h.ns = (uint16_t)p.ntfft;
        h.dt = dtWord;
        h.trwf = (int16_t)std::min(n2out, 32767);
        h.d1 = p.dt;
        h.f1 = z.f1S;
        h.d2 = p.dxsrc;
        h.f2 = p.f2out;
    }
}

// ---- the passes ------------------------------------------------------------------------------

// Row j (used shot j) of focal point l of a [Nfoc][nxs][ntfft] cube.
template <class T> T *rowOf(const PassPlan &p, T *cube, int l, int j)
{
    return cube + ((size_t)l * p.nxs + j) * p.ntfft;
}

// body(lj, l, j) for every (focal point l, used shot j) row lj of the cubes: the row
// updates are independent, so all threads share the rows of every pass.
template <class Body> void eachRow(const PassPlan &p, const Body &body)
{
    const long long rows = (long long)p.Nfoc * p.npossyn;
    const int npossyn = p.npossyn;
#pragma omp parallel for schedule(static)
    for (long long lj = 0; lj < rows; lj++) body(lj, (int)(lj / npossyn), (int)(lj % npossyn));
}

// R (mode +1) or its conjugate (mode -1) applied to the operator op, into out.
void synth(const PassPlan &p, const float *op, float *out, int mode, int gridOrder, Timing &tm)
{
    synthesis(p.reflSpectrum, p.operatorSpectrum, op, out, p.nx, p.nt, p.dt, p.fxse, p.fxsb, p.dxs, p.dxsrc, p.dx,
              p.nxs, p.nts, p.focalX, p.Nfoc, p.shotXrcv, p.shotXsrc, p.ixa, p.ixb, p.ntfft, p.nw, p.nw_low,
              p.nw_high, mode, 0, p.nshots, p.ixpossyn, p.npossyn, &tm.fft, p.verbose, gridOrder,
              p.shotTraceCount, p.shotpossyn);
}

void mute(const PassPlan &p, float *cube, int mode)
{
    applyMute(cube, p.arrivalSample, p.smooth, mode, p.Nfoc, p.nxs, p.ntfft, p.ixpossyn, p.npossyn, p.shift, p.pad,
              p.nts);
}

// g = synthOut - f1-, muted to the window between the arrival and its mirror: G- from R f1+,
// and its first estimate from R N_0.
void minusF1min(const PassPlan &p, const float *synthOut, const float *f1min, float *g)
{
    const int nt = p.ntfft;
    eachRow(p, [&](long long, int l, int j) {
        const float *s = rowOf(p, synthOut, l, j), *fm = rowOf(p, f1min, l, j);
        float *gr = rowOf(p, g, l, j);
        for (int t = 0; t < nt; t++) gr[t] = s[t] - fm[t];
    });
    mute(p, g, 4);
}

// The energy of every focal point's synthesis at iteration it, from the sums of its rows.
void reportEnergy(const PassPlan &p, const double *rowEnergy, int it)
{
    for (int l = 0; l < p.Nfoc; l++) {
        double energy = 0.0;
        for (int j = 0; j < p.npossyn; j++) energy += rowEnergy[(size_t)l * p.npossyn + j];
        vmess("    - operator %d at iteration %d has energy %e", l, it, energy);
        // Every later update and result would carry it: nothing of this run is a result.
        if (!std::isfinite(energy))
            verr("the energy of operator %d at iteration %d is %g: R times the operator is not a finite "
                 "number (R, its gains tsq, Q and f0, weight or the scale of nb overflow); no result "
                 "is written", l, it, energy);
    }
}

// The cubes that the iterations read and accumulate; firstGmin only when the scale is scanned.
struct IterationCubes {
    float *Ni, *synthOut, *pmin, *pplus, *f1min, *f1plus, *firstGmin;
};

// The threads of the parallel loops of each iteration: every loop waits for its
// slowest thread, so beside other busy processes the iterations use no more
// threads than the cores those leave free, and the whole team again once they are
// over. The results are the same for any number of threads.
struct CrewOfIterations {
    // Idle threads that spin count as runnable: the load says nothing then.
    static bool waitsSleep()
    {
        const char *w = std::getenv("OMP_WAIT_POLICY");
        return w && strcasecmp(w, "passive") == 0 && !std::getenv("GOMP_SPINCOUNT");
    }
    const int team = omp_get_max_threads();
    const bool follow = team > 1 && waitsSleep();
    FreeCoreReadings free{team};

    CrewOfIterations() = default;
    CrewOfIterations(const CrewOfIterations &) = delete;
    CrewOfIterations &operator=(const CrewOfIterations &) = delete;
    ~CrewOfIterations()
    {
        if (follow) omp_set_num_threads(team);
    }
    void beforeIteration()
    {
        // Between parallel loops only this thread runs; the others sleep.
        const int n = follow ? free.read(1, team) : 0;
        if (n > 0) omp_set_num_threads(n);
    }
};

// The niter iterations of a pass, from N_0 = G_d(-t) in Ni. With N_k the muted update of
// iteration k-1,
//     N_k = -M[ R N_{k-1} ](-t),               p- = sum_{k>=1} R N_{k-1},
//     p+ = G_d(-t) + sum_{k>=1} N_k,           f1- = -sum_{k odd} N_k(-t),
//     f1+ = G_d(-t) + sum_{k even, k>=2} N_k.
void iterate(const PassPlan &p, const IterationCubes &c, double *rowEnergy, Timing &tm)
{
    const int nt = p.ntfft;
    CrewOfIterations crew;
    for (int it = 0; it < p.niter; it++) {
        crew.beforeIteration();
        const double ts = wallclock_time();
        synth(p, c.Ni, c.synthOut, 1, it == 0, tm);
        const double te = wallclock_time();
        tm.synthesis += te - ts;
        if (p.file_iter)
            writeDataIter(p.file_iter, c.synthOut, p.hdrs_out, nt, p.nxs, p.dxsrc, p.f2out, p.Nfoc, p.focalX,
                          p.focalZ, p.ixpossyn, p.npossyn, it);

        // A focal point's energy is the sum of its row sums in row order, the same for any
        // number of threads.
        eachRow(p, [&](long long lj, int l, int j) {
            const float *s = rowOf(p, c.synthOut, l, j);
            float *n = rowOf(p, c.Ni, l, j);
            float *pm = rowOf(p, c.pmin, l, j);
            reversedRow(s, n, nt);
            double e = 0.0;
            for (int t = 0; t < nt; t++) {
                n[t] = -n[t];           // N_{i+1} = -R N_i (-t)
                pm[t] += s[t];          // p- += R N_i
                e += std::fabs(s[t]);
            }
            rowEnergy[(size_t)lj] = e;
        });
        reportEnergy(p, rowEnergy, it);
        mute(p, c.Ni, p.above);

        eachRow(p, [&](long long, int l, int j) {
            const float *n = rowOf(p, c.Ni, l, j);
            const float *gd = rowOf(p, p.G_d, l, p.ixpossyn[j]);
            float *pp = rowOf(p, c.pplus, l, j);
            if (it == 0) {
                float *fm = rowOf(p, c.f1min, l, j);
                reversedRow(n, fm, nt);
                for (int t = 0; t < nt; t++) {
                    fm[t] = -fm[t];            // f1- = -N_1(-t)
                    pp[t] = gd[t] + n[t];      // p+ = G_d(-t) + N_1
                }
            } else if (it == 1) {
                float *fp = rowOf(p, c.f1plus, l, j);
                for (int t = 0; t < nt; t++) {
                    pp[t] += n[t];             // p+ += N_2
                    fp[t] = gd[t] + n[t];      // f1+ = G_d(-t) + N_2
                }
            } else {
                for (int t = 0; t < nt; t++) pp[t] += n[t];
                if (it % 2 == 0) {
                    float *fm = rowOf(p, c.f1min, l, j);
                    fm[0] -= n[0];                                    // f1- += -N_i(-t)
                    for (int t = 1; t < nt; t++) fm[t] -= n[nt - t];
                } else {
                    float *fp = rowOf(p, c.f1plus, l, j);
                    for (int t = 0; t < nt; t++) fp[t] += n[t];     // f1+ += N_i
                }
            }
        });
        if (it == 0 && p.nb > 0) minusF1min(p, c.synthOut, c.f1min, c.firstGmin);  // first G- estimate: R N_0 - f1-
        tm.copy += wallclock_time() - te;
        if (p.verbose) vmess("*** Iteration %d finished ***", it);
    }
}

// G = p- + p+(-t), for operator traces whose first arrival lies in the causal half.
void formGreen(const PassPlan &p, const float *pplus, const float *pmin, float *green)
{
    const int nt = p.ntfft;
    eachRow(p, [&](long long, int l, int j) {
        float *g = rowOf(p, green, l, j);
        if (p.arrivalSample[(size_t)l * p.nxs + p.ixpossyn[j]] < nt / 2) {
            reversedRow(rowOf(p, pplus, l, j), g, nt);
            const float *pm = rowOf(p, pmin, l, j);
            for (int t = 0; t < nt; t++) g[t] += pm[t];
        } else {
            std::fill(g, g + nt, 0.0f);
        }
    });
}

// G+ = f1+(-t) - R* f1-, muted like G-.
void formGplus(const PassPlan &p, const float *f1plus, const float *f1min, float *synthOut, float *Gplus,
               Timing &tm)
{
    const int nt = p.ntfft;
    synth(p, f1min, synthOut, -1, 0, tm);
    eachRow(p, [&](long long, int l, int j) {
        float *g = rowOf(p, Gplus, l, j);
        reversedRow(rowOf(p, f1plus, l, j), g, nt);
        const float *s = rowOf(p, synthOut, l, j);
        for (int t = 0; t < nt; t++) g[t] -= s[t];
    });
    mute(p, Gplus, 4);
}

// One amplitude factor per focal point, from G+ in a window about the arrival against G_d;
// G and every named result are multiplied by it.
void amplitudeCorrection(const Settings &s, const PassPlan &p, Storage &a)
{
    Cube Gwin(a.Gplus);
    mute(p, Gwin.data(), 2);
    std::vector<float> ampFactor((size_t)p.Nfoc, 1.0f);
    AmpEst(p.G_d, Gwin.data(), ampFactor.data(), p.Nfoc, p.nxs, p.ntfft, p.ixpossyn, p.npossyn, nullptr);
    const size_t block = (size_t)p.nxs * p.ntfft;
    for (int l = 0; l < p.Nfoc; l++) {
        const float f = ampFactor[l];
        auto scaleBlock = [&](Cube &c) {
            float *q = c.data() + (size_t)l * block;
            for (size_t k = 0; k < block; k++) q[k] *= f;
        };
        scaleBlock(a.green);
        if (s.file_gplus) scaleBlock(a.Gplus);
        if (s.file_gmin) scaleBlock(a.Gmin);
        if (s.file_f2) scaleBlock(a.pplus);
        if (s.file_pmin) scaleBlock(a.pmin);
        if (s.file_f1plus) scaleBlock(a.f1plus);
        if (s.file_f1min) scaleBlock(a.f1min);
    }
}

// The scan of the scale of R: the scale of the current pass, and per focal point the cost of
// the pass and the scale of the lowest cost so far.
struct ScaleScan {
    float bValue = 1.0f;
    std::vector<double> J;
    std::vector<float> bestB, bestJ;
};

// Scales R for pass ib: by bstart at the first pass, then by the ratio of each pass's value
// to the previous one; the last pass of a scan takes the mean of the best values.
void scaleForPass(const Settings &s, int ib, int Nfoc, ScaleScan &scan, ZeroedArray<FloatComplex> &R)
{
    auto scaleR = [&](float f) {
        for (auto &c : R) {
            c.re *= f;
            c.im *= f;
        }
    };
    const int nb = s.nb;
    if (nb == 0) {
        if (s.verbose) vmess("No b-value estimated or applied");
    } else if (nb == 1) {
        if (ib == 0) {
            scan.bValue = s.bstart;
            scaleR(s.bstart);
            if (s.verbose) vmess("Applying single b-value equal to: %.4f", s.bstart);
        }
    } else if (ib == 0) {
        scan.bValue = s.bstart;
        scaleR(s.bstart);
        if (s.verbose) vmess("Testing b-value: %.4f, number %d out of %d", scan.bValue, 1, nb);
    } else if (ib < nb) {
        const float prev = scan.bValue;
        scan.bValue = (float)ib * s.db + s.bstart;
        scaleR(scan.bValue / prev);
        if (s.verbose) vmess("Testing b-value: %.4f, number %d out of %d", scan.bValue, ib + 1, nb);
    } else {
        float b = 0.0f;
        for (int l = 0; l < Nfoc; l++) b += scan.bestB[l] * (1.0f / (float)Nfoc);
        if (b == 0.0f) verr("the estimated scale of R is 0: no focal point found a usable scale");
        scaleR(b / scan.bValue);
        scan.bValue = b;
        if (s.verbose) vmess("Final estimated b-value equal to: %.4f", b);
    }
}

// The cost of a pass before the last: a lower one makes its scale the best so far.
void scoreScale(const PassPlan &p, const Storage &a, ScaleScan &scan)
{
    Cost(a.f1plus.data(), p.G_d, a.Gmin.data(), a.firstGmin.data(), scan.J.data(), p.Nfoc, p.nxs, p.ntfft,
         p.ixpossyn, p.npossyn);
    vmess("J:%.8f", scan.J[0]);
    for (int l = 0; l < p.Nfoc; l++)
        if (!std::isnan(scan.J[l]) && scan.J[l] < (double)scan.bestJ[l]) {
            scan.bestB[l] = scan.bValue;
            scan.bestJ[l] = (float)scan.J[l];
        }
}

// The passes ib = 0 to nb; the cubes of the last one are the results.
void scalePasses(const Settings &s, const PassPlan &p, Storage &a, Timing &tm)
{
    const size_t cube = (size_t)p.Nfoc * p.nxs * p.ntfft;
    ScaleScan scan;
    std::vector<double> rowEnergy((size_t)std::max((long long)p.Nfoc * p.npossyn, 1LL));
    for (int ib = 0; ib <= s.nb; ib++) {
        const bool last = ib == s.nb;
        std::copy(a.G_d.begin(), a.G_d.end(), a.Ni.begin());  // N_0 = G_d(-t)
        scaleForPass(s, ib, p.Nfoc, scan, a.reflSpectrum);
        if (ib == 0 && s.nb > 0) {
            scan.J.assign((size_t)p.Nfoc, 0.0);
            scan.bestB.assign((size_t)p.Nfoc, s.bstart);
            scan.bestJ.assign((size_t)p.Nfoc, 1.0e6f);
            a.firstGmin = makeCube(cube, "the first G- estimate");
        }
        if (ib == 0 && (s.file_gmin || s.nb > 0)) a.Gmin = makeCube(cube, "G-");

        iterate(p, {a.Ni.data(), a.synthOut.data(), a.pmin.data(), a.pplus.data(), a.f1min.data(), a.f1plus.data(),
                    a.firstGmin.data()}, rowEnergy.data(), tm);

        if (last) formGreen(p, a.pplus.data(), a.pmin.data(), a.green.data());
        if (s.file_gmin || s.nb > 0) {
            synth(p, a.f1plus.data(), a.synthOut.data(), 1, 0, tm);   // G- = R f1+ - f1-
            minusF1min(p, a.synthOut.data(), a.f1min.data(), a.Gmin.data());
        }
        if (last && (s.file_gplus || s.ampest > 0)) {
            a.Gplus = makeCube(cube, "G+");
            formGplus(p, a.f1plus.data(), a.f1min.data(), a.synthOut.data(), a.Gplus.data(), tm);
            if (s.ampest > 0) amplitudeCorrection(s, p, a);
        }
        if (!last) {
            scoreScale(p, a, scan);
            std::fill(a.pmin.begin(), a.pmin.end(), 0.0f);
            std::fill(a.f1min.begin(), a.f1min.end(), 0.0f);
            std::fill(a.pplus.begin(), a.pplus.end(), 0.0f);
            std::fill(a.f1plus.begin(), a.f1plus.end(), 0.0f);
        }
    }
}

// ---- results ---------------------------------------------------------------------------------

// Every result goes to its own file, so the files are written side by side, each by one
// thread in the same order of traces as a single thread would write them: writing the
// cubes of many focal points took as long as all the iterations. Each thread also
// pushes its file's last bytes out, so a full disk is found here, with its reason.
void writeResults(const Settings &s, const PassPlan &p, Storage &a, float f1S)
{
    const size_t cube = (size_t)p.Nfoc * p.nxs * p.ntfft;
    const int n2out = outputTraces(s, p), Nfoc = p.Nfoc, nxs = p.nxs, ntfft = p.ntfft;
    if (a.Gmin.empty()) a.Gmin = makeCube(s.file_gmin ? cube : 0, "G-");
    if (a.Gplus.empty()) a.Gplus = makeCube(s.file_gplus ? cube : 0, "G+");
    struct Out {
        const char *name;
        FILE *fp;
        Cube *data;
    };
    // Every file is opened and closed here; only the writes run on the threads.
    std::vector<Out> outs;
    outs.push_back({s.file_green ? s.file_green : "(standard output)",
                    s.file_green ? outputOpen(s.file_green, false) : stdout, &a.green});
    auto openOut = [&](const char *name, Cube *d) {
        if (name) outs.push_back({name, outputOpen(name, false), d});
    };
    openOut(s.file_gmin, &a.Gmin);
    openOut(s.file_gplus, &a.Gplus);
    openOut(s.file_f2, &a.pplus);
    openOut(s.file_pmin, &a.pmin);
    const size_t nplain = outs.size();
    openOut(s.file_f1plus, &a.f1plus);
    openOut(s.file_f1min, &a.f1min);

    const long long nouts = (long long)outs.size();
    std::vector<int> writeErr((size_t)nouts, 0);
    std::vector<unsigned char> writeFailed((size_t)nouts, 0);
#pragma omp parallel for schedule(dynamic, 1)
    for (long long o = 0; o < nouts; o++) {
        std::vector<TraceHeader> hdrs;  // this file's copy: its f1 differs from the others'
        try {
            hdrs.assign(a.hdrs_out.begin(), a.hdrs_out.begin() + n2out);
        } catch (const std::bad_alloc &) {
            writeFailed[(size_t)o] = 1;
            writeErr[(size_t)o] = ENOMEM;
            continue;
        }
        FILE *fp = outs[(size_t)o].fp;
        for (int l = 0; l < Nfoc && !writeFailed[(size_t)o]; l++) {
            for (int i = 0; i < n2out; i++) {
                TraceHeader &h = hdrs[i];
                h.fldr = l + 1;
                h.tracf = l * n2out + i + 1;
                const float f2o = resultOrigin(p, l);
                h.offset = nint((double)((float)i * p.dxsrc + (f2o - p.focalX[l])));
                h.selev = nint(1000.0 * (double)p.focalZ[l]);
                h.sdepth = nint(-1000.0 * (double)p.focalZ[l]);
                h.sx = nint(1000.0 * (double)p.focalX[l]);
                h.f1 = f1S;
            }
            float *block = outs[(size_t)o].data->data() + (size_t)l * nxs * ntfft;
            if (o >= (long long)nplain) {
                // f1+ and f1- are acausal: time zero goes to the middle of the trace.
                for (int i = 0; i < n2out; i++) rotateHalf(block + (size_t)i * ntfft, ntfft);
                for (int i = 0; i < n2out; i++) hdrs[i].f1 = -0.5f * (float)ntfft * p.dt;
            }
            errno = 0;
            if (writeData(fp, block, hdrs.data(), ntfft, n2out) < 0) {
                writeFailed[(size_t)o] = 1;
                writeErr[(size_t)o] = errno;
            }
        }
        errno = 0;
        if (!writeFailed[(size_t)o] && (std::fflush(fp) != 0 || std::ferror(fp))) {
            writeFailed[(size_t)o] = 1;
            writeErr[(size_t)o] = errno;
        }
    }
    for (long long o = 0; o < nouts; o++)
        if (writeFailed[(size_t)o]) {
            const int why = writeErr[(size_t)o];
            verr("error on writing output file %s: %s", outs[(size_t)o].name,
                 why ? std::strerror(why) : "a short write");
        }
    for (auto &o : outs)
        if (o.fp != stdout) outputClose(o.fp);
    outputCommitAll();
}

} // namespace

int ondulisMain(int argc, char **argv)
{
    setFlushToZero();
    initargs(argc, argv);
    requestdoc(1);
    const double t0 = wallclock_time();
    // Results keep temporary names until the run has succeeded: a failed or killed run
    // leaves nothing under a final name that could pass for a finished result.
    outputDeferCommit();

    const Settings s = readSettings();
    checkNamedOutputs(s);
    const Sizes z = scanInputs(s);
    Storage a;
    allocateArrays(z, a);
    readDirectArrivals(s, z, a);
    const OperatorGrid grid = operatorGrid(z, a.operatorXrcv.data(), a.focalTraceCount.data(), s.file_tinv);
    readReflectionResponse(s, z, a);
    const ShotSteps steps = shotSteps(s, z, grid, a.shotXsrc.data(), a.shotXrcv.data(), a.shotTraceCount.data());
    int offGrid = 0;
    PassPlan p = planPasses(s, z, grid, steps, a, &offGrid);
    if (s.verbose) reportGeometry(s, z, p, steps);
    outputHeaders(s, z, p, a.hdrs_out);
    p.hdrs_out = a.hdrs_out.data();
    const double tsetup = wallclock_time() - t0;

    Timing tm;
    scalePasses(s, p, a, tm);
    const double tpasses = wallclock_time();
    if (s.verbose) {
        vmess("Total CPU-time ondulis = %.3f", tpasses - t0);
        vmess("with CPU-time synthesis  = %.3f", tm.synthesis);
        vmess("with CPU-time copy array = %.3f", tm.copy);
        vmess("     CPU-time fft data   = %.3f", tm.fft);
        vmess("and CPU-time read data   = %.3f", tsetup);
    }

    writeResults(s, p, a, z.f1S);
    if (s.verbose) vmess("and CPU-time write data  = %.3f", wallclock_time() - tpasses);
    if (offGrid > 0)
        vwarn("%d of %d shots used: %d shot gather%s outside the operator grid %s left out", p.npossyn, p.nshots,
              offGrid, offGrid > 1 ? "s" : "", offGrid > 1 ? "were" : "was");
    return 0;
}
