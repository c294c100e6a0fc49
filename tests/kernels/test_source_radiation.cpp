// What the source types and orientations radiate, seen from the wavefield rather
// than from the injected points: wave types of the stress and potential sources,
// the four-lobed shear-stress pattern, dipoles as differences of monopoles and as
// derivatives of the Green's function, force/velocity reciprocity, and the
// monopole reset of a shear-stress source at a free surface. Edges are switched
// off (type 0, a closed box) and every run stops before its wave comes back.
#include "common.h"
#include "kernel_grid.h"
#include "output.h"
#include "wave_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace wave;

// The signature rows and per-source windows a SourceArray points into.
struct Shot {
    std::vector<int> xs, zs;
    std::vector<float> tbeg, tend, sig;
    std::vector<float *> rows;

    // Sources of one type and orientation at absolute interior positions, all
    // firing sig from t = 0.
    void place(KernelGrid &g, int type, int orient, const std::vector<int> &x, const std::vector<int> &z,
               const std::vector<float> &s)
    {
        xs = x; zs = z; sig = s;
        const int n = (int)x.size();
        tbeg.assign(n, 0.0f);
        tend.assign(n, (float)(s.size() - 1) * g.mod.dt);
        rows.assign(1, sig.data());
        g.src = SourceArray{};
        g.src.sourceCount = n;
        g.src.type = type;
        g.src.src_orient = orient;
        g.src.gridX = xs.data();
        g.src.gridZ = zs.data();
        g.src.src_random = 1;
        g.src.src_tbeg = tbeg.data();
        g.src.src_tend = tend.data();
        g.wav = WaveletSpec{};
        g.wav.nt = (int)s.size();
        g.wav.nx = 1;
        g.wav.dt = g.mod.dt;
    }
};

std::vector<float> ricker(int ns, float dt, double f, double t0)
{
    std::vector<float> w(ns);
    for (int i = 0; i < ns; i++) {
        const double a = kPi * f * (i * dt - t0);
        w[i] = (float)((1 - 2 * a * a) * std::exp(-a * a));
    }
    return w;
}

// nsteps of the kernel with the shot's rows, on a team of `threads`; `each` runs on
// the master between steps.
void propagate(KernelGrid &g, Shot &s, Scheme k, int nsteps, int threads, int izsrc = 0,
               const std::function<void(int)> &each = nullptr)
{
    float **rows = s.rows.data();
    for (int it = 0; it < nsteps; it++) {
#pragma omp parallel num_threads(threads)
        {
            setFlushToZero();
            if (k == kAcoustic4)
                acoustic4(g.mod, g.src, g.wav, g.bnd, it, 0, izsrc, rows, g.vx.data(), g.vz.data(), g.tzz.data(),
                          g.buoyVx.data(), g.buoyVz.data(), g.modP.data(), 0);
            else
                elastic4(g.mod, g.src, g.wav, g.bnd, it, 0, izsrc, rows, g.vx.data(), g.vz.data(), g.tzz.data(),
                         g.txx.data(), g.txz.data(), g.buoyVx.data(), g.buoyVz.data(), g.modP.data(),
                         g.modLambda.data(), g.modMu.data(), 0);
        }
        if (each) each(it);
    }
}

const float kCp = 2000, kCs = 1150, kRho = 2000;

KernelGrid homogeneousBox(int n, Scheme k)
{
    KernelGrid g(n, n, 4);
    g.mod.ischeme = k == kAcoustic4 ? 1 : 3;
    g.homogeneous(kCp, k == kAcoustic4 ? 0.0f : kCs, kRho);
    return g;
}

// Wavefield of one source of (type, orient) at interior (x, z) after nsteps, with a
// Ricker signature of 20 Hz.
KernelGrid radiate(Scheme k, int n, int type, int orient, int x, int z, int nsteps, int threads = 2)
{
    KernelGrid g = homogeneousBox(n, k);
    Shot s;
    s.place(g, type, orient, {x}, {z}, ricker(nsteps, g.mod.dt, 20.0, 0.05));
    propagate(g, s, k, nsteps, threads);
    return g;
}

using Fields = std::vector<std::vector<float> KernelGrid::*>;
const Fields kAll = {&KernelGrid::vx, &KernelGrid::vz, &KernelGrid::tzz, &KernelGrid::txx, &KernelGrid::txz};

