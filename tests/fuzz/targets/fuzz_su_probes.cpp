// Header probes of model and signature files, and the medium reader behind them.
//
// An input is one SU file. It is probed as a model (with and without skipping
// zeros) and as a signature file with its trace coordinates, then set up as the
// P-velocity, density and S-velocity model of a run whose scheme and edges the
// low byte of the first header's tracl (a word no reader interprets) chooses, and
// read into the coefficient arrays.
#include <string>
#include <vector>

#include "common.h"
#include "fuzz_support.h"
#include "setup.h"

int fuzzSuProbes(const uint8_t *data, size_t size)
{
    fuzz::Input input;
    const std::string f = fuzz::scratchFile("su", data, size);
    const char *file = f.c_str();
    const unsigned knob = fuzz::byteAt(data, size, 0);

    const std::string dx = "dx=" + std::to_string(1 + ((knob >> 5) & 3));
    fuzz::setArgs({dx});
    for (int skip = 0; skip <= 1; skip++)
        fuzz::run([&] {
            int n1, n2, axis;
            float d1, d2, f1, f2, vmin, vmax;
            getModelInfo(file, &n1, &n2, &d1, &d2, &f1, &f2, &vmin, &vmax, &axis, skip, 0);
        });

    fuzz::run([&] {
        int n1 = 0, n2 = 0;
        float d1, d2, f1, fmax = 0.0f;
        getWaveletInfo(file, &n1, &n2, &d1, &d2, &f1, &fmax, 0);
        std::vector<float> gx((size_t)n2), sx((size_t)n2), ge((size_t)n2), se((size_t)n2);
        getWaveletHeaders(file, n1, n2, gx.data(), sx.data(), ge.data(), se.data());
    });

    static const int schemes[] = {1, 2, 3, 4, -1, 1, 3, 1};
    const int ischeme = schemes[knob & 7];
    const int edge = 1 + ((knob >> 3) & 3);
    std::vector<std::string> args = {
        "file_cp=" + f, "file_den=" + f, "file_cs=" + f, "ischeme=" + std::to_string(ischeme),
        "disable_check=1", "verbose=0", "ntaper=3", "top=" + std::to_string(edge),
        "left=" + std::to_string(5 - edge), "right=4", "bottom=2", "tmod=0.01", "dt=0.001",
        "file_qp=" + f, "file_qs=" + f, dx};
    if (knob & 0x80) args.push_back("file_src=" + f);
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
        if (n > ((size_t)1 << 22)) return; // a grid this size cannot come from a small input
        std::vector<float> a(n), b(n), c(n), d(n), e(n), s(n), t(n), u(n);
        readModel(mod, bnd, a.data(), b.data(), c.data(), d.data(), e.data(), s.data(), t.data(),
                  u.data());
    });
    return 0;
}
