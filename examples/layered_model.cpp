// layered_model: writes a horizontally layered medium as SU model files for
// tremora (one trace per x position, one sample per depth).
#include <cmath>
#include <string>
#include <vector>

#include "common.h"

// Turns command-line parameters into a medium of flat layers and writes one SU panel for each
// quantity. main passes layeredModel to runProgram, which reports an escaping exception as a fatal
// error. layeredModel checks its input first, then maps every depth sample to a layer index and
// fills one shared panel buffer through that map for each file. Commits are deferred before the
// first write and carried out once after the last, so that order has to stay.
const char *sdoc[] = {
    " ",
    " layered_model - horizontally layered P-velocity and density models for tremora ",
    " ",
    " layered_model nx= nz= z= cp= ro= [optional parameters]",
    " ",
    "   nx= .................. number of traces (x positions)",
    "   nz= .................. number of samples per trace (depths)",
    "   dx=5 ................. horizontal grid spacing in m",
    "   dz=dx ................ vertical grid spacing in m",
    "   xmin=0 ............... x of the first trace (f2 of the files)",
    "   zmin=0 ............... depth of the first sample (f1 of the files)",
    "   z= ................... depths of the interfaces in m, increasing (may be empty)",
    "   cp= .................. P velocity of every layer, one more value than z=",
    "                          (one value: the same velocity in every layer)",
    "   ro= .................. density of every layer, one more value than z=",
    "                          (one value: the same density in every layer)",
    "   cs= .................. S velocity of every layer; written only when given",
    "   file_cp=model_cp.su .. output P-velocity file",
    "   file_den=model_ro.su . output density file",
    "   file_cs=model_cs.su .. output S-velocity file (only with cs=)",
    "   verbose=0 ............ >0 lists the layers",
    " ",
    "   A sample whose depth equals an interface depth belongs to the layer below it.",
    " ",
    nullptr};

namespace {

// Grid sizes beyond these make files no reader here can take (ns is 16 bits).
constexpr int kMaxSamples = 65535;
constexpr int kMaxTraces = 1000000;

// Returns exactly nlayer values, or an empty vector when an optional parameter is absent, which
// the caller takes as "do not write this file". Bad input ends the run in verr.
std::vector<float> layerValues(const char *name, int nlayer, bool required)
{
    const int n = countparval(name);
    if (n == 0) {
        if (required) verr("parameter %s= is required (%d value(s), one per layer)", name, nlayer);
        return {};
    }
    // Two interfaces make nlayer 3: one or three values pass, two end the run.
    if (n != 1 && n != nlayer)
        verr("%s= has %d values; give 1 or %d (one per layer for %d interface(s))", name, n,
             nlayer, nlayer - 1);
    std::vector<float> v(static_cast<size_t>(n));
    getparfloat(name, v.data());
    // The finite test is needed beside the sign test, because a NaN compares false with <= 0.
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]) || v[i] <= 0.0f)
            verr("%s= value %d (%g) must be a positive number", name, i + 1, v[i]);
    if (n == 1) v.assign(static_cast<size_t>(nlayer), v[0]);
    return v;
}

int getSize(const char *name, int limit)
{
    int n = 0;
    if (!getparint(name, &n)) verr("parameter %s= is required", name);
    if (n < 1 || n > limit) verr("%s=%d must lie between 1 and %d", name, n, limit);
    return n;
}

