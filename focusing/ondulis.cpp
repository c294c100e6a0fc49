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

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "focusing.h"
#include "suinput.h"

#include "ondulis_doc.inc"

void lateralTaper(float *taper, int n, int ntap)
{
    for (int i = 0; i < n; i++) taper[i] = 1.0f;
    for (int i = 0; i < ntap && i < n; i++)
        taper[i] = (float)((std::cos(M_PI * (double)(i - ntap) / (double)ntap) + 1.0) / 2.0);
    for (int i = 0; i < ntap && n - ntap + i >= 0; i++)
        taper[n - ntap + i] = (float)((std::cos(M_PI * (double)i / (double)ntap) + 1.0) / 2.0);
}

namespace {

// x(-t) of one row: [x0, x[n-1], ..., x[1]]
inline void reversedRow(const float *x, float *y, int n)
{
    y[0] = x[0];
    for (int t = 1; t < n; t++) y[t] = x[n - t];
}


// Zero-filled storage that is left alone on construction. Large blocks come straight from
// the system, already zero, so calloc does not write them: the first touch of the hundreds of
// megabytes of R's band (its page faults and the kernel's zeroing) then falls to the threads
// that fill it, instead of one pass of its own before them.
template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UninitialisedAllocator<U>; };
    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept {}
    T *allocate(size_t n)
    {
        void *p = std::calloc(n > 0 ? n : 1, sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, size_t) noexcept { std::free(p); }
    template <typename U> void construct(U *p) noexcept { ::new ((void *)p) U; }
    template <typename U, typename... A> void construct(U *p, A &&...a)
    {
        ::new ((void *)p) U(std::forward<A>(a)...);
    }
};
template <typename T> using ZeroedArray = std::vector<T, UninitialisedAllocator<T>>;

// Large arrays in huge pages where the system leaves that to the program: a 4 KiB page
// fault per 4 KiB of R's band is most of its first touch. Only a hint; nothing depends on it.
void adviseHugePages(void *p, size_t bytes)
{
    const uintptr_t huge = (uintptr_t)2 << 20;
    const uintptr_t lo = ((uintptr_t)p + huge - 1) & ~(huge - 1), hi = ((uintptr_t)p + bytes) & ~(huge - 1);
    if (hi > lo) madvise((void *)lo, hi - lo, MADV_HUGEPAGE);
}

