// The set-up of tremora on fuzzed arguments over a small valid model.
//
// Layout of an input: NUL-separated arguments, appended to a command line that
// sets up a valid acoustic run (later definitions win), so every setting of the
// set-up and its cross-checks can be reached. The run is then read into the
// coefficient arrays as the driver does.
//
// Absorbing edges wider than 1000 points, directly or through a maximum frequency
// below 5 Hz, are skipped: the set-up accepts any grid the machine's memory can hold,
// and building such tapers and grids would only slow the fuzzer down (the
// bad-invocation table keeps the case of a width too large for the machine).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "fuzz_support.h"
#include "setup.h"

namespace {

const int NX = 21, NZ = 21;

void writeModel(const std::string &name, float value, int ns, int ntr, float d1, bool signature)
{
    std::vector<float> x((size_t)ns);
    for (int i = 0; i < ns; i++) {
        if (signature) {
            double a = std::pow(M_PI * 20.0 * (i * 0.001 - 0.05), 2);
            x[i] = (float)((1 - 2 * a) * std::exp(-a));
        } else {
            x[i] = value;
        }
    }
    FILE *fp = fopen(name.c_str(), "wb");
    if (!fp) abort();
    for (int j = 0; j < ntr; j++) {
        TraceHeader h;
        std::memset(&h, 0, sizeof h);
        h.tracl = j + 1;
        h.ns = (uint16_t)ns;
        h.d1 = d1;
        h.d2 = d1;
        if (signature) {
            h.trid = 1;
            h.dt = 1000;
            h.d2 = 0.0f;
        } else {
            h.trid = 130;
            h.f2 = j * d1;
        }
        fwrite(&h, sizeof h, 1, fp);
        fwrite(x.data(), sizeof(float), (size_t)ns, fp);
    }
    fclose(fp);
}

const std::string &dir()
{
    static std::string *d = nullptr;
    if (!d) {
        d = new std::string(fuzz::scratchDir("setup"));
        writeModel(*d + "/cp.su", 2000.0f, NZ, NX, 5.0f, false);
        writeModel(*d + "/ro.su", 1000.0f, NZ, NX, 5.0f, false);
        writeModel(*d + "/cs.su", 1100.0f, NZ, NX, 5.0f, false);
        writeModel(*d + "/wav.su", 0.0f, 100, 1, 0.001f, true);
        writeModel(*d + "/wav3.su", 0.0f, 100, 3, 0.001f, true);
    }
    return *d;
}

} // namespace

int fuzzSetupArgs(const uint8_t *data, size_t size)
{
    const std::string &d = dir();
    fuzz::Input input;
    std::vector<std::string> args = {"file_cp=" + d + "/cp.su", "file_den=" + d + "/ro.su",
                                     "file_cs=" + d + "/cs.su", "file_src=" + d + "/wav.su",
                                     "ischeme=1", "tmod=0.05", "dt=0.0005", "xsrc=50", "zsrc=20",
                                     "file_rcv=/dev/null", "verbose=0"};
    const char *p = reinterpret_cast<const char *>(data);
    const char *end = p + size;
    while (p < end) {
        const char *q = static_cast<const char *>(memchr(p, 0, (size_t)(end - p)));
        if (!q) q = end;
        std::string a(p, (size_t)(q - p));
        p = q + 1;
        // Names of files other than the prepared ones are left out: the fuzzer is not to
        // read or write the machine's files.
        if (a.rfind("file_", 0) == 0 || a.rfind("par=", 0) == 0 || a.rfind("rcv_txt", 0) == 0) {
            if (a == "file_src=3") args.push_back("file_src=" + d + "/wav3.su");
            continue;
        }
        size_t eq = a.find('=');
        if (fuzz::skipKnownFaults && eq != std::string::npos) {
            const std::string name = a.substr(0, eq);
            const double v = std::atof(a.c_str() + eq + 1);
            if ((name == "ntaper" || name == "npml") && !(std::fabs(v) <= 1000.0)) return 0;
            if (name == "fmax" && !(v >= 5.0)) return 0;
        }
        args.push_back(a);
        if (args.size() > 64) break;
    }
    fuzz::setArgs(args);
    fuzz::run([&] {
        ModelGrid mod{};
        ReceiverArray rec{};
        SnapshotPlan sna{};
        WaveletSpec wav{};
        SourceArray src{};
        ShotTable shot{};
        BoundaryConditions bnd{};
        getParameters(&mod, &rec, &sna, &wav, &src, &shot, &bnd, 0);
        const size_t n = (size_t)mod.paddedNz * (size_t)mod.paddedNx;
        if (n > ((size_t)1 << 22)) return;
        std::vector<float> a(n), b(n), c(n), e(n), f(n), s(n), t(n), u(n);
        readModel(mod, bnd, a.data(), b.data(), c.data(), e.data(), f.data(), s.data(), t.data(), u.data());
    });
    return 0;
}
