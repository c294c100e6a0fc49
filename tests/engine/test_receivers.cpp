// Receiver sampling: the node and exact modes agree on a node, receivers at the
// border of the grid stay in bounds, and no receivers touch nothing; every mode
// against analytic fields (bilinear ones the stencils reproduce exactly, and plane
// waves in space and time for the interpolation, the re-timing and the up/down
// samples).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "engine_grid.h"
#include "output.h"

namespace {

struct Receivers {
    ReceiverArray rec{};
    std::vector<int> gx, gz;
    std::vector<float> px, pz;
    std::vector<float> bufVx, bufVz, bufP, bufTxx, bufTzz, bufTxz, bufPp, bufSs, bufUdP, bufUdVz;
    Receivers(const EngineGrid &g, std::vector<int> xs, std::vector<int> zs, int ntsam)
    {
        gx = xs; gz = zs;
        for (size_t i = 0; i < xs.size(); i++) { px.push_back(xs[i] * g.mod.dx); pz.push_back(zs[i] * g.mod.dz); }
        rec.receiverCount = (int)xs.size();
        rec.rec_ntsam = ntsam;
        rec.gridX = gx.data(); rec.gridZ = gz.data();
        rec.posX = px.data(); rec.posZ = pz.data();
        rec.rec_type_vx = rec.rec_type_vz = rec.rec_type_p = 1;
        rec.timeDecimation = 1;
        rec.rho = 1000.0f;
        bufVx.assign(xs.size() * ntsam, -99.0f);
        for (auto *b : {&bufVz, &bufP, &bufTxx, &bufTzz, &bufTxz, &bufPp, &bufSs}) *b = bufVx;
        bufUdP.assign((size_t)g.mod.paddedNx * ntsam, -99.0f);
        bufUdVz = bufUdP;
    }
    // Every buffer is passed; the flags of rec choose what is recorded. The
    // acoustic grid has no txx and txz: an elastic test passes its own.
    void sample(EngineGrid &g, int isam, float *txx = nullptr, float *txz = nullptr)
    {
        getRecTimes(g.mod, rec, g.bnd, 0, isam, g.vx.data(), g.vz.data(), g.p.data(), txx, txz,
                    g.modP.data(), g.buoyVx.data(), g.buoyVz.data(), bufVx.data(), bufVz.data(), bufTxx.data(),
                    bufTzz.data(), bufTxz.data(), bufP.data(), bufPp.data(), bufSs.data(), bufUdP.data(),
                    bufUdVz.data(), 0);
    }
};

void randomFields(EngineGrid &g)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (size_t k = 0; k < g.size(); k++) { g.p[k] = u(gen); g.vx[k] = u(gen); g.vz[k] = u(gen); }
}

// A receiver exactly on a node: the bilinear mode reduces to the node values
// p(X, Z), vx(X+1, Z), vz(X, Z+1).
TEST(GetRecTimes, ExactModeOnANodeEqualsNodeMode)
{
    EngineGrid g(30, 30, 4, EDGE_FREE, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 6);
    g.homogeneous(2000.0f, 1000.0f);
    randomFields(g);
    Receivers node(g, {3, 17, 29}, {0, 11, 29}, 4), exact(g, {3, 17, 29}, {0, 11, 29}, 4);
    exact.rec.rec_int_p = 3;
    node.sample(g, 2);
    exact.sample(g, 2);
    for (int i = 0; i < 3; i++) {
        const size_t k = (size_t)i * 4 + 2;
        const int X = g.offX() + node.gx[i], Z = g.offZ() + node.gz[i];
        EXPECT_EQ(node.bufP[k], g.p[g.at(X, Z)]);
        EXPECT_EQ(node.bufVx[k], g.vx[g.at(X + 1, Z)]);
        EXPECT_EQ(node.bufVz[k], g.vz[g.at(X, Z + 1)]);
        EXPECT_EQ(exact.bufP[k], node.bufP[k]) << i;
        EXPECT_EQ(exact.bufVx[k], node.bufVx[k]) << i;
        EXPECT_EQ(exact.bufVz[k], node.bufVz[k]) << i;
        EXPECT_EQ(node.bufP[(size_t)i * 4 + 1], -99.0f);  // other samples untouched
    }
}