// A zero-filled array of trivially copyable elements (all-zero bytes are its zero).
template <typename T> ZeroedArray<T> makeArray(size_t n, const char *what)
{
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
        if (o.name.empty()) verr("%s= is empty: give the output a file name or leave %s out", o.param, o.param);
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
void checkHeaderPositions(const std::vector<float> &focalX, const std::vector<float> &focalZ, const char *param,
                          const char *file, float f2out, float dxsrc, int nGx, int nResult, int nIter,
                          Origin origin)
{
    for (size_t l = 0; l < focalX.size(); l++) {
        const double x = focalX[l], z = focalZ[l];
        const char *word = !fitsHeaderWord(1000.0 * x) ? "sx"
                         : !fitsHeaderWord(1000.0 * z) ? "selev"
                         : !fitsHeaderWord(-1000.0 * z) ? "sdepth" : nullptr;
        if (word)
            verr("focal point %zu of %s %s lies at x = %g m, z = %g m: in millimetres that does not fit the "
                 "32-bit %s word of the output headers", l + 1, param, file, x, z, word);
    }
    for (int i = 0; i < nGx; i++) {
        const float x = f2out + (float)i * dxsrc;
        if (!fitsHeaderWord(1000.0 * (double)x))
            verr("output trace %d lies at x = %g m (the first used shot at %g m plus %d shot steps of %g m): in "
                 "millimetres that does not fit the 32-bit gx word of the output headers", i + 1, (double)x,
                 (double)f2out, i, (double)dxsrc);
    }
    for (size_t l = 0; l < focalX.size(); l++)
        for (int i = 0; i < std::max(nResult, nIter); i++) {
            const double a = i < nResult ? (double)((float)i * dxsrc + (origin((int)l) - focalX[l])) : 0.0;
            const double b = i < nIter ? (double)(f2out - focalX[l] + (float)i * dxsrc) : 0.0;
            if (!fitsHeaderWord(a) || !fitsHeaderWord(b))
                verr("the offset of output trace %d of focal point %zu (%g m) does not fit the 32-bit offset "
                     "word of the output headers", i + 1, l + 1, fitsHeaderWord(a) ? b : a);
        }
}

struct Timing {
    double synthesis = 0.0; // iteration syntheses
    double copy = 0.0;      // reversals, mutes and accumulations
    double fft = 0.0;       // operator transforms inside the synthesis
};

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

    // ---- settings ------------------------------------------------------------------------
    const char *file_shot = stringPar("file_shot");
    const char *file_tinv = stringPar("file_tinv");
    const char *file_f1plus = stringPar("file_f1plus");
    const char *file_f1min = stringPar("file_f1min");
    const char *file_gplus = stringPar("file_gplus");
    const char *file_gmin = stringPar("file_gmin");
    const char *file_pplus = stringPar("file_pplus");
    const char *file_f2 = stringPar("file_f2");
    if (!file_f2) file_f2 = file_pplus;
    const char *file_pmin = stringPar("file_pmin");
    const char *file_iter = stringPar("file_iter");
    const char *file_ray = stringPar("file_ray");
    const char *file_amp = stringPar("file_amp");
    int verbose = 0;
    getparint1("verbose", &verbose);
    if (!file_tinv && !file_shot) verr("file_tinv and file_shot cannot be both input pipe");
    if (!file_tinv) verr("parameter file_tinv= (the direct arrivals) is required; it cannot be read from a pipe");
    if (!file_shot) verr("parameter file_shot= (the reflection response) is required; it cannot be read from a pipe");
    const char *file_green = stringPar("file_green");
    if (!file_green && verbose) vwarn("parameter file_green not found, assume pipe");

    float fmin = 0.0f, fmax = 70.0f, weight = 1.0f, tsq = 0.0f, Q = 0.0f, f0 = 0.0f;
    int ixa = 0, ixb, tap = 0, ntap = 0, pad = 0, niter = 10, hw = 15, smooth = 5, above = 0, shift = 12;
    int ampest = 0, nb = 0;
    float bstart = 1.0f, bend = 1.0f;
    getparfloat1("fmin", &fmin);
    getparfloat1("fmax", &fmax);
    getparint1("ixa", &ixa);
    ixb = ixa;
    getparint1("ixb", &ixb);
    getparfloat1("weight", &weight);
    getparfloat1("tsq", &tsq);
    getparfloat1("Q", &Q);
    getparfloat1("f0", &f0);
    getparint1("tap", &tap);
    getparint1("ntap", &ntap);
    getparint1("pad", &pad);
    getparint1("niter", &niter);
    getparint1("hw", &hw);
    getparint1("smooth", &smooth);
    getparint1("above", &above);
    getparint1("shift", &shift);
    getparint1("ampest", &ampest);
    getparint1("nb", &nb);
    getparfloat1("bstart", &bstart);
    getparfloat1("bend", &bend);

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
    // Every parameter of the set-up has been read; dt only follows the scan of file_shot.
    static const char *const readLater[] = {"dt", nullptr};
    reportUnusedParameters(readLater);

    // Settings that would size an array, a loop or a window impossibly are refused here,
    // before anything is read.
    if (pad < 0) verr("pad=%d: the padding must be 0 or more samples", pad);
    if (ntap < 0) verr("ntap=%d: the taper length must be 0 or more traces", ntap);
    if (hw < 0) verr("hw=%d: the first-arrival search half-width must be 0 or more samples", hw);
    if (smooth < 0) verr("smooth=%d: the mute taper length must be 0 or more samples", smooth);
    if (nb < 0) verr("nb=%d: the number of scale values must be 0 or more", nb);
    if (fmin > fmax) verr("fmin=%g is above fmax=%g: the frequency band is empty", fmin, fmax);
    if (niter < 1) verr("niter=%d: at least one iteration is needed to form any result", niter);
    if (!file_green && isatty(STDOUT_FILENO))
        verr("file_green= is not given and standard output is a terminal: G would be written there as "
             "binary SU traces; give file_green= or redirect standard output to a file or a pipe");

    // Every output is checked before any work, so that a name that cannot be written stops
    // the run now and not after the iterations.
    std::vector<OutputName> outputs;
    auto addOutput = [&](const char *param, const char *name) {
        if (name) outputs.push_back({param, name});
    };
    addOutput("file_green", file_green);
    addOutput("file_gmin", file_gmin);
    addOutput("file_gplus", file_gplus);
    addOutput(file_f2 == file_pplus ? "file_pplus" : "file_f2", file_f2);
    addOutput("file_pmin", file_pmin);
    addOutput("file_f1plus", file_f1plus);
    addOutput("file_f1min", file_f1min);
    std::vector<std::string> iterNames;
    if (file_iter)
        for (int it = 0; it < niter; it++) iterNames.push_back(iterFileName(file_iter, it));
    for (const std::string &n : iterNames) outputs.push_back({"file_iter", n});
    checkOutputs(outputs);

    // ---- geometry ------------------------------------------------------------------------
    int nts, nxs, Nfoc = 0, ntrT;
    float d1T, dxs, f1T, f2T, xminT, xmaxT, sclT;
    getFileInfo(file_tinv, &nts, &nxs, &Nfoc, &d1T, &dxs, &f1T, &f2T, &xminT, &xmaxT, &sclT, &ntrT);
    int nt, nx, nshots = 0, ntrS;
    float d1S, dx, f1S, f2S, xminS, xmaxS, sclS;
    getFileInfo(file_shot, &nt, &nx, &nshots, &d1S, &dx, &f1S, &f2S, &xminS, &xmaxS, &sclS, &ntrS);
    if (nxs < nshots)
        verr("file_tinv %s has %d traces per focal point and file_shot %s has %d shots: the "
             "operator grid must hold every shot (nxs >= nshots)", file_tinv, nxs, file_shot, nshots);
    if (d1T > 0.0f && d1S > 0.0f && std::fabs(d1T - d1S) > 1e-5f * std::max(d1T, d1S))
        verr("the sample interval of file_shot %s (%g s) and of file_tinv %s (%g s) differ",
             file_shot, d1S, file_tinv, d1T);

    float dt = d1S;
    getparfloat1("dt", &dt);
    if (!(dt > 0.0f))
        verr("dt=%g: the sample interval must be positive (give dt= or set the dt/d1 header of "
             "file_shot %s)", dt, file_shot);

    const int ntfft = optncr(std::max(nt + pad, nts + pad));
    if (ntfft > 65535)
        verr("transform length %d (nt=%d, nts=%d, pad=%d) does not fit the 16-bit ns of the "
             "output headers (at most 65535)", ntfft, nt, nts, pad);
    const int nw_low = std::max(1, (int)std::min(fmin * dt * (float)ntfft, (float)(ntfft / 2)));
    const int nw_high = std::min((int)(fmax * dt * (float)ntfft), ntfft / 2);
    const int nw = nw_high - nw_low + 1;
    if (nw < 1)
        verr("fmin=%g to fmax=%g Hz holds no frequency bin of the transform (df = %g Hz, "
             "bins %d to %d)", fmin, fmax, 1.0 / (dt * ntfft), nw_low, nw_high);

    float db = 0.0f;
    if (nb > 1) db = (bend - bstart) / (float)(nb - 1);
    else if (nb == 1) bend = bstart;
    if (nb > 0) {
        for (int ib = 0; ib < nb; ib++) {
            float b = ib == 0 ? bstart : (float)ib * db + bstart;
            if (b == 0.0f)
                verr("scale value %d of the scan (bstart=%g, bend=%g, nb=%d) is 0: a zero scale "
                     "removes R and the rescaling of the next pass would divide by it", ib + 1,
                     bstart, bend, nb);
        }
    }
    const bool window = ixa != 0 || ixb != 0;
    int n2out = window ? ixa + ixb + 1 : nshots;
    if (n2out < 1 || n2out > nxs)
        verr("the output window ixa=%d, ixb=%d gives %d traces per focal point; it must hold "
             "1 to %d traces (the operator grid)", ixa, ixb, n2out, nxs);
    if ((tap == 1 || tap == 3) && 2 * ntap > nxs)
        verr("ntap=%d: the operator taper needs 2*ntap <= %d traces", ntap, nxs);
    if ((tap == 2 || tap == 3) && 2 * ntap > nx)
        verr("ntap=%d: the shot taper needs 2*ntap <= %d traces", ntap, nx);
    reportSettings(verbose, {{"tap", tap}, {"ntap", ntap}, {"fmin", fmin}, {"fmax", fmax}, {"niter", niter},
                             {"above", above}, {"shift", shift}, {"hw", hw}, {"smooth", smooth}, {"weight", weight},
                             {"tsq", tsq}, {"pad", pad}, {"ampest", ampest}, {"bstart", bstart}, {"bend", bend},
                             {"nb", nb}, {"ixa", ixa}, {"ixb", ixb}, {"Q", Q}, {"f0", f0}, {"dt", dt}}, wo);

    // ---- arrays ----------------------------------------------------------------------------
    const size_t cube = (size_t)Nfoc * nxs * ntfft;
    ZeroedArray<FloatComplex> operatorSpectrum = makeArray<FloatComplex>((size_t)Nfoc * nxs * synthesisBandStride(nw), "the operator spectrum");
    Cube G_d = makeCube(cube, "G_d");
    Cube Ni = makeCube(cube, "Ni");
    Cube synthOut = makeCube(cube, "the synthesis result");
    Cube green = makeCube(cube, "G");
    Cube pplus = makeCube(cube, "p+");
    Cube pmin = makeCube(cube, "p-");
    Cube f1plus = makeCube(cube, "f1+");
    Cube f1min = makeCube(cube, "f1-");
    Cube Gmin, Gplus, firstGmin;
    std::vector<int> arrivalSample((size_t)Nfoc * nxs, 0);
    std::vector<float> operatorXrcv((size_t)Nfoc * nxs, 0.0f), focalX((size_t)Nfoc, 0.0f), focalZ((size_t)Nfoc, 0.0f);
    std::vector<int> focalTraceCount((size_t)Nfoc, 0);
    std::vector<int> ixpossyn((size_t)nxs, 0), shotpossyn((size_t)nxs, 0);
    ZeroedArray<FloatComplex> reflSpectrum = makeArray<FloatComplex>((size_t)nshots * nx * synthesisBandStride(nw), "the band of R");
    std::vector<float> shotXsrc((size_t)nshots, 0.0f), shotZsrc((size_t)nshots, 0.0f);
    std::vector<float> shotXrcv((size_t)nshots * nx, 0.0f);
    std::vector<int> shotTraceCount((size_t)nshots, 0);
    std::vector<float> operatorTaper((size_t)nxs, 1.0f), shotTaper((size_t)nx, 1.0f);

    // ---- direct arrivals -------------------------------------------------------------------
    wo.nt = ntfft;
    wo.dt = dt;
    if (readTinvData(file_tinv, file_ray, file_amp, operatorXrcv.data(), focalX.data(), focalZ.data(), wo,
                     focalTraceCount.data(), Nfoc, nxs, ntfft, -1, arrivalSample.data(), G_d.data(), hw,
                     verbose, dt) < 0)
        verr("File %s does not exist or cannot be opened", file_tinv);

    if (tap == 1 || tap == 3) {
        lateralTaper(operatorTaper.data(), nxs, ntap);
        if (verbose) vmess("Taper for operator applied ntap=%d", ntap);
        for (int l = 0; l < Nfoc; l++)
            for (int k = 0; k < nxs; k++) {
                float *row = G_d.data() + ((size_t)l * nxs + k) * ntfft;
                for (int t = 0; t < ntfft; t++) row[t] *= operatorTaper[k];
            }
    }

    // ---- operator grid -----------------------------------------------------------------------
    float fxsb = f2T;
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
        dxs = dx > 0.0f ? dx : 1.0f;
        vmess("dx in operator => %f", dxs);
    }
    if (!(dxs > 0.0f))
        verr("the trace spacing of the operator grid is %g: it must be positive (set the gx or d2 "
             "headers of file_tinv %s)", dxs, file_tinv);
    const float fxse = fxsb + dxs * (float)(nxs - 1);

    // ---- reflection response --------------------------------------------------------------------
    if (readShotData(file_shot, shotXrcv.data(), shotXsrc.data(), shotZsrc.data(), shotTraceCount.data(),
                     reflSpectrum.data(), weight, tsq, Q, f0, nw, nw_low, nshots, nx, nx, ntfft, 1, verbose,
                     dt) < 0)
        verr("File %s does not exist or cannot be opened", file_shot);

    if (tap == 2 || tap == 3) {
        lateralTaper(shotTaper.data(), nx, ntap);
        if (verbose) vmess("Taper for shots applied ntap=%d", ntap);
        // The lowest band row keeps its values.
        for (int s = 0; s < nshots; s++)
            for (int i = 0; i < nx; i++) {
                for (int r = 1; r < nw; r++) {
                    FloatComplex &v = reflSpectrum[reflIndex(s, i, r, nx, nw)];
                    v.re *= shotTaper[i];
                    v.im *= shotTaper[i];
                }
            }
    }

    // ---- shot geometry -------------------------------------------------------------------------
    const float fxf = shotXsrc[0];
    float dxf;
    {
        const int c = std::min(shotTraceCount[0], nx);
        dxf = c > 1 ? (shotXrcv[0] - shotXrcv[(size_t)c - 1]) / (float)(c - 1) : dxs;
    }
    if (nint(1000.0 * dx) != nint(1000.0 * std::fabs(dxf))) {
        vmess("dx in hdr.d1 (%.3f) and hdr.gx (%.3f) not equal", dx, dxf);
        if (dxf == 0.0f) verr("gx hdrs not set");
        dx = std::fabs(dxf);
        vmess("dx used => %f", dx);
    }
    if (!(dx > 0.0f)) verr("the receiver spacing of file_shot %s is %g: it must be positive", file_shot, dx);
    float dxsrc = nshots > 1 ? shotXsrc[1] - shotXsrc[0] : dx;
    if (dxsrc == 0.0f) {
        vwarn("sx hdrs are not filled in!!");
        dxsrc = dx;
    } else {
        const int ratio = nint((double)(dxsrc / dx));
        if ((float)ratio * dx != (float)nint((double)dxsrc))
            vwarn("source (%.2f) and receiver step (%.2f) don't match", dxsrc, dx);
    }
    const int direction = nint((double)(dxf / dxs));
    if (nint((double)((float)direction * dxs)) != nint((double)dxf) && verbose)
        vwarn("dx in receiver (%.2f) and operator (%.2f) don't match", dx, dxs);
    if (ntfft != nt)
        vmess("Time samples in shot (%d) and focusing operator (%d) are not equal", nt, ntfft);

    // The used shots. Without a window every shot on the grid is an output trace: a gather
    // left out shortens the output as if the file had not held it.
    int npossyn = 0;
    const int offGrid = synthesisPosistions(nx, nt, nxs, ntfft, focalX.data(), Nfoc, dt, fxse, fxsb, dxs, dxsrc,
                                            dx, shotXrcv.data(), shotXsrc.data(), ixa, ixb, 0, nshots,
                                            ixpossyn.data(), &npossyn, verbose, shotTraceCount.data(),
                                            shotpossyn.data());
    if (npossyn == 0)
        verr("no shot of file_shot %s lies on the operator grid %.2f to %.2f m%s: nothing to "
             "focus", file_shot, fxsb, fxse, window ? " inside the window ixa/ixb" : "");
    if (!window) n2out = npossyn;

    if (verbose) {
        vmess("Number of focusing operators   = %d", Nfoc);
        vmess("Number of receivers in focusop = %d", nxs);
        vmess("number of shots                = %d", nshots);
        vmess("number of receiver/shot        = %d", nx);
        vmess("first model position           = %.2f", fxsb);
        vmess("last model position            = %.2f", fxse);
        vmess("first source position fxf      = %.2f", fxf);
        vmess("source distance dxsrc          = %.2f", dxsrc);
        vmess("last source position           = %.2f", fxf + (float)(nshots - 1) * dxsrc);
        vmess("receiver distance     dxf      = %.2f", dxf);
        vmess("direction of increasing traces = %d", direction);
        vmess("number of time samples (nt,nts) = %d (%d,%d)", ntfft, nt, nts);
        vmess("time sampling                  = %e ", dt);
        if (ampest > 0) vmess("Amplitude correction estimation is switched on");
        if (nb > 0) vmess("Scaling estimation in %d step(s) from %.3f to %.3f (db=%.3f)", nb, bstart, bend, db);
        if (file_green) vmess("Green output file              = %s ", file_green);
        if (file_gmin) vmess("Gmin output file               = %s ", file_gmin);
        if (file_gplus) vmess("Gplus output file              = %s ", file_gplus);
        if (file_pmin) vmess("Pmin output file               = %s ", file_pmin);
        if (file_f2) vmess("f2 (=pplus) output file        = %s ", file_f2);
        if (file_f1min) vmess("f1min output file              = %s ", file_f1min);
        if (file_f1plus) vmess("f1plus output file             = %s ", file_f1plus);
        if (file_iter) vmess("Iterations output file         = %s ", file_iter);
        vmess("number of output traces        = %d", n2out);
        vmess("number of output samples       = %d", ntfft);
        vmess("Size of output data/file       = %.1f MB", (double)Nfoc * n2out * ntfft * 4.0 / 1048576.0);
        vmess("synthesisPosistions: nshots=%d npossyn=%d", nshots, npossyn);
    }

    std::copy(G_d.begin(), G_d.end(), Ni.begin());

    // ---- output headers ----------------------------------------------------------------------
    const float f2out = fxsb + (float)ixpossyn[0] * dxs;
    std::vector<TraceHeader> hdrs_out;
    try {
        hdrs_out.assign((size_t)nxs, TraceHeader{});
    } catch (const std::bad_alloc &) {
        verr("allocation for hdrs_out");
    }
    const uint16_t dtWord = su_dt_fit((double)nint((double)(dt * 1.0e6f)), "the sample interval dt of the results",
                                      "d1 carries the interval");
    // The x of the first output trace in the offsets of the results: the first used shot,
    // or the start of the window.
    const float fxfUsed = shotXsrc[(size_t)shotpossyn[0]];
    auto resultOrigin = [&](int l) { return window ? focalX[l] - (float)ixb * dxsrc : fxfUsed; };
    checkHeaderPositions(focalX, focalZ, file_ray && wo.wav ? "file_ray" : "file_tinv",
                         file_ray && wo.wav ? file_ray : file_tinv, f2out, dxsrc,
                         std::max(n2out, file_iter ? npossyn : 0), n2out, file_iter ? npossyn : 0, resultOrigin);
    for (int i = 0; i < nxs; i++) {
        TraceHeader &h = hdrs_out[i];
        h.tracl = i + 1;
        h.trid = 1;
        h.scalel = -1000;
        h.scalco = -1000;
        h.gx = nint(1000.0 * (double)(f2out + (float)i * dxsrc));
        h.ns = (uint16_t)ntfft;
        h.dt = dtWord;
        h.trwf = (int16_t)std::min(n2out, 32767);
        h.d1 = dt;
        h.f1 = f1S;
        h.d2 = dxsrc;
        h.f2 = f2out;
    }
    const double tsetup = wallclock_time() - t0;

    // ---- scale passes and iterations -------------------------------------------------------
    Timing tm;
    std::vector<double> J;
    std::vector<float> bestB, bestJ;
    float bValue = 1.0f;
    auto scaleR = [&](float f) {
        for (auto &c : reflSpectrum) {
            c.re *= f;
            c.im *= f;
        }
    };
    auto synth = [&](const Cube &op, int mode, int gridOrder) {
        synthesis(reflSpectrum.data(), operatorSpectrum.data(), op.data(), synthOut.data(), nx, nt, dt, fxse,
                  fxsb, dxs, dxsrc, dx, nxs, nts, focalX.data(), Nfoc, shotXrcv.data(), shotXsrc.data(), ixa,
                  ixb, ntfft, nw, nw_low, nw_high, mode, 0, nshots, ixpossyn.data(), npossyn, &tm.fft,
                  verbose, gridOrder, shotTraceCount.data(), shotpossyn.data());
    };
    const long long rows = (long long)Nfoc * npossyn;  // (focal point, used shot) rows of a cube
    std::vector<double> rowEnergy((size_t)std::max(rows, 1LL));
    auto rowOf = [&](Cube &c, int l, int j) { return c.data() + ((size_t)l * nxs + j) * ntfft; };
    // body(lj, l, j) for every (focal point l, used shot j) row lj of the cubes: the row
    // updates are independent, so all threads share the rows of every pass.
    auto eachRow = [&](const auto &body) {
#pragma omp parallel for schedule(static)
        for (long long lj = 0; lj < rows; lj++) body(lj, (int)(lj / npossyn), (int)(lj % npossyn));
    };
    // g = (the synthesis just done) - f1-, muted to the window between the arrival and its
    // mirror: G- from R f1+, and its first estimate from R N_0.
    auto minusF1min = [&](Cube &g) {
        eachRow([&](long long, int l, int j) {
            const float *s = rowOf(synthOut, l, j), *fm = rowOf(f1min, l, j);
            float *gr = rowOf(g, l, j);
            for (int t = 0; t < ntfft; t++) gr[t] = s[t] - fm[t];
        });
        applyMute(g.data(), arrivalSample.data(), smooth, 4, Nfoc, nxs, ntfft, ixpossyn.data(), npossyn, shift,
                  pad, nts);
    };

    for (int ib = 0; ib <= nb; ib++) {
        const bool last = ib == nb;
        if (nb == 0) {
            if (verbose) vmess("No b-value estimated or applied");
        } else if (nb == 1) {
            if (ib == 0) {
                bValue = bstart;
                scaleR(bstart);
                if (verbose) vmess("Applying single b-value equal to: %.4f", bstart);
            }
        } else {
            if (ib == 0) {
                bValue = bstart;
                scaleR(bstart);
                if (verbose) vmess("Testing b-value: %.4f, number %d out of %d", bValue, 1, nb);
            } else if (ib < nb) {
                const float prev = bValue;
                bValue = (float)ib * db + bstart;
                scaleR(bValue / prev);
                if (verbose) vmess("Testing b-value: %.4f, number %d out of %d", bValue, ib + 1, nb);
            } else {
                float b = 0.0f;
                for (int l = 0; l < Nfoc; l++) b += bestB[l] * (1.0f / (float)Nfoc);
                if (b == 0.0f) verr("the estimated scale of R is 0: no focal point found a usable scale");
                scaleR(b / bValue);
                bValue = b;
                if (verbose) vmess("Final estimated b-value equal to: %.4f", b);
            }
        }
        if (ib == 0 && nb > 0) {
            J.assign((size_t)Nfoc, 0.0);
            bestB.assign((size_t)Nfoc, bstart);
            bestJ.assign((size_t)Nfoc, 1.0e6f);
            firstGmin = makeCube(cube, "the first G- estimate");
        }
        if (ib == 0 && (file_gmin || nb > 0)) Gmin = makeCube(cube, "G-");

        for (int it = 0; it < niter; it++) {
            const double ts = wallclock_time();
            synth(Ni, 1, it == 0);
            const double te = wallclock_time();
            tm.synthesis += te - ts;
            if (file_iter)
                writeDataIter(file_iter, synthOut.data(), hdrs_out.data(), ntfft, nxs, dxsrc, f2out, Nfoc,
                              focalX.data(), focalZ.data(), ixpossyn.data(), npossyn, it);

            // A focal point's energy is the sum of its row sums in row order, the same for any
            // number of threads.
            eachRow([&](long long lj, int l, int j) {
                const float *s = rowOf(synthOut, l, j);
                float *n = rowOf(Ni, l, j);
                float *pm = rowOf(pmin, l, j);
                reversedRow(s, n, ntfft);
                double e = 0.0;
                for (int t = 0; t < ntfft; t++) {
                    n[t] = -n[t];           // N_{i+1} = -R N_i (-t)
                    pm[t] += s[t];          // p- += R N_i
                    e += std::fabs(s[t]);
                }
                rowEnergy[(size_t)lj] = e;
            });
            for (int l = 0; l < Nfoc; l++) {
                double energy = 0.0;
                for (int j = 0; j < npossyn; j++) energy += rowEnergy[(size_t)l * npossyn + j];
                vmess("    - operator %d at iteration %d has energy %e", l, it, energy);
                // Every later update and result would carry it: nothing of this run is a result.
                if (!std::isfinite(energy))
                    verr("the energy of operator %d at iteration %d is %g: R times the operator is not a finite "
                         "number (R, its gains tsq, Q and f0, weight or the scale of nb overflow); no result "
                         "is written", l, it, energy);
            }
            applyMute(Ni.data(), arrivalSample.data(), smooth, above, Nfoc, nxs, ntfft, ixpossyn.data(), npossyn,
                      shift, pad, nts);

            eachRow([&](long long, int l, int j) {
                const float *n = rowOf(Ni, l, j);
                const float *gd = rowOf(G_d, l, ixpossyn[j]);
                float *pp = rowOf(pplus, l, j);
                if (it == 0) {
                    float *fm = rowOf(f1min, l, j);
                    reversedRow(n, fm, ntfft);
                    for (int t = 0; t < ntfft; t++) {
                        fm[t] = -fm[t];            // f1- = -N_1(-t)
                        pp[t] = gd[t] + n[t];      // p+ = G_d(-t) + N_1
                    }
                } else if (it == 1) {
                    float *fp = rowOf(f1plus, l, j);
                    for (int t = 0; t < ntfft; t++) {
                        pp[t] += n[t];             // p+ += N_2
                        fp[t] = gd[t] + n[t];      // f1+ = G_d(-t) + N_2
                    }
                } else {
                    for (int t = 0; t < ntfft; t++) pp[t] += n[t];
                    if (it % 2 == 0) {
                        float *fm = rowOf(f1min, l, j);
                        fm[0] -= n[0];                                       // f1- += -N_i(-t)
                        for (int t = 1; t < ntfft; t++) fm[t] -= n[ntfft - t];
                    } else {
                        float *fp = rowOf(f1plus, l, j);
                        for (int t = 0; t < ntfft; t++) fp[t] += n[t];     // f1+ += N_i
                    }
                }
            });
            if (it == 0 && nb > 0) minusF1min(firstGmin);  // first G- estimate: R N_0 - f1-
            tm.copy += wallclock_time() - te;
            if (verbose) vmess("*** Iteration %d finished ***", it);
        }

        if (last) {
            // G = p- + p+(-t), for operator traces whose first arrival lies in the causal half
            eachRow([&](long long, int l, int j) {
                float *g = rowOf(green, l, j);
                if (arrivalSample[(size_t)l * nxs + ixpossyn[j]] < ntfft / 2) {
                    reversedRow(rowOf(pplus, l, j), g, ntfft);
                    const float *pm = rowOf(pmin, l, j);
                    for (int t = 0; t < ntfft; t++) g[t] += pm[t];
                } else {
                    std::fill(g, g + ntfft, 0.0f);
                }
            });
        }
        if (file_gmin || nb > 0) {
            synth(f1plus, 1, 0);   // G- = R f1+ - f1-
            minusF1min(Gmin);
        }
        if (last && (file_gplus || ampest > 0)) {
            Gplus = makeCube(cube, "G+");
            synth(f1min, -1, 0);   // G+ = f1+(-t) - R* f1-
            eachRow([&](long long, int l, int j) {
                float *g = rowOf(Gplus, l, j);
                reversedRow(rowOf(f1plus, l, j), g, ntfft);
                const float *s = rowOf(synthOut, l, j);
                for (int t = 0; t < ntfft; t++) g[t] -= s[t];
            });
            applyMute(Gplus.data(), arrivalSample.data(), smooth, 4, Nfoc, nxs, ntfft, ixpossyn.data(), npossyn,
                      shift, pad, nts);
            if (ampest > 0) {
                Cube Gwin(Gplus);
                applyMute(Gwin.data(), arrivalSample.data(), smooth, 2, Nfoc, nxs, ntfft, ixpossyn.data(), npossyn,
                          shift, pad, nts);
                std::vector<float> ampFactor((size_t)Nfoc, 1.0f);
                AmpEst(G_d.data(), Gwin.data(), ampFactor.data(), Nfoc, nxs, ntfft, ixpossyn.data(), npossyn,
                       nullptr);
                for (int l = 0; l < Nfoc; l++) {
                    const float a = ampFactor[l];
                    auto scaleBlock = [&](Cube &c) {
                        float *p = c.data() + (size_t)l * nxs * ntfft;
                        for (size_t q = 0; q < (size_t)nxs * ntfft; q++) p[q] *= a;
                    };
                    scaleBlock(green);
                    if (file_gplus) scaleBlock(Gplus);
                    if (file_gmin) scaleBlock(Gmin);
                    if (file_f2) scaleBlock(pplus);
                    if (file_pmin) scaleBlock(pmin);
                    if (file_f1plus) scaleBlock(f1plus);
                    if (file_f1min) scaleBlock(f1min);
                }
            }
        }
        if (!last) {
            Cost(f1plus.data(), G_d.data(), Gmin.data(), firstGmin.data(), J.data(), Nfoc, nxs, ntfft,
                 ixpossyn.data(), npossyn);
            vmess("J:%.8f", J[0]);
            for (int l = 0; l < Nfoc; l++)
                if (!std::isnan(J[l]) && J[l] < (double)bestJ[l]) {
                    bestB[l] = bValue;
                    bestJ[l] = (float)J[l];
                }
            std::fill(pmin.begin(), pmin.end(), 0.0f);
            std::fill(f1min.begin(), f1min.end(), 0.0f);
            std::fill(pplus.begin(), pplus.end(), 0.0f);
            std::fill(f1plus.begin(), f1plus.end(), 0.0f);
            std::copy(G_d.begin(), G_d.end(), Ni.begin());
        }
    }
    const double tpasses = wallclock_time();
    if (verbose) {
        vmess("Total CPU-time ondulis = %.3f", tpasses - t0);
        vmess("with CPU-time synthesis  = %.3f", tm.synthesis);
        vmess("with CPU-time copy array = %.3f", tm.copy);
        vmess("     CPU-time fft data   = %.3f", tm.fft);
        vmess("and CPU-time read data   = %.3f", tsetup);
    }

    // ---- results -----------------------------------------------------------------------------
    if (Gmin.empty()) Gmin = makeCube(file_gmin ? cube : 0, "G-");
    if (Gplus.empty()) Gplus = makeCube(file_gplus ? cube : 0, "G+");
    struct Out {
        const char *name;
        FILE *fp;
        Cube *data;
    };
    // Every file is opened and closed here; only the writes run on the threads.
    std::vector<Out> outs;
    outs.push_back({file_green ? file_green : "(standard output)", file_green ? outputOpen(file_green, false) : stdout,
                    &green});
    auto openOut = [&](const char *name, Cube *d) {
        if (name) outs.push_back({name, outputOpen(name, false), d});
    };
    openOut(file_gmin, &Gmin);
    openOut(file_gplus, &Gplus);
    openOut(file_f2, &pplus);
    openOut(file_pmin, &pmin);
    const size_t nplain = outs.size();
    openOut(file_f1plus, &f1plus);
    openOut(file_f1min, &f1min);

    // Every result goes to its own file, so the files are written side by side, each by one
    // thread in the same order of traces as a single thread would write them: writing the
    // cubes of many focal points took as long as all the iterations. Each thread also
    // pushes its file's last bytes out, so a full disk is found here, with its reason.
    const long long nouts = (long long)outs.size();
    std::vector<int> writeErr((size_t)nouts, 0);
    std::vector<unsigned char> writeFailed((size_t)nouts, 0);
