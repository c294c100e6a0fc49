// Edge conditions after the pressure or stress update: the PML pressure stage and
// the free surfaces (zero pressure in the acoustic schemes, stress-free lines with
// topography on the top in the elastic ones). Rigid and taper edges need nothing
// here.
#include <algorithm>

#include "boundaries.h"
#include "boundaries_internal.h"
#include "source_points.h"
#include "step_barrier.h"

using namespace edges;

namespace {

// Bounds-checked access for the free-surface lines: a line may sit on the last
// ghost layer (order 2) or, on the top, anywhere the topography puts it, and its
// fourth-order differences reach two cells to each side. Values outside the grid
// count as zero and writes outside it are dropped.
struct Grid {
    int nzp, nxp;
    bool in(int ix, int iz) const { return ix >= 0 && ix < nxp && iz >= 0 && iz < nzp; }
    float get(const float *f, int ix, int iz) const { return in(ix, iz) ? f[idx(ix, iz, nzp)] : 0.0f; }
    void set(float *f, int ix, int iz, float v) const
    {
        if (in(ix, iz)) f[idx(ix, iz, nzp)] = v;
    }
    float dzv(const float *vz, int ix, int iz) const
    {
        return c1 * (get(vz, ix, iz + 1) - get(vz, ix, iz)) + c2 * (get(vz, ix, iz + 2) - get(vz, ix, iz - 1));
    }
};

struct Elastic {
    Grid g;
    float *vx, *vz, *tzz, *txx, *txz;
    const float *modP, *modLambda;
    // A free line: the normal stress across it vanishes and the normal stress
    // along it is advanced with the plane-stress modulus E = modP - modLambda^2/modP
    // from its own direction's velocity derivative alone. The kernel has just
    // advanced both normal stresses of the line with the full moduli, and the
    // across-stress it produced is exactly what the across-derivative contributed;
    // taking modLambda/modP of it back out of the along-stress therefore leaves
    // along_old - E*D_along, the along-stress decremented by E times its
    // derivative, whatever order the kernel differences at. Assigning -E*D instead
    // (discarding the old value) makes the surface row soft sideways: on a flat
    // top of a Poisson solid the Rayleigh wave then runs 2-4% slow at any grid
    // spacing, while this form converges to 0.9194 beta (0.8% high at 20 points
    // per S wavelength, 0.5% at 30; see the edges tests). Points with modP 0 (air
    // above topography, the ghost line of a right or bottom surface) keep their
    // along-stress.
    void freeLine(float *along, float *across, int ix, int iz) const
    {
        if (!g.in(ix, iz)) return;
        const int i = idx(ix, iz, g.nzp);
        const float mp = modP[i];
        if (mp != 0.0f) along[i] -= modLambda[i] / mp * across[i];
        across[i] = 0.0f;
    }
    // Corners of topography steps: the along-stress is set to -E*D outright.
    void assignAlong(float *t, int ix, int iz, float D) const
    {
        if (!g.in(ix, iz)) return;
        const int i = idx(ix, iz, g.nzp);
        const float mp = modP[i];
        if (mp == 0.0f) return;
        const float ml = modLambda[i];
        const float E = mp - ml * ml / mp;
        t[i] = -E * D;
    }
};

int surf(const BoundaryConditions &b, int ix) { return b.surface[ix]; }

// Elastic free top following the topography row s(ix) = surface[ix]. A column is
// flat when its surface row equals that of the column before it (the first column
// always is); flat columns get the three plain free-surface conditions, and the
// columns just past a step get the corner conditions of the step. Loops 1-3 touch
// one column each and different arrays, so they share a pass; the step walk reads
// shear stresses that loop 2 and earlier steps of the walk wrote up to four
// columns away, so it runs after a barrier, as one walk on one thread, which is
// what makes its outcome independent of the thread count.
void elasticTop(const ModelGrid &m, const BoundaryConditions &b, const Elastic &e)
{
    const Grid &g = e.g;
    const int a = std::max(m.ioPx, 0), end = std::min(m.iePx, g.nxp);
    int lo, hi;
    crewBlock(a, end, lo, hi);
    for (int ix = lo; ix < hi; ix++) {
        const bool flat = ix == a || surf(b, ix) == surf(b, ix - 1);
        if (!flat) continue;
        e.freeLine(e.txx, e.tzz, ix, surf(b, ix));
    }
    // Shear stress odd about the surface; its range starts one column later.
    const int ta = std::max(std::max(m.ioTx, a + 1), 1), te = std::min(m.ieTx, g.nxp);
    crewBlock(ta, te, lo, hi);
    for (int ix = lo; ix < hi; ix++) {
        if (surf(b, ix) != surf(b, ix - 1)) continue;
        const int s = surf(b, ix);
        if (!g.in(ix, s)) continue;
        g.set(e.txz, ix, s, -g.get(e.txz, ix, s + 1));
        g.set(e.txz, ix, s - 1, -g.get(e.txz, ix, s + 2));
    }
    stepBarrier();
    if (crewIndex() == crewSize() - 1) {
        for (int ix = a + 1; ix < end; ix++) {
            const int bb = surf(b, ix - 1);
            const int aa = ix == a + 1 ? surf(b, a) : surf(b, ix - 2);
            if (aa == bb || !g.in(ix, bb)) continue;
            g.set(e.txx, ix, bb, 0.0f);
            if (aa < bb) {
                if (bb - aa < 2) continue;
                g.set(e.txz, ix + 1, bb, -g.get(e.txz, ix, bb));
                g.set(e.txz, ix + 2, bb, -g.get(e.txz, ix - 1, bb));
            } else {
                g.set(e.txz, ix - 1, bb, -g.get(e.txz, ix, bb));
                g.set(e.txz, ix - 2, bb, -g.get(e.txz, ix + 1, bb));
            }
            e.assignAlong(e.tzz, ix, bb, g.dzv(e.vz, ix, bb));
        }
    }
    stepBarrier();
}

// Right, bottom and left elastic free surfaces. Each touches three arrays on its
// own line and the two shear lines beyond it, all within one row (sides) or one
// column (bottom), so its three loops share one pass; the edges follow one another
// with a barrier, as their lines meet in the corners.
void elasticSide(const ModelGrid &m, const Elastic &e, int c, bool right)
{
    const Grid &g = e.g;
    int lo, hi;
    const int a = std::min(m.ioPz, m.ioTz), end = std::max(m.iePz, m.ieTz);
    crewBlock(a, end, lo, hi);
    for (int iz = lo; iz < hi; iz++) {
        const bool pRow = iz >= m.ioPz && iz < m.iePz, tRow = iz >= m.ioTz && iz < m.ieTz;
        if (tRow) {
            if (right) {
                g.set(e.txz, c + 1, iz, -g.get(e.txz, c, iz));
                g.set(e.txz, c + 2, iz, -g.get(e.txz, c - 1, iz));
            } else {
                g.set(e.txz, c, iz, -g.get(e.txz, c + 1, iz));
                g.set(e.txz, c - 1, iz, -g.get(e.txz, c + 2, iz));
            }
        }
        if (pRow) e.freeLine(e.tzz, e.txx, c, iz);
    }
    stepBarrier();
}

void elasticBottom(const ModelGrid &m, const Elastic &e, int r)
{
    const Grid &g = e.g;
    int lo, hi;
    const int a = std::min(m.ioPx, m.ioTx), end = std::max(m.iePx, m.ieTx);
    crewBlock(a, end, lo, hi);
    for (int ix = lo; ix < hi; ix++) {
        const bool pCol = ix >= m.ioPx && ix < m.iePx, tCol = ix >= m.ioTx && ix < m.ieTx;
        if (tCol) {
            g.set(e.txz, ix, r + 1, -g.get(e.txz, ix, r));
            g.set(e.txz, ix, r + 2, -g.get(e.txz, ix, r - 1));
        }
        if (pCol) e.freeLine(e.txx, e.tzz, ix, r);
    }
    stepBarrier();
}

// Zero pressure on the outermost pressure line of every free edge (on the top, on
// the topography row). All four write the same value, so they share one pass.
bool acousticFree(const ModelGrid &m, const BoundaryConditions &b, float *p)
{
    const bool top = b.top == EDGE_FREE, right = b.right == EDGE_FREE;
    const bool bottom = b.bottom == EDGE_FREE, left = b.left == EDGE_FREE;
    if (!(top || right || bottom || left)) return false;
    const Grid g{m.paddedNz, m.paddedNx};
    int lo, hi;
    if (top || bottom) {
        crewBlock(m.ioPx, m.iePx, lo, hi);
        for (int ix = lo; ix < hi; ix++) {
            if (top) g.set(p, ix, surf(b, ix), 0.0f);
            if (bottom) g.set(p, ix, m.iePz - 1, 0.0f);
        }
    }
    if (left || right) {
        crewBlock(m.ioPz, m.iePz, lo, hi);
        for (int iz = lo; iz < hi; iz++) {
            if (right) g.set(p, m.iePx - 1, iz, 0.0f);
            if (left) g.set(p, m.ioPx, iz, 0.0f);
        }
    }
    return true;
}

}  // namespace

