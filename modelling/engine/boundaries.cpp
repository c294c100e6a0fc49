// Absorbing-zone engine shared by boundariesP and boundariesV.
//
// Staggered cell (z down, x right); p, tzz and txx sit on the integer point:
//
//        txz(ix,iz) ---- vz(ix,iz)
//            |               |
//        vx(ix,iz) ----- p(ix,iz)
//
// vx is half a cell before p in x, vz half a cell before it in z, txz half a cell
// before it in both.
//
// A zone point's update reads neighbours up to two cells away. Next to the top
// and left edges of a grid padded for order 2 (one ghost layer) some of those
// neighbours lie outside the arrays; there they count as zero, which is what a
// ghost cell of the driver's zero-filled arrays would hold. Points whose stencil
// stays inside the grid take a fast path with the same arithmetic, so which path
// a point takes never changes its value.
#include "boundaries_internal.h"
#include "step_barrier.h"
#include "zone_column.h"

#include <algorithm>

namespace edges {

void ZoneList::add(const Zone &zone, int nzp, int nxp)
{
    Zone c = zone;
    c.x0 = std::max(c.x0, 0);
    c.z0 = std::max(c.z0, 0);
    c.x1 = std::min(c.x1, nxp);
    c.z1 = std::min(c.z1, nzp);
    if (c.x0 >= c.x1 || c.z0 >= c.z1 || n >= kMaxZones) return;
    z[n++] = c;
}

long ZoneList::points() const
{
    long s = 0;
    for (int i = 0; i < n; i++) s += long(z[i].x1 - z[i].x0) * (z[i].z1 - z[i].z0);
    return s;
}

namespace {

// The rectangle [xa, xb) x [za, zb) of the zone. Every stencil reaches at most
// two cells in each direction, so rows two cells inside the grid take the fast
// path. One call covers a thread's whole piece of a zone, so the short columns of
// a top or bottom strip cost no dispatch each.
// Zone points cost several interior points each; like the kernels they are also built for
// AVX2, with the same operations on every point in either form.
template <int OP, int S>
__attribute__((target_clones("avx2", "default"))) void rect(const ZoneFields &f, const Zone &z, int xa, int xb,
                                                              int za, int zb)
{
    const Safe safe{f.nzp, f.nxp};
    const Fast fast{f.nzp};
    for (int ix = xa; ix < xb; ix++) {
        const Column<OP, S> col(f, z, ix);
        if (ix < 2 || ix + 2 >= f.nxp) {
            for (int iz = za; iz < zb; iz++) col(safe, iz);
            continue;
        }
        const int fa = std::min(std::max(za, 2), zb);
        const int fb = std::max(std::min(zb, f.nzp - 2), fa);
        for (int iz = za; iz < fa; iz++) col(safe, iz);
#pragma omp simd
        for (int iz = fa; iz < fb; iz++) col(fast, iz);
        for (int iz = fb; iz < zb; iz++) col(safe, iz);
    }
}

// Row stride of the zone's row-dependent table: taper factors or z-damping.
int rowStride(const Zone &z)
{
    switch (z.op) {
    case VX_TAPER_AC:
    case VZ_TAPER_AC:
    case VX_TAPER_EL:
    case VZ_TAPER_EL: return z.kz;
    case VZ_PML_Z:
    case P_STRIP_Z: return z.d[0].kz;
    case P_CORNER_XZ:
    case P_CORNER_ZX: return z.d[1].kz;
    default: return 0;
    }
}

template <int OP> void bySign(const ZoneFields &f, const Zone &z, int xa, int xb, int za, int zb)
{
    const int s = rowStride(z);
    if (s < 0)
        rect<OP, -1>(f, z, xa, xb, za, zb);
    else if (s > 0)
        rect<OP, 1>(f, z, xa, xb, za, zb);
    else
        rect<OP, 0>(f, z, xa, xb, za, zb);
}

void dispatch(const ZoneFields &f, const Zone &z, int xa, int xb, int za, int zb)
{
    switch (z.op) {
    case VX_TAPER_AC: bySign<VX_TAPER_AC>(f, z, xa, xb, za, zb); break;
    case VZ_TAPER_AC: bySign<VZ_TAPER_AC>(f, z, xa, xb, za, zb); break;
    case VX_TAPER_EL: bySign<VX_TAPER_EL>(f, z, xa, xb, za, zb); break;
    case VZ_TAPER_EL: bySign<VZ_TAPER_EL>(f, z, xa, xb, za, zb); break;
    case VX_PML_X: bySign<VX_PML_X>(f, z, xa, xb, za, zb); break;
    case VZ_PML_Z: bySign<VZ_PML_Z>(f, z, xa, xb, za, zb); break;
    case VX_PLAIN: bySign<VX_PLAIN>(f, z, xa, xb, za, zb); break;
    case VZ_PLAIN: bySign<VZ_PLAIN>(f, z, xa, xb, za, zb); break;
    case P_STRIP_X: bySign<P_STRIP_X>(f, z, xa, xb, za, zb); break;
    case P_STRIP_Z: bySign<P_STRIP_Z>(f, z, xa, xb, za, zb); break;
    case P_CORNER_XZ: bySign<P_CORNER_XZ>(f, z, xa, xb, za, zb); break;
    case P_CORNER_ZX: bySign<P_CORNER_ZX>(f, z, xa, xb, za, zb); break;
    default: break;
    }
}

}  // namespace

namespace {

// Estimated cost of a zone column of `rows` points, in units of an eighth of an
// interior point of the same pass. Timed per thread on a 1000^2 grid with 20-cell
// zones: a zone point reads its table or memory and takes the general indexing,
// and every column of a zone pays a start-up of its own, most of it cache
// misses, as the few lines of a short strip column are not streamed in ahead.
long zoneColumnWeight(int op, long rows)
{
    switch (op) {
    case VX_PLAIN:
    case VZ_PLAIN: return 10 * rows + 170;
    case VX_TAPER_AC:
    case VZ_TAPER_AC: return 12 * rows + 170;
    case VX_PML_X:
    case VZ_PML_Z: return 12 * rows + 300;
    case P_STRIP_X:
    case P_STRIP_Z: return 15 * rows + 700;
    case P_CORNER_XZ:
    case P_CORNER_ZX: return 20 * rows + 700;
    default: return 16 * rows + 200;
    }
}

constexpr long kInteriorWeight = 8;

// The same for a strip column done inside the kernel's own column loop, in the
// stream of the column's interior rows. Its lines no longer miss, but a loop of a
// score of rows still pays its start-up, remainder and (top strips) reversed
// tables: set by alternating weights in one process on 4 and 8 threads, where
// the engine's own start-ups left the side blocks a few per cent too heavy.
long inlinedColumnWeight(int op, long rows)
{
    switch (op) {
    case VX_PLAIN: return 10 * rows + 420;
    case P_STRIP_Z: return 15 * rows + 1750;
    default: return 12 * rows + 750;
    }
}

}  // namespace

void weighedColumns(const ModelGrid &m, const Rect *interior, int ni, const ZoneList &list, int &lo, int &hi)
{
    const int nxp = m.paddedNx;
    const long t = crewIndex(), nt = crewSize();
    // Column ranges with their work per column; the work is constant between
    // consecutive range ends.
    struct Range {
        int x0, x1;
        long w;
    } r[kMaxZones + 4];
    int nr = 0;
    const auto range = [&](int x0, int x1, long w) {
        x0 = std::max(x0, 0);
        x1 = std::min(x1, nxp);
        if (x0 < x1 && w > 0 && nr < kMaxZones + 4) r[nr++] = Range{x0, x1, w};
    };
    for (int i = 0; i < ni; i++) {
        const long rows = long(interior[i].z1) - interior[i].z0;
        if (rows > 0) range(interior[i].x0, interior[i].x1, rows * kInteriorWeight);
    }
    for (int i = 0; i < list.n; i++) {
        const Zone &z = list.z[i];
        const long rows = long(z.z1) - z.z0;
        range(z.x0, z.x1, z.inlined ? inlinedColumnWeight(z.op, rows) : zoneColumnWeight(z.op, rows));
    }
    int cut[2 * (kMaxZones + 4) + 2];
    int nc = 0;
    cut[nc++] = 0;
    cut[nc++] = nxp;
    for (int i = 0; i < nr; i++) cut[nc++] = r[i].x0, cut[nc++] = r[i].x1;
    std::sort(cut, cut + nc);
    nc = int(std::unique(cut, cut + nc) - cut);
    long seg[2 * (kMaxZones + 4) + 2];
    long total = 0;
    for (int k = 0; k + 1 < nc; k++) {
        long w = 0;
        for (int i = 0; i < nr; i++)
            if (r[i].x0 <= cut[k] && cut[k] < r[i].x1) w += r[i].w;
        seg[k] = w;
        total += w * (cut[k + 1] - cut[k]);
    }
    // Block j starts at the first column before which at least total*j/nt of the
    // work lies; every thread derives the same starts, so the blocks tile the row.
    const auto start = [&](long j) {
        if (j <= 0) return 0;
        if (j >= nt) return nxp;
        const long target = total * j / nt;
        long acc = 0;
        for (int k = 0; k + 1 < nc; k++) {
            const long len = cut[k + 1] - cut[k];
            if (acc >= target) return cut[k];
            if (seg[k] > 0 && acc + seg[k] * len >= target)
                return cut[k] + int((target - acc + seg[k] - 1) / seg[k]);
            acc += seg[k] * len;
        }
        return nxp;
    };
    lo = start(t);
    hi = start(t + 1);
}

void velocityColumns(const ModelGrid &m, const ZoneList &list, int &lo, int &hi)
{
    const Rect in[2] = {{m.ioXx, m.ieXx, m.ioXz, m.ieXz}, {m.ioZx, m.ieZx, m.ioZz, m.ieZz}};
    weighedColumns(m, in, 2, list, lo, hi);
}

void runZones(const ZoneFields &f, const ZoneList &list)
{
    for (int i = 0; i < list.n; i++) {
        const Zone &z = list.z[i];
        int lo, hi;
        if (z.x1 - z.x0 >= z.z1 - z.z0) {
            crewBlock(z.x0, z.x1, lo, hi);
            if (lo < hi) dispatch(f, z, lo, hi, z.z0, z.z1);
        } else {
            crewBlock(z.z0, z.z1, lo, hi);
            if (lo < hi) dispatch(f, z, z.x0, z.x1, lo, hi);
        }
    }
}

void runZoneColumns(const ZoneFields &f, const ZoneList &list, int lo, int hi)
{
    for (int i = 0; i < list.n; i++) {
        const Zone &z = list.z[i];
        const int xa = std::max(z.x0, lo), xb = std::min(z.x1, hi);
        if (xa < xb) dispatch(f, z, xa, xb, z.z0, z.z1);
    }
}

void splitZones(const ZoneList &list, int rowMid, ZoneSplit &s)
{
    s.above.n = s.below.n = s.rest.n = 0;
    for (int i = 0; i < list.n; i++) {
        const Zone &z = list.z[i];
        ZoneList &to = z.x1 - z.x0 < z.z1 - z.z0 ? s.rest : z.z1 <= rowMid ? s.above : z.z0 >= rowMid ? s.below : s.rest;
        to.z[to.n++] = z;
    }
}

}  // namespace edges