// Halfway between two nodes the exact mode is the mean of both.
TEST(GetRecTimes, ExactModeInterpolatesBetweenNodes)
{
    EngineGrid g(20, 20, 4, EDGE_FREE, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 4);
    randomFields(g);
    Receivers r(g, {7}, {9}, 1);
    r.rec.rec_int_p = 3;
    r.px[0] = 7.5f * g.mod.dx;
    r.sample(g, 0);
    const int X = g.offX() + 7, Z = g.offZ() + 9;
    EXPECT_NEAR(r.bufP[0], 0.5 * (g.p[g.at(X, Z)] + g.p[g.at(X + 1, Z)]), 1e-6);
}

// The re-timing stencils reach two points around the receiver; at the border of
// a second-order grid that is outside the arrays, and must read nothing there. A point
// outside the grid counts as zero: a receiver at the border records what it records
// in the same fields surrounded by three more cells of zeros, where every stencil
// point exists.
TEST(GetRecTimes, ReceiversAtTheGridBorderStayInBounds)
{
    EngineGrid g(10, 10, 2, EDGE_FREE, EDGE_FREE, EDGE_FREE, EDGE_FREE, 0);
    g.homogeneous(2000.0f, 1000.0f);
    randomFields(g);
    const int pad = 3;
    EngineGrid w(10, 10, 2, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, pad);
    ASSERT_EQ(w.offX() - g.offX(), pad);
    ASSERT_EQ(w.offZ() - g.offZ(), pad);
    for (auto *a : {&w.p, &w.vx, &w.vz, &w.modP, &w.buoyVx, &w.buoyVz}) std::fill(a->begin(), a->end(), 0.0f);
    for (int x = 0; x < g.mod.paddedNx; x++)
        for (int z = 0; z < g.mod.paddedNz; z++) {
            const size_t from = g.at(x, z), to = w.at(x + pad, z + pad);
            w.p[to] = g.p[from];
            w.vx[to] = g.vx[from];
            w.vz[to] = g.vz[from];
            w.modP[to] = g.modP[from];
            w.buoyVx[to] = g.buoyVx[from];
            w.buoyVz[to] = g.buoyVz[from];
        }
    for (int mode : {0, 1, 2, 3}) {
        Receivers r(g, {0, 9, 0}, {0, 9, 9}, 1), wide(w, {0, 9, 0}, {0, 9, 9}, 1);
        for (Receivers *q : {&r, &wide}) {
            q->rec.rec_int_p = mode;
            q->rec.rec_int_vx = q->rec.rec_int_vz = mode == 3 ? 0 : mode;
        }
        r.sample(g, 0);
        wide.sample(w, 0);
        for (int i = 0; i < 3; i++) {
            EXPECT_NE(r.bufP[i], -99.0f) << "mode " << mode << " receiver " << i;
            EXPECT_EQ(r.bufP[i], wide.bufP[i]) << "mode " << mode << " receiver " << i;
            EXPECT_EQ(r.bufVx[i], wide.bufVx[i]) << "mode " << mode << " receiver " << i;
            EXPECT_EQ(r.bufVz[i], wide.bufVz[i]) << "mode " << mode << " receiver " << i;
        }
    }
}