namespace edges {

bool pressureZonesEarly(const ModelGrid &mod, const BoundaryConditions &bnd, const SourceArray &src, int ixsrc,
                        int izsrc, int itime, ZoneList &list, Rect &in)
{
    list.n = 0;
    if (mod.ischeme != 1 || !pmlAnyEdge(bnd) || bnd.npml == 0 || itime == 0) return false;
    in = pressureInterior(mod, bnd);
    // Injection patterns and saved points reach at most two cells from a
    // source's position; three keep a margin.
    const int margin = 3;
    int offX, offZ;
    source_detail::injectionOrigin(mod, src, bnd, &offX, &offZ);
    for (int i = 0; i < src.sourceCount; i++) {
        int x, z;
        source_detail::sourcePosition(src, i, offX, offZ, ixsrc, izsrc, &x, &z);
        if (x - margin < in.x0 || x + margin >= in.x1 || z - margin < in.z0 || z + margin >= in.z1) return false;
    }
    pmlPressureZones(mod, bnd, list);
    return list.points() > 0;
}

int boundariesVAfterZones(ModelGrid mod, BoundaryConditions bnd, float *tzz, int itime)
{
    const bool release = pmlAnyEdge(bnd) && bnd.npml != 0 && itime == mod.nt - 1;
    if (acousticFree(mod, bnd, tzz)) {
        // The source restore that follows starts without a barrier.
        stepBarrier();
    }
    if (release && crewIndex() == 0) pmlRelease(PML_PRESSURE);
    return 0;
}

}  // namespace edges