double peak(const KernelGrid &g)
{
    double m = 0;
    for (auto f : kAll)
        for (float v : g.*f) m = std::max(m, (double)std::fabs(v));
    return m;
}

bool sameFields(const KernelGrid &a, const KernelGrid &b)
{
    for (auto f : kAll)
        if (!sameBits(a.*f, b.*f)) return false;
    return true;
}

// P and S energy of the velocity field, cp^2 |div v|^2 and cs^2 |curl v|^2 summed
// (a plane wave of velocity amplitude V has |div v| = kP V and |curl v| = kS V).
void energies(const KernelGrid &g, double &eP, double &eS)
{
    double curl, div;
    curlDiv(g, curl, div);
    eP = std::pow(kCp * div, 2);
    eS = std::pow(kCs * curl, 2);
}

// In a homogeneous solid a normal-stress pair (the explosive type) radiates P
// only, to rounding. The potential sources are second-order differences of a
// point on the kernel's fourth-order grid, so the kernel's rotation of the
// P-potential (divergence of the S-potential) is not exactly zero: a leak of the
// other wave type that stays near the source and far below the share of a source
// that radiates both. A single normal stress, a shear stress and a force radiate
// both, which shows the measure sees either.
TEST(SourceRadiation, WaveTypesOfTheStressAndPotentialSources)
{
    const int n = 120, c = 60, nsteps = 160;
    enum Kind { POnly, Potential, Both };
    struct Case {
        const char *what;
        int type, orient;
        Kind kind;
    } cases[] = {
        {"P (txx and tzz)", 1, 1, POnly},
        {"P-potential", 8, 1, Potential},
        {"P-potential vertical dipole", 8, 2, Potential},
        {"S-potential", 5, 1, Potential},
        {"S-potential vertical dipole", 5, 2, Potential},
        {"S-potential horizontal dipole", 5, 3, Potential},
        {"Tzz", 3, 1, Both},
        {"Txx", 4, 1, Both},
        {"Txz", 2, 1, Both},
        {"Fz", 7, 1, Both},
    };
    for (const Case &cs : cases) {
        const KernelGrid g = radiate(kElastic4, n, cs.type, cs.orient, c, c, nsteps);
        double eP, eS;
        energies(g, eP, eS);
        ASSERT_GT(cs.type == 5 ? eS : eP, 0.0) << cs.what;
        if (cs.kind == POnly) {
            std::printf("%-30s S/P energy %.1e\n", cs.what, eS / eP);
            EXPECT_LT(eS / eP, 1e-8) << cs.what;
        } else if (cs.kind == Potential) {
            const double leak = cs.type == 5 ? eP / eS : eS / eP;
            std::printf("%-30s %s energy %.1e\n", cs.what, cs.type == 5 ? "P/S" : "S/P", leak);
            EXPECT_LT(leak, 1e-3) << cs.what;
        } else {
            std::printf("%-30s S/P energy %.1e\n", cs.what, eS / eP);
            EXPECT_GT(eS / eP, 0.05) << cs.what;
            EXPECT_GT(eP / eS, 0.05) << cs.what;
        }
    }

    // Txx and Tzz, each radiating both, add up to the explosive source and so to P
    // only.
    KernelGrid sum = radiate(kElastic4, n, 3, 1, c, c, nsteps);
    const KernelGrid txx = radiate(kElastic4, n, 4, 1, c, c, nsteps);
    const KernelGrid p = radiate(kElastic4, n, 1, 1, c, c, nsteps);
    for (auto f : kAll)
        for (size_t i = 0; i < sum.vx.size(); i++) (sum.*f)[i] += (txx.*f)[i];
    double eP, eS, diff = 0;
    energies(sum, eP, eS);
    for (auto f : kAll)
        for (size_t i = 0; i < sum.vx.size(); i++) diff = std::max(diff, (double)std::fabs((sum.*f)[i] - (p.*f)[i]));
    std::printf("Txx + Tzz: S/P energy %.2e, difference from the P source %.2e of its peak\n", eS / eP,
                diff / peak(p));
    EXPECT_LT(eS / eP, 1e-8);
    EXPECT_LT(diff / peak(p), 1e-5);
}

