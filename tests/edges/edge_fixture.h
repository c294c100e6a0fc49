// Test fixture of the edge routines: a model built by hand from the grid rules of
// the set-up (padded sizes, loop bounds, taper profiles), coefficient arrays filled
// like the medium reader does, guarded field arrays, and small reference kernels
// (acoustic orders 2/4/6, elastic order 4) that call boundariesP/boundariesV at
// the points of the step where the engine calls them. One parallel region per
// step, as in the driver.
#ifndef TREMORA_TESTS_EDGE_FIXTURE_H
#define TREMORA_TESTS_EDGE_FIXTURE_H

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "boundaries.h"
#include "modelling.h"

namespace edgetest {

// Builds a padded model grid, fills its coefficient arrays and advances a wavefield over it, so
// that the edge routines run inside a complete time step. The calls depend on one another:
// makeModel fixes sizes and loop bounds, Fields::init allocates and zeroes the arrays, fillMedium
// writes the coefficients, and fillSurface derives surface rows from the moduli. runShot then
// opens a thread team per step and picks the acoustic or elastic kernel from ischeme. In both
// kernels boundariesP runs between the velocity and the stress update, and boundariesV after the
// stress update.
enum { FREE = EDGE_FREE, PML = EDGE_PML, RIGID = EDGE_RIGID, TAPER = EDGE_TAPER };

// Holds one edge code per side; brace initialisers must follow the order top, bottom, left, right.
struct Edges {
    int top, bottom, left, right;
};

// Sides of these two kinds get ntaper extra rows or columns in makeModel; free and rigid sides get
// none.
inline bool absorbing(int t) { return t == PML || t == TAPER; }

// Grid array with guard zones of three columns on each side, filled with a NaN
// pattern: a stray write changes the pattern, a stray read turns results into NaN.
struct Array {
    // Laid out as guard, n values, guard. p() and operator[] count from the first value after the
    // lower guard, while buf itself counts from the guard's start.
    std::vector<float> buf;
    size_t n = 0, guard = 0;
    void init(size_t count, size_t g)
    {
#if defined(__SANITIZE_ADDRESS__)
        g = 0;  // exact-size blocks, so the sanitizer itself sees every stray access
#endif
        n = count;
        guard = g;
        buf.assign(n + 2 * g, 0.0f);
        const uint32_t bits = 0x7fc0dead;
        float nan;
        std::memcpy(&nan, &bits, 4);
        // One pass fills both guards: element i of the lower one and element i of the upper one,
        // which begins at g + n.
        for (size_t i = 0; i < g; i++) buf[i] = buf[g + n + i] = nan;
    }
    float *p() { return buf.data() + guard; }
    const float *p() const { return buf.data() + guard; }
    float &operator[](size_t i) { return buf[guard + i]; }
    bool guardsIntact() const
    {
        // Bits are compared because a NaN is unequal even to itself. With a guard of zero the loop
        // does not run and the result is true.
        for (size_t i = 0; i < guard; i++) {
            uint32_t a, b;
            std::memcpy(&a, &buf[i], 4);
            std::memcpy(&b, &buf[guard + n + i], 4);
            if (a != 0x7fc0dead || b != 0x7fc0dead) return false;
        }
        return true;
    }
    // Clears the n values between the guards, so the guard pattern survives for a later
    // guardsIntact().
    void zero() { std::fill(buf.begin() + guard, buf.begin() + guard + n, 0.0f); }
};

// bnd points into the vectors held here. Moving a Model keeps those pointers valid, because the
// vectors hand over their storage; a copy's bnd would still point into the original, which must
// then outlive it.
struct Model {
    ModelGrid mod{};
    BoundaryConditions bnd{};
    std::vector<float> taperP, taperH, taperC;
    std::vector<int> surface;
    int L = 0, R = 0, T = 0, B = 0, h = 2;
    // Depth runs fastest: a step of one row is 1 element and a step of one column is paddedNz
    // elements.
    int idx(int ix, int iz) const { return ix * mod.paddedNz + iz; }
    // Padded column and row of model point (i, j) of the pressure grid.
    int px(int i) const { return mod.ioPx + L + i; }
    int pz(int j) const { return mod.ioPz + T + j; }
};

inline Model makeModel(int nx, int nz, int iorder, int ischeme, Edges e, int ntaper, float dx,
                       float dt, int nt, float cp_min, float tapfact = 0.3f)
{
    Model M;
    ModelGrid &m = M.mod;
    BoundaryConditions &b = M.bnd;
    m.iorder = iorder;
    m.ischeme = ischeme;
    m.nx = nx;
    m.nz = nz;
    m.dx = m.dz = dx;
    m.dt = dt;
    m.nt = nt;
    m.cp_min = cp_min;
    b.top = e.top;
    b.bottom = e.bottom;
    b.left = e.left;
    b.right = e.right;
    b.ntaper = b.npml = ntaper;
    b.R = 1e-5f;
    b.m = 2.0f;
    // Half the stencil length, which is also the halo the difference stencils need beyond the loop
    // bounds.
    const int h = iorder / 2;
    M.h = h;
    M.L = absorbing(e.left) ? ntaper : 0;
    M.R = absorbing(e.right) ? ntaper : 0;
    M.T = absorbing(e.top) ? ntaper : 0;
    M.B = absorbing(e.bottom) ? ntaper : 0;
    const int L = M.L, R = M.R, T = M.T, B = M.B;
    // With nz = 101, order 4 and 20-point zones at top and bottom this gives 101 + 4 + 40 = 145
    // rows.
    m.paddedNz = nz + iorder + T + B;
    m.paddedNx = nx + iorder + L + R;
    // The velocity windows cover the model area alone, their starts already including L or T. For
    // nx = 101, order 4 and L = R = 20, vx columns run from 22 up to but not including 123, which
    // is 101 columns.
    m.ioXx = h + L, m.ieXx = nx + h + L, m.ioXz = h - 1 + T, m.ieXz = nz - 1 + h + T;
    m.ioZx = h - 1 + L, m.ieZx = nx - 1 + h + L, m.ioZz = h + T, m.ieZz = nz + h + T;
    // The pressure window includes the absorbing zones, so its start leaves out L and T, and model
    // point 0 lies at ioPx + L. In the same example it runs from 1 to 142, or 141 columns, and a
    // read two columns past the last one still lands inside the 145.
    m.ioPx = h - 1, m.iePx = nx - 1 + h + L + R, m.ioPz = h - 1, m.iePz = nz - 1 + h + T + B;
    m.ioTx = h, m.ieTx = nx + h + L + R, m.ioTz = h, m.ieTz = nz + h + T + B;
    // Without this test a zero width would divide by zero in the next line.
    if (ntaper > 0) {
        const float a = tapfact / ntaper;
        M.taperP.resize(ntaper);
        M.taperH.resize(ntaper);
        M.taperC.resize(size_t(ntaper) * ntaper);
        for (int i = 0; i < ntaper; i++) {
            // The factor is 1 at index 0 and falls with i: for tapfact 0.3 and ntaper 40 the last
            // one is exp(-0.2925^2), about 0.918. taperH samples the same curve half a cell
            // further on, for the staggered points.
            M.taperP[i] = std::exp(-(i * a) * (i * a));
            const float f = float((i + 0.5) * a);
            M.taperH[i] = std::exp(-f * f);
        }
        for (int j = 0; j < ntaper; j++)
            for (int k = 0; k < ntaper; k++) {
                // Corner factors depend on the radial distance from index (0, 0), so the table is
                // symmetric in j and k, and its first row follows taperP.
                const float f = float(std::sqrt(double(k * k + j * j)) * a);
                M.taperC[size_t(j) * ntaper + k] = std::exp(-f * f);
            }
        b.taperProfile = M.taperP.data();
        b.taperProfileHalf = M.taperH.data();
        b.taperCorner = M.taperC.data();
    }
    // Starts as a flat surface at the first model row, pz(0). fillSurface later replaces the
    // entries of the grid columns.
    M.surface.assign(size_t(m.paddedNz + m.paddedNx), m.ioPz + T);
    b.surface = M.surface.data();
    return M;
}

struct Fields {
    Array vx, vz, p, txx, txz, bx, bz, mp, ml, mu;
    bool elastic = false;
    void init(const Model &M)
    {
        // The guard spans three columns plus 16 elements, so a stencil running a few columns off
        // either end still lands in it.
        const size_t n = size_t(M.mod.paddedNz) * M.mod.paddedNx, g = 3 * size_t(M.mod.paddedNz) + 16;
        elastic = M.mod.ischeme > 2;
        // Zeroes coefficients as well as waves, so fillMedium must come after this. It relies on
        // the zeros too, since it writes nothing outside the model area and its zones.
        for (Array *a : {&vx, &vz, &p, &bx, &bz, &mp}) a->init(n, g);
        if (elastic)
            for (Array *a : {&txx, &txz, &ml, &mu}) a->init(n, g);
    }
    void clearWaves()
    {
        // Leaves the coefficients alone, so another shot in the same medium needs no new
        // fillMedium. p serves as tzz in elastic runs.
        vx.zero(), vz.zero(), p.zero();
        if (elastic) txx.zero(), txz.zero();
    }
    bool guardsIntact() const
    {
        for (const Array *a : {&vx, &vz, &p, &bx, &bz, &mp})
            if (!a->guardsIntact()) return false;
        if (elastic)
            for (const Array *a : {&txx, &txz, &ml, &mu})
                if (!a->guardsIntact()) return false;
        return true;
    }
    // These four accessors give null in acoustic runs, where the arrays were never allocated.
    float *TXX() { return elastic ? txx.p() : nullptr; }
    float *TXZ() { return elastic ? txz.p() : nullptr; }
    float *ML() { return elastic ? ml.p() : nullptr; }
    float *MU() { return elastic ? mu.p() : nullptr; }
};

// Medium of model point (i, j): P and S velocity and density.
struct Medium {
    // Arguments are model points, not padded indices. A cp of zero marks a point that gets zero
    // buoyancy and zero mp.
    std::function<float(int, int)> cp, cs, ro;
};

inline Medium homogeneous(float cp, float ro, float cs = 0.0f)
{
    return Medium{[=](int, int) { return cp; }, [=](int, int) { return cs; }, [=](int, int) { return ro; }};
}

// Coefficients as the medium reader builds them: staggered buoyancies and moduli
// times dt/dx on the model area, zero buoyancy at fluid points, and the model's
// edge values carried into the absorbing zones.
inline void fillMedium(const Model &M, Fields &F, const Medium &md)
{
    const ModelGrid &m = M.mod;
    // The factor dt/dx sits in the coefficients, so the kernels use plain differences. With dt
    // 0.001, dx 5, density 1000 and cp 2000, bx is 2e-7 and mp is 8e5; their product 0.16 is the
    // square of cp dt/dx = 0.4.
    const float a = m.dt / m.dx;
    const int nx = m.nx, nz = m.nz;
    // Clamping the model index is what carries edge values outward: a point in the left zone maps
    // to column 0, one in the right zone to nx - 1.
    auto cl = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
    auto ro = [&](int i, int j) { return md.ro(i, j); };
    auto muAt = [&](int i, int j) { return md.ro(i, j) * md.cs(i, j) * md.cs(i, j); };
    for (int ix = 0; ix < m.paddedNx; ix++)
        for (int iz = 0; iz < m.paddedNz; iz++) {
            const int k = M.idx(ix, iz);
            // The array's model area plus the zones of the absorbing sides.
            auto inArea = [&](int x0, int z0) {
                // x0 and z0 must be the position of model point 0. The velocity starts already
                // are; the pressure and shear starts need L and T added by the caller.
                return ix >= x0 - M.L && ix < x0 + nx + M.R && iz >= z0 - M.T && iz < z0 + nz + M.B;
            };
            if (inArea(m.ioXx, m.ioXz)) {
                const int i = cl(ix - m.ioXx, 0, nx - 1), j = cl(iz - m.ioXz, 0, nz - 1);
                const bool fluid = md.cp(i, j) == 0.0f;
                // vx lies between pressure columns i and i + 1, hence the mean of two densities.
                // The last column has no right neighbour and uses its own density.
                F.bx[k] = fluid ? 0.0f : (i < nx - 1 ? a / (0.5f * (ro(i, j) + ro(i + 1, j))) : a / ro(i, j));
            }
            if (inArea(m.ioZx, m.ioZz)) {
                const int i = cl(ix - m.ioZx, 0, nx - 1), j = cl(iz - m.ioZz, 0, nz - 1);
                const bool fluid = md.cp(i, j) == 0.0f;
                F.bz[k] = fluid ? 0.0f : (j < nz - 1 ? a / (0.5f * (ro(i, j) + ro(i, j + 1))) : a / ro(i, j));
            }
            if (inArea(m.ioPx + M.L, m.ioPz + M.T)) {
                const int i = cl(ix - m.ioPx - M.L, 0, nx - 1), j = cl(iz - m.ioPz - M.T, 0, nz - 1);
                const float cp = md.cp(i, j), cs = md.cs(i, j), r = ro(i, j);
                F.mp[k] = a * r * cp * cp;
                // This is lambda times dt/dx, and mp is lambda + 2 mu times dt/dx; with cs zero
                // the two are equal.
                if (F.elastic) F.ml[k] = a * (r * cp * cp - 2 * r * cs * cs);
            }
            if (F.elastic && inArea(m.ioTx + M.L, m.ioTz + M.T)) {
                const int i = cl(ix - m.ioTx - M.L, 0, nx - 1), j = cl(iz - m.ioTz - M.T, 0, nz - 1);
                double s = 0;
                int c = 0;
                bool zero = false;
                for (int di = 0; di < 2; di++)
                    for (int dj = 0; dj < 2; dj++) {
                        // Past the last row or column there is no neighbour, so the mean runs over
                        // the two points or the one that remain, counted in c.
                        if (i + di >= nx || j + dj >= nz) continue;
                        const float mu = muAt(i + di, j + dj);
                        if (mu <= 0) zero = true;
                        s += 1.0 / mu;
                        c++;
                    }
                // Harmonic mean of the surrounding shear moduli: 1, 1, 1 and 3 give 4 / 3.333 =
                // 1.2. A single zero modulus makes the result zero, so no shear stress builds up
                // there; the flag also keeps the infinite sum out of the result.
                F.mu[k] = zero ? 0.0f : float(a * (c / s));
            }
        }
}

// Driver's free-surface rows: the first row with non-zero modulus of every
// interior column; columns of the zones copy the nearest interior column.
inline void fillSurface(Model &M, const Fields &F)
{
    const ModelGrid &m = M.mod;
    // Needs the moduli in place, so it must run after fillMedium.
    const int offX = m.ioPx + M.L, offZ = m.ioPz + M.T;
    for (int i = 0; i < m.nx; i++) {
        // The search stops at the last padded row, so a column without any non-zero modulus gets
        // that row.
        int row = offZ;
        while (row < m.paddedNz - 1 && F.mp.p()[M.idx(offX + i, row)] == 0.0f) row++;
        M.surface[offX + i] = row;
    }
    for (int c = 0; c < offX; c++) M.surface[c] = M.surface[offX];
    for (int c = offX + m.nx; c < m.paddedNx; c++) M.surface[c] = M.surface[offX + m.nx - 1];
}

// A source adds amp(itime) at one point of one field (0 p/tzz, 1 vx, 2 vz, 3 txx).
struct Source {
    // ix and iz are padded indices; convert model points with Model::px and pz first.
    int field = 0, ix = 0, iz = 0;
    std::function<float(int)> amp;
};

inline float ricker(float t, float f0)
{
    // The peak, of value 1, comes at t = 1.2 / f0, which is 0.08 s for 15 Hz. At t = 0 the value
    // is about -2e-5, so the source starts almost without a jump.
    const double a = M_PI * f0 * (t - 1.2 / f0);
    return float((1 - 2 * a * a) * std::exp(-a * a));
}

namespace detail {
constexpr float C2[1] = {1.0f};
constexpr float C4[2] = {9.0f / 8.0f, -1.0f / 24.0f};
constexpr float C6[3] = {75.0f / 64.0f, -25.0f / 384.0f, 3.0f / 640.0f};
// Callers read order / 2 coefficients, so the order must be 2, 4 or 6. In each set the sum of c_q
// (2q - 1) is 1, as for order 4: 9/8 - 3/24, which makes a linear field's difference exact.
inline const float *coef(int order) { return order == 2 ? C2 : order == 6 ? C6 : C4; }
}  // namespace detail

inline void inject(const Model &M, Fields &F, const std::vector<Source> &srcs, int itime, bool velSide)
{
#pragma omp single
    // The single construct must be reached by the whole team. One thread adds the amplitudes once,
    // and the barrier at its end makes the others wait before the edge routine that follows.
    for (const Source &s : srcs) {
        const bool vel = s.field == 1 || s.field == 2;
        // Velocity sources go in before boundariesP and stress sources before boundariesV, so each
        // call handles one group and skips the other.
        if (vel != velSide) continue;
        Array &a = s.field == 0 ? F.p : s.field == 1 ? F.vx : s.field == 2 ? F.vz : F.txx;
        const float v = s.amp(itime);
        a[M.idx(s.ix, s.iz)] += v;
        if (s.field == 3) F.p[M.idx(s.ix, s.iz)] += v;  // explosive: txx and tzz
    }
}

// One acoustic step of order 2, 4 or 6 on every thread of the calling team.
inline void acousticStep(const Model &M, Fields &F, const std::vector<Source> &srcs, int itime)
{
    const ModelGrid &m = M.mod;
    const BoundaryConditions &b = M.bnd;
    const int n1 = m.paddedNz, K = m.iorder / 2;
    const float *c = detail::coef(m.iorder);
    float *vx = F.vx.p(), *vz = F.vz.p(), *p = F.p.p();
    const float *bx = F.bx.p(), *bz = F.bz.p(), *mp = F.mp.p();
#pragma omp for schedule(static) nowait
    // No wait is needed after this loop: it writes vx, the next writes vz, and both read p. The
    // barrier ending the vz loop covers both.
    for (int ix = m.ioXx; ix < m.ieXx; ix++)
        for (int iz = m.ioXz; iz < m.ieXz; iz++) {
            float d = 0;
            for (int q = 1; q <= K; q++) d += c[q - 1] * (p[(ix + q - 1) * n1 + iz] - p[(ix - q) * n1 + iz]);
            vx[ix * n1 + iz] -= bx[ix * n1 + iz] * d;
        }
#pragma omp for schedule(static)
    for (int ix = m.ioZx; ix < m.ieZx; ix++)
        for (int iz = m.ioZz; iz < m.ieZz; iz++) {
            float d = 0;
            for (int q = 1; q <= K; q++) d += c[q - 1] * (p[ix * n1 + iz + q - 1] - p[ix * n1 + iz - q]);
            vz[ix * n1 + iz] -= bz[ix * n1 + iz] * d;
        }
    inject(M, F, srcs, itime, true);
    // Called by all threads, once both velocities and their sources are complete; the null
    // pointers stand for the elastic arrays.
    boundariesP(m, b, vx, vz, p, nullptr, nullptr, F.bx.p(), F.bz.p(), F.mp.p(), nullptr, nullptr,
                itime, 0);
    int x0 = m.ioPx, x1 = m.iePx, z0 = m.ioPz, z1 = m.iePz;
    // Leaves PML zones out of the pressure loop below, while taper zones stay in. With 101 points,
    // order 4 and two 20-point PML sides, the bounds 1 to 142 shrink to 21 to 122, the model
    // itself.
    if (b.top == PML) z0 += b.npml;
    if (b.bottom == PML) z1 -= b.npml;
    if (b.left == PML) x0 += b.npml;
    if (b.right == PML) x1 -= b.npml;
#pragma omp for schedule(static)
    for (int ix = x0; ix < x1; ix++)
        for (int iz = z0; iz < z1; iz++) {
            float d = 0;
            for (int q = 1; q <= K; q++)
                d += c[q - 1] * ((vx[(ix + q) * n1 + iz] - vx[(ix - q + 1) * n1 + iz]) +
                                 (vz[ix * n1 + iz + q] - vz[ix * n1 + iz - q + 1]));
            p[ix * n1 + iz] -= mp[ix * n1 + iz] * d;
        }
    inject(M, F, srcs, itime, false);
    boundariesV(m, b, vx, vz, p, nullptr, nullptr, F.bx.p(), F.bz.p(), F.mp.p(), nullptr, nullptr,
                itime, 0);
#pragma omp barrier
}

// One fourth-order elastic step.
inline void elasticStep(const Model &M, Fields &F, const std::vector<Source> &srcs, int itime)
{
    const ModelGrid &m = M.mod;
    const BoundaryConditions &b = M.bnd;
    const int n = m.paddedNz;
    const float c1 = 9.0f / 8.0f, c2 = -1.0f / 24.0f;
    float *vx = F.vx.p(), *vz = F.vz.p(), *tzz = F.p.p(), *txx = F.txx.p(), *txz = F.txz.p();
    const float *bx = F.bx.p(), *bz = F.bz.p(), *mp = F.mp.p(), *ml = F.ml.p(), *mu = F.mu.p();
#pragma omp for schedule(static) nowait
    for (int ix = m.ioXx; ix < m.ieXx; ix++)
        for (int iz = m.ioXz; iz < m.ieXz; iz++) {
            const int i = ix * n + iz;
            vx[i] -= bx[i] * (c1 * ((txx[i] - txx[i - n]) + txz[i + 1] - txz[i]) +
                              c2 * ((txx[i + n] - txx[i - 2 * n]) + txz[i + 2] - txz[i - 1]));
        }
#pragma omp for schedule(static)
    for (int ix = m.ioZx; ix < m.ieZx; ix++)
        for (int iz = m.ioZz; iz < m.ieZz; iz++) {
            const int i = ix * n + iz;
            vz[i] -= bz[i] * (c1 * ((tzz[i] - tzz[i - 1]) + txz[i + n] - txz[i]) +
                              c2 * ((tzz[i + 1] - tzz[i - 2]) + txz[i + 2 * n] - txz[i - n]));
        }
    inject(M, F, srcs, itime, true);
    boundariesP(m, b, vx, vz, tzz, txx, txz, F.bx.p(), F.bz.p(), F.mp.p(), F.ml.p(), F.mu.p(), itime, 0);
#pragma omp for schedule(static) nowait
    // Unlike in the acoustic step the bounds are not narrowed for PML sides. The loop may skip its
    // barrier, since it writes txx and tzz while the shear loop writes txz, and both just read
    // velocities.
    for (int ix = m.ioPx; ix < m.iePx; ix++)
        for (int iz = m.ioPz; iz < m.iePz; iz++) {
            const int i = ix * n + iz;
            // dx and dz are velocity differences here, not grid spacings; the division by the
            // spacing is already in the moduli.
            const float dx = c1 * (vx[i + n] - vx[i]) + c2 * (vx[i + 2 * n] - vx[i - n]);
            const float dz = c1 * (vz[i + 1] - vz[i]) + c2 * (vz[i + 2] - vz[i - 1]);
            txx[i] -= mp[i] * dx + ml[i] * dz;
            tzz[i] -= ml[i] * dx + mp[i] * dz;
        }
#pragma omp for schedule(static)
    for (int ix = m.ioTx; ix < m.ieTx; ix++)
        for (int iz = m.ioTz; iz < m.ieTz; iz++) {
            const int i = ix * n + iz;
            txz[i] -= mu[i] * (c1 * ((vx[i] - vx[i - 1]) + vz[i] - vz[i - n]) +
                               c2 * ((vx[i + 1] - vx[i - 2]) + vz[i + n] - vz[i - 2 * n]));
        }
    inject(M, F, srcs, itime, false);
    boundariesV(m, b, vx, vz, tzz, txx, txz, F.bx.p(), F.bz.p(), F.mp.p(), F.ml.p(), F.mu.p(), itime, 0);
#pragma omp barrier
}

// Runs one shot of nt steps (one parallel region per step) and calls record after
// every step on the calling thread.
inline void runShot(const Model &M, Fields &F, const std::vector<Source> &srcs, int nt, int threads,
                    const std::function<void(int)> &record)
{
    // Waves are not cleared first: reusing a Fields continues from its last state unless
    // clearWaves() is called.
    for (int it = 0; it < nt; it++) {
#pragma omp parallel num_threads(threads)
        {
            if (M.mod.ischeme > 2)
                elasticStep(M, F, srcs, it);
            else
                acousticStep(M, F, srcs, it);
        }
        // The parallel region has ended, so record sees a finished step and needs no locking. An
        // empty function is skipped.
        if (record) record(it);
    }
}

}  // namespace edgetest

#endif