int boundariesV(ModelGrid mod, BoundaryConditions bnd, float *vx, float *vz, float *tzz, float *txx,
                float *txz, float *buoyVx, float *buoyVz, float *modP, float *modLambda, float *modMu,
                int itime, int verbose)
{
    (void)buoyVx;
    (void)buoyVz;
    (void)modMu;
    (void)verbose;
    const bool master = crewIndex() == 0;
    const bool pmlEdges = pmlAnyEdge(bnd) && bnd.npml != 0;
    const bool create = pmlEdges && itime == 0;
    const bool release = pmlEdges && itime == mod.nt - 1;

    // Callers enter with all threads synchronised (the source save ends with a
    // barrier), so only a creation needs one before the arrays are used.
    if (create) {
        if (master) pmlCreate(PML_PRESSURE, mod, bnd, 0);
        stepBarrier();
    }

    if (mod.ischeme == 1 && pmlAnyEdge(bnd)) {
        ZoneList zones;
        pmlPressureZones(mod, bnd, zones);
        if (zones.points() > 0) {
            const ZoneFields f{vx, vz, tzz, txx, txz, nullptr, nullptr, modP,
                               mod.paddedNz, mod.paddedNx, mod.dt};
            runZones(f, zones);
            // The free surfaces below write pressure points of the strips.
            stepBarrier();
        }
    }

    if (mod.ischeme <= 2) {
        if (acousticFree(mod, bnd, tzz)) {
            // The source restore that follows starts without a barrier.
            stepBarrier();
        }
    } else if ((mod.ischeme == 3 || mod.ischeme == 4) && txx && txz && modLambda) {
        const Elastic e{{mod.paddedNz, mod.paddedNx}, vx, vz, tzz, txx, txz, modP, modLambda};
        if (bnd.top == EDGE_FREE) elasticTop(mod, bnd, e);
        if (bnd.right == EDGE_FREE) elasticSide(mod, e, mod.iePx, true);
        if (bnd.bottom == EDGE_FREE) elasticBottom(mod, e, mod.iePz);
        if (bnd.left == EDGE_FREE) elasticSide(mod, e, mod.ioPx, false);
    }

    if (release && master) pmlRelease(PML_PRESSURE);
    return 0;
}