// A shear-stress source radiates P as sin(2 theta) and S as cos(2 theta) about its
// point (both exactly, near field included, for a moment tensor Mxz): the
// divergence is odd under either mirror through the source and even under the
// swap of x and z; the rotation the other way round.
TEST(SourceRadiation, ShearStressRadiatesFourLobes)
{
    const int n = 120, c = 60, nsteps = 160;
    const KernelGrid g = radiate(kElastic4, n, 2, 1, c, c, nsteps);
    const ModelGrid &m = g.mod;
    const int X = m.ioTx + c, Z = m.ioTz + c;  // the injected shear-stress point
    // The divergence sits on the pressure points, half a cell off the source point,
    // the rotation on the shear-stress points with it; r keeps both mirrors inside
    // the grid.
    struct Sym {
        double err = 0, scale = 0;
        void add(double v, double mirrored, int parity)
        {
            err = std::max(err, std::fabs(v - parity * mirrored));
            scale = std::max(scale, std::fabs(v));
        }
    } div[3], rot[3];
    const int r = 45;
    for (int i = X - r; i < X + r; i++)
        for (int j = Z - r; j < Z + r; j++) {
            const double d = divAt(g, i, j);
            div[0].add(d, divAt(g, 2 * X - 1 - i, j), -1);
            div[1].add(d, divAt(g, i, 2 * Z - 1 - j), -1);
            div[2].add(d, divAt(g, X + (j - Z), Z + (i - X)), 1);
            const double w = curlAt(g, i, j);
            rot[0].add(w, curlAt(g, 2 * X - i, j), 1);
            rot[1].add(w, curlAt(g, i, 2 * Z - j), 1);
            rot[2].add(w, curlAt(g, X + (j - Z), Z + (i - X)), -1);
        }
    const char *names[] = {"x mirror", "z mirror", "x-z swap"};
    for (int k = 0; k < 3; k++) {
        ASSERT_GT(div[k].scale, 0.0);
        ASSERT_GT(rot[k].scale, 0.0);
        std::printf("Txz %s: divergence %.1e, rotation %.1e of their peaks\n", names[k],
                    div[k].err / div[k].scale, rot[k].err / rot[k].scale);
        EXPECT_LT(div[k].err / div[k].scale, 1e-5) << names[k];
        EXPECT_LT(rot[k].err / rot[k].scale, 1e-5) << names[k];
    }
    // The lobes themselves: a diagonal ray carries P of alternating sign and no S,
    // an axis S and no P. Sampled on the P front (r = 20.5 cells on the diagonal).
    double lobeP = 0, nodeP = 0;
    for (int j = -3; j <= 3; j++) {
        lobeP = std::max(lobeP, std::fabs(divAt(g, X + 14 + j, Z + 14 + j)));
        nodeP = std::max(nodeP, std::fabs(0.5 * (divAt(g, X + 19 + j, Z) + divAt(g, X + 19 + j, Z - 1))));
    }
    std::printf("Txz P on the axis / on the diagonal: %.1e\n", nodeP / lobeP);
    EXPECT_LT(nodeP / lobeP, 1e-5);
}

// Monopole combinations that a dipole of the same source parameters must equal,
// by superposition: offsets (dx, dz) from the source and weights.
using Combination = std::map<std::pair<int, int>, double>;