int layeredModel(int argc, char **argv)
{
    initargs(argc, argv);
    requestdoc(1);
    // The model files appear together, and only when all of them are whole.
    outputDeferCommit();

    int verbose = 0;
    getparint("verbose", &verbose);
    const int nx = getSize("nx", kMaxTraces);
    const int nz = getSize("nz", kMaxSamples);
    float dx = 5.0f, dz, xmin = 0.0f, zmin = 0.0f;
    getparfloat("dx", &dx);
    // dz has no initial value: without dz= it copies dx, so dx must be read first.
    if (!getparfloat("dz", &dz)) dz = dx;
    getparfloat("xmin", &xmin);
    getparfloat("zmin", &zmin);
    if (!std::isfinite(dx) || dx <= 0.0f) verr("dx=%g must be a positive number", dx);
    if (!std::isfinite(dz) || dz <= 0.0f) verr("dz=%g must be a positive number", dz);
    if (!std::isfinite(xmin) || !std::isfinite(zmin)) verr("xmin= and zmin= must be numbers");

    // No interfaces is valid input and leaves a single layer over the whole depth.
    const int nint = countparval("z");
    std::vector<float> zi(static_cast<size_t>(nint));
    if (nint > 0) getparfloat("z", zi.data());
    for (int i = 0; i < nint; i++) {
        if (!std::isfinite(zi[i])) verr("z= value %d is not a number", i + 1);
        // Equal depths are refused too; the layer search below relies on strictly increasing
        // interfaces.
        if (i > 0 && !(zi[i] > zi[i - 1]))
            verr("z= must increase: interface %d (%g m) is not below interface %d (%g m)", i + 1,
                 zi[i], i, zi[i - 1]);
    }
    const int nlayer = nint + 1;
    const std::vector<float> cp = layerValues("cp", nlayer, true);
    const std::vector<float> ro = layerValues("ro", nlayer, true);
    const std::vector<float> cs = layerValues("cs", nlayer, false);

    const char *file_cp = "model_cp.su", *file_den = "model_ro.su", *file_cs = "model_cs.su";
    getparstring("file_cp", &file_cp);
    getparstring("file_den", &file_den);
    getparstring("file_cs", &file_cs);
    reportUnusedParameters(nullptr);
    outputCheck(file_cp, "P-velocity model file");
    outputCheck(file_den, "density model file");
    if (!cs.empty()) outputCheck(file_cs, "S-velocity model file");

    // Layer of every depth sample, shared by all columns of a 1-D medium.
    std::vector<int> layer(static_cast<size_t>(nz));
    for (int iz = 0; iz < nz; iz++) {
        // Computed from the index in double, so rounding does not build up with depth.
        const double z = zmin + static_cast<double>(iz) * dz;
        // With z=100,250, zmin=0 and dz=5, sample 19 (95 m) gets 0, sample 20 (100 m) gets 1 and
        // sample 50 (250 m) gets 2. The result never exceeds nint, the last valid index of the
        // layer values.
        int l = 0;
        while (l < nint && z >= zi[l]) l++;
        layer[iz] = l;
    }
    if (verbose) {
        for (int l = 0; l < nlayer; l++) {
            const double top = l == 0 ? zmin : zi[l - 1];
            // The temporary string behind c_str() lives until the vmess call has returned.
            vmess("layer %d from %.2f m: cp=%.2f ro=%.2f%s", l + 1, top, cp[l], ro[l],
                  cs.empty() ? "" : (" cs=" + std::to_string(cs[l])).c_str());
        }
        vmess("grid nz=%d nx=%d dz=%.3f dx=%.3f zmin=%.2f xmin=%.2f", nz, nx, dz, dx, zmin, xmin);
    }

    // Widened before multiplying: the largest permitted grid, 65535 by 1000000, overflows an int.
    std::vector<float> panel(static_cast<size_t>(nz) * static_cast<size_t>(nx));
    auto write = [&](const char *file, const std::vector<float> &value) {
        for (int ix = 0; ix < nx; ix++)
            for (int iz = 0; iz < nz; iz++)
                panel[static_cast<size_t>(ix) * nz + iz] = value[layer[iz]];
        // Depth is the fast axis, so dz goes in as d1. At 5 m it gives 5000000, too large for the
        // 16-bit dt word: dt becomes 0 with one warning per run, and d1 keeps the spacing.
        writesufile(file, panel.data(), nz, nx, zmin, xmin, dz, dx);
    };
    write(file_cp, cp);
    write(file_den, ro);
    if (!cs.empty()) write(file_cs, cs);
    // Reached only if every write succeeded, since writesufile exits the program on a failed one.
    outputCommitAll();
    return 0;
}

}  // namespace

int main(int argc, char **argv) { return runProgram(layeredModel, argc, argv); }