#pragma omp parallel for schedule(dynamic, 1)
    for (long long o = 0; o < nouts; o++) {
        std::vector<TraceHeader> hdrs;  // this file's copy: its f1 differs from the others'
        try {
            hdrs.assign(hdrs_out.begin(), hdrs_out.begin() + n2out);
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
                const float f2o = resultOrigin(l);
                h.offset = nint((double)((float)i * dxsrc + (f2o - focalX[l])));
                h.selev = nint(1000.0 * (double)focalZ[l]);
                h.sdepth = nint(-1000.0 * (double)focalZ[l]);
                h.sx = nint(1000.0 * (double)focalX[l]);
                h.f1 = f1S;
            }
            float *block = outs[(size_t)o].data->data() + (size_t)l * nxs * ntfft;
            if (o >= (long long)nplain) {
                // f1+ and f1- are acausal: time zero goes to the middle of the trace.
                for (int i = 0; i < n2out; i++) rotateHalf(block + (size_t)i * ntfft, ntfft);
                for (int i = 0; i < n2out; i++) hdrs[i].f1 = -0.5f * (float)ntfft * dt;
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
    if (verbose) vmess("and CPU-time write data  = %.3f", wallclock_time() - tpasses);
    if (offGrid > 0)
        vwarn("%d of %d shots used: %d shot gather%s outside the operator grid %s left out", npossyn, nshots, offGrid,
              offGrid > 1 ? "s" : "", offGrid > 1 ? "were" : "was");
    return 0;
}