// The dipoles against the monopoles half a cell either side of their centre
// (a cell apart), run through the whole propagation: the acoustic dipoles carry a
// factor 1/dx that the elastic ones do not. The partners of a dipole are added in
// one order whatever the team: one thread and four give the same bits.
TEST(SourceRadiation, DipolesAreDifferencesOfMonopoles)
{
    const int n = 40, c = 20, nsteps = 60;
    const double rdx = 1.0 / 5.0;
    struct Case {
        Scheme k;
        int type, orient;
        Combination mono;
    } cases[] = {
        {kAcoustic4, 1, 2, {{{0, 0}, rdx}, {{0, 1}, -rdx}}},
        {kAcoustic4, 1, 3, {{{0, 0}, rdx}, {{-1, 0}, -rdx}}},
        {kAcoustic4, 1, 4, {{{0, -1}, rdx / 2}, {{0, 1}, -rdx / 2}}},
        {kAcoustic4, 1, 5, {{{0, 0}, rdx}, {{1, 0}, -rdx}}},
        {kElastic4, 1, 2, {{{0, 0}, 1}, {{0, 1}, -1}}},
        {kElastic4, 1, 3, {{{0, 0}, 1}, {{-1, 0}, -1}}},
        {kElastic4, 1, 4, {{{0, -1}, 0.5}, {{0, 1}, -0.5}}},
        {kElastic4, 1, 5, {{{0, 0}, 1}, {{1, 0}, -1}}},
        {kElastic4, 2, 2, {{{0, 0}, 1}, {{0, 1}, -1}}},
        {kElastic4, 2, 3, {{{0, 0}, 1}, {{-1, 0}, -1}}},
        {kElastic4, 2, 4, {{{0, 0}, -1}, {{0, 1}, 1}}},
        {kElastic4, 2, 5, {{{0, 0}, 1}, {{1, 0}, -1}}},
        {kElastic4, 5, 2, {{{0, 0}, 1}, {{0, 1}, -1}}},
        {kElastic4, 5, 3, {{{0, 0}, -1}, {{1, 0}, 1}}},
        {kElastic4, 8, 2, {{{0, 0}, 1}, {{0, 1}, -1}}},
        {kElastic4, 8, 3, {{{0, 0}, -1}, {{1, 0}, 1}}},
    };
    double worst = 0;
    for (const Case &cs : cases) {
        const KernelGrid dip = radiate(cs.k, n, cs.type, cs.orient, c, c, nsteps);
        EXPECT_TRUE(sameFields(dip, radiate(cs.k, n, cs.type, cs.orient, c, c, nsteps, 1)));
        EXPECT_TRUE(sameFields(dip, radiate(cs.k, n, cs.type, cs.orient, c, c, nsteps, 4)));
        std::vector<std::vector<double>> sum(kAll.size(), std::vector<double>(dip.vx.size(), 0.0));
        for (const auto &kv : cs.mono) {
            const KernelGrid mono = radiate(cs.k, n, cs.type, 1, c + kv.first.first, c + kv.first.second, nsteps);
            for (size_t f = 0; f < kAll.size(); f++)
                for (size_t i = 0; i < dip.vx.size(); i++) sum[f][i] += kv.second * (mono.*kAll[f])[i];
        }
        double err = 0;
        for (size_t f = 0; f < kAll.size(); f++)
            for (size_t i = 0; i < dip.vx.size(); i++) err = std::max(err, std::fabs((dip.*kAll[f])[i] - sum[f][i]));
        const double scale = peak(dip);
        ASSERT_GT(scale, 0.0) << schemeName(cs.k) << " type " << cs.type << " orientation " << cs.orient;
        EXPECT_LT(err / scale, 1e-5) << schemeName(cs.k) << " type " << cs.type << " orientation " << cs.orient;
        worst = std::max(worst, err / scale);
    }
    std::printf("dipoles against monopole differences: max relative difference %.1e\n", worst);
}

