// Shared helpers of the source, receiver and signature tests: a hand-built model grid
// (no model files), the parameter vector, an independent 48-bit generator and SU
// fixtures written by numpy through the independent SU module of tests/tools.
#ifndef TREMORA_TEST_SOURCES_SUPPORT_H
#define TREMORA_TEST_SOURCES_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "common.h"
#include "fft.h"
#include "setup.h"
#include "setup_internal.h"

namespace src_test {

// Records the parameters (program name first); the strings live until the next call.
inline void params(const std::vector<std::string> &args)
{
    static std::vector<std::string> store;
    static std::vector<char *> argv;
    store.assign(1, "tremora");
    store.insert(store.end(), args.begin(), args.end());
    argv.clear();
    for (std::string &s : store) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    initargs((int)store.size(), argv.data());
}

// A grid as the set-up builds it: nx x nz interior, padding by the edge types, the
// loop bounds of the staggered update ranges.
struct Rig {
    ModelGrid mod{};
    BoundaryConditions bnd{};
    SetupContext ctx{};
    WaveletSpec wav{};
    SourceArray src{};
    ShotTable shot{};
    ReceiverArray rec{};
    SnapshotPlan sna{};
};

inline Rig makeRig(int nx, int nz, float dx, float dt, float tmod, int iorder = 4,
                       int ischeme = 1, int top = 1, int side = 4, int ntaper = 10)
{
    Rig s;
    ModelGrid &m = s.mod;
    m.iorder = iorder;
    m.ischeme = ischeme;
    m.nx = nx;
    m.nz = nz;
    m.dx = m.dz = dx;
    m.dt = dt;
    m.tmod = tmod;
    m.nt = NINT(tmod * (1.0f / dt)) + 1;
    m.xmin = 0.0f;
    m.zmin = 0.0f;
    s.bnd.top = top;
    s.bnd.left = s.bnd.right = s.bnd.bottom = side;
    s.bnd.ntaper = s.bnd.npml = ntaper;
    auto abs = [](int e) { return e == 2 || e == 4; };
    const int h = iorder / 2;
    const int L = abs(s.bnd.left) ? ntaper : 0, R = abs(s.bnd.right) ? ntaper : 0;
    const int T = abs(s.bnd.top) ? ntaper : 0, B = abs(s.bnd.bottom) ? ntaper : 0;
    m.paddedNz = nz + iorder + T + B;
    m.paddedNx = nx + iorder + L + R;
    m.ioXx = h + L; m.ieXx = nx + h + L; m.ioXz = h - 1 + T; m.ieXz = nz - 1 + h + T;
    m.ioZx = h - 1 + L; m.ieZx = nx - 1 + h + L; m.ioZz = h + T; m.ieZz = nz + h + T;
    m.ioPx = h - 1; m.iePx = nx - 1 + h + L + R; m.ioPz = h - 1; m.iePz = nz - 1 + h + T + B;
    m.ioTx = h; m.ieTx = nx + h + L + R; m.ioTz = h; m.ieTz = nz + h + T + B;
    s.ctx.verbose = 0;
    s.ctx.xmax = m.xmin + (nx - 1) * dx;
    s.ctx.zmax = m.zmin + (nz - 1) * dx;
    s.ctx.rdt = 1.0f / dt;
    s.ctx.fmaxEstimate = 30.0f;
    s.wav.fmax = 30.0f;
    s.wav.dt = dt;
    s.src.type = 1;
    s.src.src_orient = 1;
    return s;
}

// Random signatures unless a file is named.
inline void runSources(Rig &s)
{
    getSourceSettings(&s.ctx, &s.mod, &s.wav, &s.src, &s.shot, &s.bnd);
}

inline void runRecording(Rig &s)
{
    getRecordingSettings(&s.ctx, &s.mod, &s.rec, &s.sna, &s.wav, &s.src, &s.shot, &s.bnd);
}

// The 48-bit linear congruential generator from its definition:
// x' = (0x5DEECE66D x + 0xB) mod 2^48, seeded with (seed << 16) | 0x330E.
struct Lcg48 {
    uint64_t x;
    explicit Lcg48(long seed) : x(((uint64_t)(uint32_t)seed << 16) | 0x330Eu) {}
    uint64_t step()
    {
        x = (0x5DEECE66DULL * x + 0xBULL) & ((1ULL << 48) - 1);
        return x;
    }
    double next() { return (double)step() / (double)(1ULL << 48); }
    void skip(long n) { while (n-- > 0) step(); }
};

inline std::string scratch(const char *tag)
{
    std::string t = std::string("/tmp/tremora_") + tag + "_XXXXXX";
    std::vector<char> b(t.begin(), t.end());
    b.push_back('\0');
    if (!mkdtemp(b.data())) return "/tmp";
    return b.data();
}

// Runs the numpy fixture writer with a JSON description (no single quotes inside).
inline void fixture(const std::string &json)
{
    std::string cmd = std::string(PYTHON3) + " " + TEST_TOOLS_DIR + "/../setup/test_signatures_fixture.py '" +
                      json + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

} // namespace src_test

#endif