// No receivers: nothing is read or written, absent buffers included.
TEST(GetRecTimes, NoReceiversTouchNothing)
{
    EngineGrid g(10, 10, 4, EDGE_FREE, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 2);
    ReceiverArray rec{};
    rec.rec_type_p = rec.rec_type_ud = 1;
    rec.rec_ntsam = 5;
    EXPECT_EQ(getRecTimes(g.mod, rec, g.bnd, 0, 0, g.vx.data(), g.vz.data(), g.p.data(), nullptr, nullptr,
                          g.modP.data(), g.buoyVx.data(), g.buoyVz.data(), nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
              0);
    EXPECT_EQ(writeRec(rec, g.mod, g.bnd, g.wav, 0, 0, 5, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, 0),
              0);
}

// Analytic fields, in metres from the model origin.
using Analytic = std::function<double(double x, double z)>;

// f at every padded point from a(x, z) at the point's true position: its node
// shifted by (sx, sz) cells (vx -1/2, 0; vz 0, -1/2; txz -1/2, -1/2).
void fillField(const EngineGrid &g, std::vector<float> &f, double sx, double sz, const Analytic &a)
{
    for (int ix = 0; ix < g.mod.paddedNx; ix++)
        for (int iz = 0; iz < g.mod.paddedNz; iz++)
            f[g.at(ix, iz)] = (float)a((ix - g.offX() + sx) * g.mod.dx, (iz - g.offZ() + sz) * g.mod.dz);
}

// a + b x + c z + d x z: reproduced exactly by every mean, one-cell difference and
// bilinear interpolation the receivers use, at the centre of their stencil.
struct Bilinear {
    double a, b, c, d;
    double operator()(double x, double z) const { return a + b * x + c * z + d * x * z; }
    double ddx(double, double z) const { return b + d * z; }
    double ddz(double x, double) const { return c + d * x; }
};

enum Buffer { kP, kTxx, kTzz, kTxz, kVx, kVz, kPp, kSs };

const std::vector<float> &buffer(const Receivers &r, Buffer b)
{
    const std::vector<float> *all[] = {&r.bufP, &r.bufTxx, &r.bufTzz, &r.bufTxz, &r.bufVx, &r.bufVz, &r.bufPp, &r.bufSs};
    return *all[b];
}

// Bilinear fields of distinct coefficients on an elastic grid with absorbing
// strips on the left and top (the nodes move by ntaper).
struct BilinearFields {
    const Bilinear P{3, 0.02, -0.03, 1e-4}, XX{-2, 0.01, 0.04, -2e-4}, XZ{1, -0.05, 0.02, 3e-4},
        VX{0.5, 0.03, -0.01, 2e-4}, VZ{-1, -0.02, 0.05, -1e-4};
    const Analytic div = [this](double x, double z) { return VX.ddx(x, z) + VZ.ddz(x, z); };
    const Analytic rot = [this](double x, double z) { return VX.ddz(x, z) - VZ.ddx(x, z); };
    EngineGrid g{20, 20, 4, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 3};
    std::vector<float> txx, txz;
    BilinearFields() : txx(g.size()), txz(g.size())
    {
        g.mod.ischeme = 3;
        g.homogeneous(2000.0f, 1000.0f);
        fillField(g, g.p, 0, 0, P);  // tzz, the pressure of the elastic records
        fillField(g, txx, 0, 0, XX);
        fillField(g, g.vx, -0.5, 0, VX);
        fillField(g, g.vz, 0, -0.5, VZ);
        fillField(g, txz, -0.5, -0.5, XZ);
    }
    void recordEverything(Receivers &r)
    {
        r.rec.rec_type_txx = r.rec.rec_type_tzz = r.rec.rec_type_txz = r.rec.rec_type_pp = r.rec.rec_type_ss = 1;
        r.sample(g, 1, txx.data(), txz.data());
    }
};

// Every node mode on bilinear fields: each records the analytic field, or its
// divergence or rotation, at the centre of its stencil, a point at or half a cell
// from the node. Elastic scheme, so nothing is re-timed.
TEST(GetRecTimes, NodeModesRecordTheFieldAtTheirStencilCentre)
{
    BilinearFields f;
    struct Case {
        const char *what;
        int ip, ivx, ivz;
        Buffer buf;
        Analytic field;
        double ox, oz;  // the stencil centre, cells from the node
    } cases[] = {
        {"p, node", 0, 0, 0, kP, f.P, 0, 0},
        {"p, mean with the point above", 1, 0, 0, kP, f.P, 0, -0.5},
        {"p, mean with the point left", 2, 0, 0, kP, f.P, -0.5, 0},
        {"p, mode 4 as the node", 4, 0, 0, kP, f.P, 0, 0},
        {"txx", 1, 1, 1, kTxx, f.XX, 0, 0},
        {"tzz", 2, 2, 2, kTzz, f.P, 0, 0},
        {"txz, point below right", 0, 0, 0, kTxz, f.XZ, 0.5, 0.5},
        {"txz, four-point mean (vx mode 2)", 0, 2, 0, kTxz, f.XZ, 0, 0},
        {"txz, four-point mean (vz mode 2)", 0, 0, 2, kTxz, f.XZ, 0, 0},
        {"vx, point right", 0, 0, 0, kVx, f.VX, 0.5, 0},
        {"vx, four-point mean", 0, 1, 0, kVx, f.VX, 0, -0.5},
        {"vx, two-point mean", 0, 2, 0, kVx, f.VX, 0, 0},
        {"vz, point below", 0, 0, 0, kVz, f.VZ, 0, 0.5},
        {"vz, four-point mean", 0, 0, 1, kVz, f.VZ, -0.5, 0},
        {"vz, two-point mean", 0, 0, 2, kVz, f.VZ, 0, 0},
        {"vz, mode 3 without exact pressure", 0, 0, 3, kVz, f.VZ, 0, 0.5},
        {"divergence", 1, 1, 1, kPp, f.div, 0, 0},
        {"rotation", 2, 2, 2, kSs, f.rot, 0.5, 0.5},
    };
    double worst = 0;
    for (const Case &cs : cases) {
        Receivers r(f.g, {0, 9, 19}, {1, 7, 19}, 2);
        r.rec.rec_int_p = cs.ip;
        r.rec.rec_int_vx = cs.ivx;
        r.rec.rec_int_vz = cs.ivz;
        f.recordEverything(r);
        for (int i = 0; i < 3; i++) {
            const double expect = cs.field((r.gx[i] + cs.ox) * f.g.mod.dx, (r.gz[i] + cs.oz) * f.g.mod.dz);
            EXPECT_NEAR(buffer(r, cs.buf)[i * 2 + 1], expect, 2e-5 * (1 + std::fabs(expect)))
                << cs.what << ", receiver " << i;
            worst = std::max(worst, std::fabs(buffer(r, cs.buf)[i * 2 + 1] - expect) / (1 + std::fabs(expect)));
        }
    }
    std::printf("node modes on bilinear fields: max error %.1e\n", worst);
}

// Exact mode: bilinear interpolation at the receiver's position in metres. On
// bilinear fields it is exact: pressure, normal stresses and divergence at the
// receiver, and the fields the node mode takes half a cell away (vx right, vz
// below, txz and the rotation below right) as far off the receiver. On a plane
// wave it stays within the interpolation bound (k dx)^2/8 of the analytic value.
TEST(GetRecTimes, ExactModeAgreesWithTheAnalyticFieldAtTheReceiver)
{
    BilinearFields f;
    const float dx = f.g.mod.dx;
    Receivers r(f.g, {0, 0, 0, 0}, {0, 0, 0, 0}, 2);
    const double pos[4][2] = {{7.3, 4.8}, {0.25, 0.6}, {15.9, 18.1}, {11.0, 3.5}};
    for (int i = 0; i < 4; i++) {
        r.px[i] = (float)(pos[i][0] * dx);
        r.pz[i] = (float)(pos[i][1] * dx);
    }
    r.rec.rec_int_p = 3;
    f.recordEverything(r);
    struct Case {
        Buffer buf;
        Analytic field;
        double ox, oz;
    } cases[] = {
        {kP, f.P, 0, 0}, {kTxx, f.XX, 0, 0}, {kTzz, f.P, 0, 0}, {kPp, f.div, 0, 0},
        {kVx, f.VX, 0.5, 0}, {kVz, f.VZ, 0, 0.5}, {kTxz, f.XZ, 0.5, 0.5}, {kSs, f.rot, 0.5, 0.5},
    };
    double exact = 0;
    for (const Case &cs : cases)
        for (int i = 0; i < 4; i++) {
            const double expect = cs.field(r.px[i] + cs.ox * dx, r.pz[i] + cs.oz * dx);
            EXPECT_NEAR(buffer(r, cs.buf)[i * 2 + 1], expect, 2e-5 * (1 + std::fabs(expect)))
                << "buffer " << cs.buf << ", receiver " << i;
            exact = std::max(exact, std::fabs(buffer(r, cs.buf)[i * 2 + 1] - expect) / (1 + std::fabs(expect)));
        }
    std::printf("exact mode on bilinear fields: max error %.1e\n", exact);

    // plane wave of 16 cells wavelength at 35 degrees, receivers scattered over the model
    const double k = 2 * M_PI / (16 * dx), kx = k * std::cos(0.61), kz = k * std::sin(0.61);
    const Analytic wave = [&](double x, double z) { return std::cos(kx * x + kz * z + 0.4); };
    fillField(f.g, f.g.p, 0, 0, wave);
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> u(0.0f, 18.0f * dx);
    const int n = 60;
    Receivers w(f.g, std::vector<int>(n, 0), std::vector<int>(n, 0), 1);
    for (int i = 0; i < n; i++) { w.px[i] = u(gen); w.pz[i] = u(gen); }
    w.rec.rec_int_p = 3;
    w.sample(f.g, 0);
    double worst = 0;
    for (int i = 0; i < n; i++) worst = std::max(worst, std::fabs(w.bufP[i] - wave(w.px[i], w.pz[i])));
    const double bound = std::pow(k * dx, 2) / 8;
    std::printf("exact mode on a plane wave: max error %.2e, bound %.2e\n", worst, bound);
    EXPECT_LT(worst, bound);
    EXPECT_GT(worst, bound / 20);  // the receivers do sit between the nodes
}

// A homogeneous acoustic plane wave p = cos(w t - k.x), v = p k/(w rho), sampled as
// the kernels leave it: pressure at t on the nodes, velocities half a step
// earlier on their own points.
struct PlaneWave {
    double kx, kz, w, rho;
    double p(double x, double z, double t) const { return std::cos(w * t - kx * x - kz * z); }
    double vx(double x, double z, double t) const { return kx / (w * rho) * p(x, z, t); }
    double vz(double x, double z, double t) const { return kz / (w * rho) * p(x, z, t); }
    void fill(EngineGrid &g, double t) const
    {
        const double tv = t - 0.5 * g.mod.dt;
        fillField(g, g.p, 0, 0, [&](double x, double z) { return p(x, z, t); });
        fillField(g, g.vx, -0.5, 0, [&](double x, double z) { return vx(x, z, tv); });
        fillField(g, g.vz, 0, -0.5, [&](double x, double z) { return vz(x, z, tv); });
    }
};

PlaneWave planeWave(const EngineGrid &g, double cellsPerWavelength, double angle, double c, double rho)
{
    const double k = 2 * M_PI / (cellsPerWavelength * g.mod.dx);
    return PlaneWave{k * std::cos(angle), k * std::sin(angle), k * c, rho};
}

// The acoustic means re-time their values half a step with the wave equation, so
// that pressure and velocities refer to one time: against the analytic plane wave
// at that time, the error left is second order in w dt; the same means without
// the re-timing (the elastic scheme's rule) are off by about w dt / 2.
TEST(GetRecTimes, AcousticMeansAreRetimedToOneTime)
{
    const float c = 2000, rho = 1000;
    EngineGrid g(30, 30, 4, EDGE_FREE, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 4);
    g.homogeneous(c, rho);
    const PlaneWave pw = planeWave(g, 24, 0.5, c, rho);
    const double t = 0.0137, dt = g.mod.dt, tv = t - dt / 2;
    pw.fill(g, t);
    using Probe = std::function<double(double, double)>;
    struct Case {
        const char *what;
        int ip, ivx, ivz;
        Buffer buf;
        Probe field;      // the analytic field at the time it is re-timed to
        double amp;       // its amplitude
        std::vector<std::pair<double, double>> points;  // whose mean is recorded, cells from the node
    } cases[] = {
        {"p, mean with the point above", 1, 0, 0, kP, [&](double x, double z) { return pw.p(x, z, tv); }, 1.0,
         {{0, -1}, {0, 0}}},
        {"p, mean with the point left", 2, 0, 0, kP, [&](double x, double z) { return pw.p(x, z, tv); }, 1.0,
         {{-1, 0}, {0, 0}}},
        {"vx, two-point mean", 0, 2, 0, kVx, [&](double x, double z) { return pw.vx(x, z, t); }, pw.kx / (pw.w * rho),
         {{-0.5, 0}, {0.5, 0}}},
        {"vz, two-point mean", 0, 0, 2, kVz, [&](double x, double z) { return pw.vz(x, z, t); }, pw.kz / (pw.w * rho),
         {{0, -0.5}, {0, 0.5}}},
    };
    const std::vector<int> xs = {2, 11, 17, 25}, zs = {3, 9, 20, 27};
    for (const Case &cs : cases) {
        double err[2] = {0, 0};
        for (int scheme : {1, 3}) {
            g.mod.ischeme = scheme;
            Receivers r(g, xs, zs, 1);
            r.rec.rec_int_p = cs.ip;
            r.rec.rec_int_vx = cs.ivx;
            r.rec.rec_int_vz = cs.ivz;
            r.sample(g, 0);
            for (size_t i = 0; i < xs.size(); i++) {
                double expect = 0;
                for (const auto &q : cs.points) expect += cs.field((xs[i] + q.first) * g.mod.dx, (zs[i] + q.second) * g.mod.dz);
                expect /= cs.points.size();
                double &e = err[scheme == 1 ? 0 : 1];
                e = std::max(e, std::fabs(buffer(r, cs.buf)[i] - expect) / cs.amp);
            }
        }
        std::printf("%-30s error re-timed %.1e, not re-timed %.1e\n", cs.what, err[0], err[1]);
        EXPECT_LT(err[0], 2e-3) << cs.what;
        EXPECT_GT(err[1], 1e-2) << cs.what;
    }
}

// Up/down samples: the pressure of every padded column in the first receiver's
// row, and a vertical velocity at the same depth and time: the mean of vz above
// and below the node, now and one step later as the wave equation predicts it.
// On the plane wave that is the mean of the analytic vz at the four points
// (z -+ dz/2, t -+ dt/2); outside the vz columns nothing is predicted, and the
// sample is half the mean of the two recorded values.
TEST(GetRecTimes, UpDownSamplesTakePressureAndVelocityAtOneDepthAndTime)
{
    const float c = 2000, rho = 1000;
    EngineGrid g(30, 30, 4, EDGE_FREE, EDGE_TAPER, EDGE_TAPER, EDGE_TAPER, 4);
    g.homogeneous(c, rho);
    const PlaneWave pw = planeWave(g, 24, 1.1, c, rho);
    const double t = 0.0213, dt = g.mod.dt, dz = g.mod.dz, amp = pw.kz / (pw.w * rho);
    pw.fill(g, t);
    Receivers r(g, {12, 3}, {8, 20}, 3);
    r.rec.rec_type_ud = 1;
    r.rec.rho = rho;
    r.sample(g, 2);
    const int z0 = g.offZ() + 8;
    double worst = 0, worstNode = 0;
    for (int x = 0; x < g.mod.paddedNx; x++) {
        const size_t k = (size_t)x * 3 + 2;
        EXPECT_EQ(r.bufUdP[k], g.p[g.at(x, z0)]) << "column " << x;
        const double xm = (x - g.offX()) * g.mod.dx, zm = 8 * dz;
        if (x >= g.mod.ioZx && x < g.mod.ieZx) {
            double expect = 0;
            for (double sz : {-0.5, 0.5})
                for (double st : {-0.5, 0.5}) expect += 0.25 * pw.vz(xm, zm + sz * dz, t + st * dt);
            worst = std::max(worst, std::fabs(r.bufUdVz[k] - expect) / amp);
            worstNode = std::max(worstNode, std::fabs(r.bufUdVz[k] - pw.vz(xm, zm, t)) / amp);
        } else {
            EXPECT_FLOAT_EQ(r.bufUdVz[k], 0.25f * (g.vz[g.at(x, z0)] + g.vz[g.at(x, z0 + 1)])) << "column " << x;
        }
    }
    std::printf("up/down vz: error %.1e against the four-point mean, %.1e against vz at the node\n", worst, worstNode);
    EXPECT_LT(worst, 1e-3);
    EXPECT_LT(worstNode, std::pow(pw.kz * dz, 2) / 8 + 1e-3);
}

}  // namespace