// Acoustic dipoles tend to the derivative of the 2-D Green's function,
// G ~ H0(k r): at a receiver r cells away on the dipole's axis the spectral
// ratio of the dipole's pressure to the monopole's is G'(r_c)/G(r) =
// -k H1(k r_c)/H0(k r), r_c the distance from the dipole's centre, with k of the
// scheme's own dispersion. The difference of a derivative from a difference
// quotient over one cell is (k dx)^2/24 (orientations 2, 3, 5) or /6 (4).
TEST(SourceRadiation, AcousticDipolesTendToTheDerivativeOfTheGreensFunction)
{
    const int n = 140, c = 70, r = 30, nsteps = 500;
    const float dx = 5, dt = 0.0005f;
    struct Case {
        int orient;
        int rx, rz;     // receiver offset from the source point
        double centre;  // receiver distance from the dipole's centre, cells
        double sign;    // +1 when the dipole points away from the receiver
    } cases[] = {
        {2, 0, r, r - 0.5, 1},   // p(z) - p(z+1), receiver below
        {4, 0, r, r, 1},         // p(z-1)/2 - p(z+1)/2, receiver below
        {3, r, 0, r + 0.5, -1},  // p(x) - p(x-1), receiver to the right
        {5, r, 0, r - 0.5, 1},   // p(x) - p(x+1), receiver to the right
    };
    auto record = [&](int orient, int rx, int rz) {
        KernelGrid g = homogeneousBox(n, kAcoustic4);
        Shot s;
        s.place(g, 1, orient, {c}, {c}, ricker(nsteps, dt, 20.0, 0.05));
        std::vector<double> tr;
        const size_t k = g.at(g.mod.ioPx + c + rx, g.mod.ioPz + c + rz);
        propagate(g, s, kAcoustic4, nsteps, 2, 0, [&](int) { tr.push_back(g.tzz[k]); });
        return windowed(tr);
    };
    const double freqs[] = {10, 15, 20, 25};
    std::vector<double> w;
    for (double f : freqs) w.push_back(2 * kPi * f);
    double worst = 0;
    for (const Case &cs : cases) {
        const auto D = dft(record(cs.orient, cs.rx, cs.rz), w, dt);
        const auto M = dft(record(1, cs.rx, cs.rz), w, dt);
        for (size_t i = 0; i < w.size(); i++) {
            const double k = w[i] / schemeVelocity(4, w[i], kCp, dt, dx);
            const std::complex<double> expect =
                -cs.sign * k * hankel2(1, k * cs.centre * dx) / hankel2(0, k * r * dx);
            const double err = std::abs(D[i] / M[i] - expect) / std::abs(expect);
            const double allowed = (cs.orient == 4 ? 1.0 / 6 : 1.0 / 24) * std::pow(k * dx, 2) + 4e-3;
            EXPECT_LT(err, allowed) << "orientation " << cs.orient << " at " << freqs[i] << " Hz";
            worst = std::max(worst, err);
        }
    }
    std::printf("dipole/monopole against -k H1/H0: max relative error %.1e\n", worst);
}

// Reciprocity of force and particle velocity in a heterogeneous solid: a force
// of component a at A recorded as the velocity component b at B equals a force b
// at B recorded as velocity a at A. The velocities are taken by getRecTimes at
// the receiver nodes, which hold the injection points of the forces.
TEST(SourceRadiation, ForceAndVelocityAreReciprocal)
{
    const int nx = 60, nz = 56, nsteps = 360;
    KernelGrid g(nz, nx, 4);
    g.mod.ischeme = 3;
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> ucp(1900, 2600), ur(1500, 2500);
    const float a = g.mod.dt / g.mod.dx;
    for (size_t i = 0; i < g.vx.size(); i++) {
        const float cp = ucp(gen), cs = cp * 0.55f, rho = ur(gen), mu = rho * cs * cs;
        g.buoyVx[i] = a / rho;
        g.buoyVz[i] = a / ur(gen);
        g.modP[i] = a * rho * cp * cp;
        g.modLambda[i] = a * (rho * cp * cp - 2 * mu);
        g.modMu[i] = a * mu * (0.8f + 0.4f * (float)(i % 7) / 6);
    }
    const int A[2] = {14, 17}, B[2] = {41, 38};
    auto trace = [&](int forceType, const int *src, bool vx, const int *rcv) {
        KernelGrid w = g;
        Shot s;
        s.place(w, forceType, 1, {src[0]}, {src[1]}, ricker(nsteps, w.mod.dt, 25.0, 0.04));
        ReceiverArray rec{};
        int gx = rcv[0], gz = rcv[1];
        float px = gx * w.mod.dx, pz = gz * w.mod.dz;
        rec.receiverCount = 1;
        rec.rec_ntsam = 1;
        rec.gridX = &gx; rec.gridZ = &gz; rec.posX = &px; rec.posZ = &pz;
        (vx ? rec.rec_type_vx : rec.rec_type_vz) = 1;
        std::vector<double> tr;
        propagate(w, s, kElastic4, nsteps, 3, 0, [&](int) {
            float v = 0;
            getRecTimes(w.mod, rec, w.bnd, 0, 0, w.vx.data(), w.vz.data(), w.tzz.data(), w.txx.data(), w.txz.data(),
                        w.modP.data(), w.buoyVx.data(), w.buoyVz.data(), vx ? &v : nullptr, vx ? nullptr : &v,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
            tr.push_back(v);
        });
        return tr;
    };
    struct Case {
        const char *what;
        int forceAB;  // force type at A, recorded at B ...
        bool vxAtB;
        int forceBA;  // ... against the force at B, recorded at A
        bool vxAtA;
    } cases[] = {
        {"Fz -> vz", 7, false, 7, false},
        {"Fx -> vx", 6, true, 6, true},
        {"Fx -> vz against Fz -> vx", 6, false, 7, true},
    };
    for (const Case &cs : cases) {
        const std::vector<double> ab = trace(cs.forceAB, A, cs.vxAtB, B), ba = trace(cs.forceBA, B, cs.vxAtA, A);
        double err = 0, scale = 0;
        for (int i = 0; i < nsteps; i++) {
            err = std::max(err, std::fabs(ab[i] - ba[i]));
            scale = std::max(scale, std::fabs(ab[i]));
        }
        ASSERT_GT(scale, 0.0) << cs.what;
        std::printf("reciprocity %-26s max difference %.1e of the peak\n", cs.what, err / scale);
        EXPECT_LT(err / scale, 1e-5) << cs.what;
    }
}

// One call of applySource on a team of `threads`, shot row izsrc; the acoustic
// schemes pass no txx and txz.
void injectOnce(KernelGrid &g, Shot &s, int izsrc, int threads)
{
    const bool acoustic = g.mod.ischeme <= 2;
#pragma omp parallel num_threads(threads)
    applySource(g.mod, g.src, g.wav, g.bnd, 0, 0, izsrc, g.vx.data(), g.vz.data(), g.tzz.data(),
                acoustic ? nullptr : g.txx.data(), acoustic ? nullptr : g.txz.data(), g.buoyVx.data(),
                g.buoyVz.data(), g.modP.data(), s.rows.data(), 0);
}

// A shear-stress dipole in the shot row under a free surface is injected as the
// monopole there (split over the two shear-stress points above the row), and the
// run is told so once, however many threads and calls reach it; below the
// surface row, or under an absorbing top, the dipole stays a dipole.
TEST(SourceRadiation, ShearStressDipoleAtAFreeSurfaceResetsToAMonopole)
{
    struct Case {
        const char *what;
        int top, orient, izsrc, z;
        bool reset;
    } cases[] = {
        {"free top, shot row 0, vertical", EDGE_FREE, 2, 0, 0, true},
        {"free top, shot row 0, horizontal", EDGE_FREE, 3, 0, 0, true},
        {"free top, shot row 0, orientation 4", EDGE_FREE, 4, 0, 0, true},
        {"free top, shot row 0, orientation 5", EDGE_FREE, 5, 0, 0, true},
        {"free top, shot row 0, source deeper", EDGE_FREE, 2, 0, 6, true},
        {"free top, shot row 1", EDGE_FREE, 2, 1, 6, false},
        {"taper top, shot row 0", EDGE_TAPER, 2, 0, 6, false},
    };
    testing::internal::CaptureStderr();
    for (const Case &cs : cases) {
        KernelGrid dip(20, 20, 4), mono(20, 20, 4);
        Shot sd, sm;
        for (KernelGrid *g : {&dip, &mono}) {
            g->mod.ischeme = 3;
            g->homogeneous(kCp, kCs, kRho);
            g->bnd.top = cs.top;
        }
        sd.place(dip, 2, cs.orient, {10}, {cs.z}, {1.0f, 1.0f});
        sm.place(mono, 2, 1, {10}, {cs.z}, {1.0f, 1.0f});
        injectOnce(dip, sd, cs.izsrc, 4);
        injectOnce(dip, sd, cs.izsrc, 4);
        injectOnce(mono, sm, cs.izsrc, 1);
        injectOnce(mono, sm, cs.izsrc, 1);
        ASSERT_GT(peak(mono), 0.0) << cs.what;
        EXPECT_EQ(sameFields(dip, mono), cs.reset) << cs.what;
        if (cs.z == 0) {  // in the surface row the monopole moves to the two points above it
            const int X = mono.mod.ioTx + 10, Z = mono.mod.ioTz;
            std::vector<float> expect(mono.txz.size(), 0.0f);
            expect[mono.at(X - 1, Z - 1)] = expect[mono.at(X, Z - 1)] = mono.txz[mono.at(X, Z - 1)];
            EXPECT_NE(expect[mono.at(X, Z - 1)], 0.0f) << cs.what;
            EXPECT_EQ(mono.txz, expect) << cs.what;
        }
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string note = "Only monopole Txz source allowed at surface. Reset to monopole";
    size_t count = 0;
    for (size_t at = err.find(note); at != std::string::npos; at = err.find(note, at + 1)) count++;
    EXPECT_EQ(count, 1u) << err;
}

// The acoustic schemes have no stresses and no shear: the stress and potential
// types inject nothing there, while pressure and forces do.
TEST(SourceRadiation, AcousticSchemesInjectOnlyPressureAndForces)
{
    for (int type = 1; type <= 8; type++) {
        KernelGrid g(20, 20, 4);
        g.mod.ischeme = 1;
        g.homogeneous(kCp, 0.0f, kRho);
        Shot s;
        s.place(g, type, 2, {10}, {10}, {1.0f, 1.0f});
        injectOnce(g, s, 0, 2);
        const bool injects = type == 1 || type == 6 || type == 7;
        EXPECT_EQ(peak(g) > 0, injects) << "type " << type;
    }
}

// A source on a free or rigid edge is saved before the edge condition and written
// back after it: injecting into an empty grid, saving, wiping every field and
// restoring must give back exactly the injected field, for every type and
// orientation and each odd edge; away from those edges nothing is saved.
TEST(SourcePointsOnEdges, RestoreGivesBackExactlyTheInjectedField)
{
    struct Kind {
        Scheme k;
        int type;
        std::vector<int> orients;
    } kinds[] = {
        {kAcoustic4, 1, {1, 2, 3, 4, 5}}, {kAcoustic4, 6, {1}}, {kAcoustic4, 7, {1}},
        {kElastic4, 1, {1, 2, 3, 4, 5}},  {kElastic4, 2, {1, 2, 3, 4, 5}}, {kElastic4, 3, {1}},
        {kElastic4, 4, {1}},              {kElastic4, 5, {1, 2, 3}},       {kElastic4, 6, {1}},
        {kElastic4, 7, {1}},              {kElastic4, 8, {1, 2, 3}},
    };
    const int n = 20;
    struct Place {
        const char *what;
        int top, right, bottom, left;
        int x, z;
        bool saved;
    } places[] = {
        {"free top row", EDGE_FREE, 0, 0, 0, 10, 0, true},
        {"free left column", 0, 0, 0, EDGE_FREE, 0, 9, true},
        {"rigid right edge, one past the last column", 0, EDGE_RIGID, 0, 0, n, 9, true},
        {"rigid bottom edge, one past the last row", 0, 0, EDGE_RIGID, 0, 9, n, true},
        {"third row under a free top", EDGE_FREE, 0, 0, 0, 10, 2, false},
        {"interior, every edge free", EDGE_FREE, EDGE_FREE, EDGE_FREE, EDGE_FREE, 10, 10, false},
    };
    for (const Kind &kd : kinds)
        for (int orient : kd.orients)
            for (const Place &pl : places) {
                KernelGrid g = homogeneousBox(n, kd.k);
                g.bnd.top = pl.top; g.bnd.right = pl.right; g.bnd.bottom = pl.bottom; g.bnd.left = pl.left;
                Shot s;
                s.place(g, kd.type, orient, {pl.x}, {pl.z}, {1.0f, 1.0f});
                injectOnce(g, s, 0, 3);
                const KernelGrid injected = g;
                ASSERT_GT(peak(injected), 0.0);
                const bool acoustic = g.mod.ischeme <= 2;
                float *txx = acoustic ? nullptr : g.txx.data(), *txz = acoustic ? nullptr : g.txz.data();
                allocStoreSourceOnSurface(g.src);
#pragma omp parallel num_threads(3)
                storeSourceOnSurface(g.mod, g.src, g.bnd, 0, 0, g.vx.data(), g.vz.data(), g.tzz.data(), txx, txz, 0);
                g.clearFields();
#pragma omp parallel num_threads(3)
                reStoreSourceOnSurface(g.mod, g.src, g.bnd, 0, 0, g.vx.data(), g.vz.data(), g.tzz.data(), txx, txz, 0);
                freeStoreSourceOnSurface();
                if (pl.saved)
                    EXPECT_TRUE(sameFields(g, injected))
                        << schemeName(kd.k) << " type " << kd.type << " orientation " << orient << ", " << pl.what;
                else
                    EXPECT_EQ(peak(g), 0.0)
                        << schemeName(kd.k) << " type " << kd.type << " orientation " << orient << ", " << pl.what;
            }
}

}  // namespace
