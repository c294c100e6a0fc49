// Edge conditions after the velocity update: the vz mirror above an acoustic free
// top, rigid walls, the PML velocity stage and the taper zones.
#include <algorithm>

#include "boundaries.h"
#include "boundaries_internal.h"
#include "step_barrier.h"

using namespace edges;

namespace {

// Rigid walls stand on the outermost pressure lines of the model itself, never
// inside it: top row h-1 and left column h-1 (a rigid edge adds no zone), right
// column ieZx-1 (= nx+h-2+L) and bottom row ieXz-1 (= nz+h-2+T), whatever the
// absorbing width of the other edges. Along a wall they cover the velocity points
// of the model (vx columns ioXx..ieXx-1, vz columns ioZx..ieZx-1 on the top and
// bottom; vz rows ioZz..ieZz-1, vx rows ioXz..ieXz-1 on the sides), so they follow
// the order's halo and shift with a neighbouring absorbing zone.
//
// Every wall mirrors the normal velocity with a change of sign over h pairs, so
// that it vanishes on the wall line. In the elastic schemes the wall is clamped:
// the tangential velocity on the line is held at zero too. A fluid slips along a
// rigid wall, so the acoustic schemes (and SH, whose fields arrive in their
// places) leave the tangential velocity alone: holding it at zero makes the wall
// line stiff sideways and bends every oblique reflection (some 30% off the image
// source at 45 degrees, against an exact match at order 2 without it).
//
// Where two clamped walls meet, the mirror of one skips the line the other holds
// at zero, ghost cells included: the corner then has zero tangential velocity on
// both lines, as if the walls were applied one after another to a state that
// already satisfies them, and no stray ghost value feeds the corner pressure.
// Unclamped walls write only their normal component, so they never meet.
//
// With that rule the top/bottom walls and the free-top mirror touch only their own
// column, the left/right walls only their own row, and the two sets share no
// point, so both run in one pass without barriers. A model so thin that two
// opposite walls overlap still sees them in the order top, bottom (same column,
// same thread) and right, left (same row, same thread).
struct Walls {
    int h;
    bool clamp;  // elastic: the tangential velocity is held at zero as well
    bool freeTop, top, bottom, left, right;
    int rT, rB, cL, cR;
};

// Even mirror of vz about the zero-pressure row s of the free top. Rows that
// would fall outside the column (s-1 < 0 on a flat order-2 top) are not written:
// the order-2 interior never reads them.
void freeTopMirror(const ModelGrid &m, const BoundaryConditions &b, const Walls &w, float *vz, int ix)
{
    const int nzp = m.paddedNz;
    if (!w.freeTop || ix < m.ioPx || ix >= m.iePx) return;
    if (w.clamp && ((w.left && ix == w.cL) || (w.right && ix == w.cR))) return;
    const int s = b.surface[ix];
    float *v = vz + idx(ix, 0, nzp);
    if (s >= 0 && s + 1 < nzp) v[s] = v[s + 1];
    if (s >= 1 && s + 2 < nzp) v[s - 1] = v[s + 2];
}

void columnWalls(const ModelGrid &m, const Walls &w, float *vx, float *vz, int ix)
{
    const int nzp = m.paddedNz, h = w.h;
    const bool wallColumn = w.clamp && ((w.left && ix == w.cL) || (w.right && ix == w.cR));
    if (w.top) {
        if (w.clamp && ix >= m.ioXx && ix < m.ieXx) vx[idx(ix, w.rT, nzp)] = 0.0f;
        if (ix >= m.ioZx && ix < m.ieZx && !wallColumn) {
            float *v = vz + idx(ix, 0, nzp);
            for (int k = 0; k < h; k++) v[w.rT - k] = -v[w.rT + 1 + k];
        }
    }
    if (w.bottom) {
        if (w.clamp && ix >= m.ioXx && ix < m.ieXx) vx[idx(ix, w.rB, nzp)] = 0.0f;
        if (ix >= m.ioZx && ix < m.ieZx && !wallColumn) {
            float *v = vz + idx(ix, 0, nzp);
            for (int k = 0; k < h; k++) v[w.rB + 1 + k] = -v[w.rB - k];
        }
    }
}

void rowWalls(const ModelGrid &m, const Walls &w, float *vx, float *vz, int iz)
{
    const int nzp = m.paddedNz, h = w.h;
    const bool wallRow = w.clamp && ((w.top && iz == w.rT) || (w.bottom && iz == w.rB));
    const bool zRow = w.clamp && iz >= m.ioZz && iz < m.ieZz;
    const bool xRow = iz >= m.ioXz && iz < m.ieXz && !wallRow;
    if (w.right) {
        if (zRow) vz[idx(w.cR, iz, nzp)] = 0.0f;
        if (xRow)
            for (int k = 0; k < h; k++) vx[idx(w.cR + 1 + k, iz, nzp)] = -vx[idx(w.cR - k, iz, nzp)];
    }
    if (w.left) {
        if (zRow) vz[idx(w.cL, iz, nzp)] = 0.0f;
        if (xRow)
            for (int k = 0; k < h; k++) vx[idx(w.cL - k, iz, nzp)] = -vx[idx(w.cL + 1 + k, iz, nzp)];
    }
}

Walls makeWalls(const ModelGrid &m, const BoundaryConditions &b)
{
    Walls w;
    w.h = m.iorder / 2;
    w.clamp = m.ischeme > 2;
    w.freeTop = m.ischeme <= 2 && b.top == EDGE_FREE;
    w.top = b.top == EDGE_RIGID;
    w.bottom = b.bottom == EDGE_RIGID;
    w.left = b.left == EDGE_RIGID;
    w.right = b.right == EDGE_RIGID;
    w.rT = w.h - 1;
    w.cL = w.h - 1;
    w.rB = m.ieXz - 1;
    w.cR = m.ieZx - 1;
    // Without a halo there is nowhere to mirror to, and a wall line outside the
    // grid (a degenerate record) would send the mirror out of the arrays: such
    // walls are dropped.
    if (w.h < 1) w.freeTop = w.top = w.bottom = w.left = w.right = false;
    if (w.rB < 0 || w.rB + w.h >= m.paddedNz) w.bottom = false;
    if (w.cR < 0 || w.cR + w.h >= m.paddedNx) w.right = false;
    if (w.rT + w.h >= m.paddedNz) w.top = false;
    if (w.cL + w.h >= m.paddedNx) w.left = false;
    return w;
}

// The walls (and the free-top mirror when `mirror`) for this thread's share.
// Returns whether anything was written by any thread.
bool wallPass(const ModelGrid &m, const BoundaryConditions &b, const Walls &w, float *vx, float *vz,
              bool mirror)
{
    const bool cols = w.top || w.bottom || (mirror && w.freeTop), rows = w.left || w.right;
    int lo, hi;
    if (cols) {
        int a = m.paddedNx, e = 0;
        if (mirror && w.freeTop) a = m.ioPx, e = m.iePx;
        if (w.top || w.bottom) {
            a = std::min(a, std::min(m.ioXx, m.ioZx));
            e = std::max(e, std::max(m.ieXx, m.ieZx));
        }
        crewBlock(std::max(a, 0), std::min(e, m.paddedNx), lo, hi);
        for (int ix = lo; ix < hi; ix++) {
            if (mirror) freeTopMirror(m, b, w, vz, ix);
            columnWalls(m, w, vx, vz, ix);
        }
    }
    if (rows) {
        const int a = std::max(std::min(m.ioXz, m.ioZz), 0);
        const int e = std::min(std::max(m.ieXz, m.ieZz), m.paddedNz);
        crewBlock(a, e, lo, hi);
        for (int iz = lo; iz < hi; iz++) rowWalls(m, w, vx, vz, iz);
    }
    return cols || rows;
}

// Taper zones in the order of the edges top, bottom, left, right; the corner
// blocks belong to the top and bottom edges and exist only where both meeting
// edges taper.
void taperZones(const ModelGrid &m, const BoundaryConditions &b, ZoneList &L)
{
    const int n = b.ntaper, nzp = m.paddedNz, nxp = m.paddedNx;
    if (n <= 0 || !b.taperProfile || !b.taperProfileHalf || !b.taperCorner) return;
    const bool el = m.ischeme > 2;
    const int opx = el ? VX_TAPER_EL : VX_TAPER_AC, opz = el ? VZ_TAPER_EL : VZ_TAPER_AC;
    const bool top = b.top == EDGE_TAPER, bottom = b.bottom == EDGE_TAPER;
    const bool left = b.left == EDGE_TAPER, right = b.right == EDGE_TAPER;
    // factor = tab[ko + kx*ix + kz*iz]
    auto z = [&](int x0, int x1, int z0, int z1, int op, const float *tab, int ko, int kx, int kz) {
        Zone q{};
        q.x0 = x0;
        q.x1 = x1;
        q.z0 = z0;
        q.z1 = z1;
        q.op = op;
        q.tab = tab;
        q.ko = ko;
        q.kx = kx;
        q.kz = kz;
        L.add(q, nzp, nxp);
    };
    const float *P = b.taperProfile, *H = b.taperProfileHalf, *C = b.taperCorner;
    if (top) {
        z(m.ioXx, m.ieXx, m.ioXz - n, m.ioXz, opx, P, m.ioXz - 1, 0, -1);
        if (right) z(m.ieXx, m.ieXx + n, m.ioXz - n, m.ioXz, opx, C, -m.ieXx * n + m.ioXz - 1, n, -1);
        if (left) z(m.ioXx - n, m.ioXx, m.ioXz - n, m.ioXz, opx, C, (m.ioXx - 1) * n + m.ioXz - 1, -n, -1);
        z(m.ioZx, m.ieZx, m.ioZz - n, m.ioZz, opz, H, m.ioZz - 1, 0, -1);
        if (right) z(m.ieZx, m.ieZx + n, m.ioZz - n, m.ioZz, opz, C, -m.ieZx * n + m.ioZz - 1, n, -1);
        if (left) z(m.ioZx - n, m.ioZx, m.ioZz - n, m.ioZz, opz, C, (m.ioZx - 1) * n + m.ioZz - 1, -n, -1);
    }
    if (bottom) {
        z(m.ioXx, m.ieXx, m.ieXz, m.ieXz + n, opx, P, -m.ieXz, 0, 1);
        if (right) z(m.ieXx, m.ieXx + n, m.ieXz, m.ieXz + n, opx, C, -m.ieXx * n - m.ieXz, n, 1);
        if (left) z(m.ioXx - n, m.ioXx, m.ieXz, m.ieXz + n, opx, C, (m.ioXx - 1) * n - m.ieXz, -n, 1);
        z(m.ioZx, m.ieZx, m.ieZz, m.ieZz + n, opz, H, -m.ieZz, 0, 1);
        if (right) z(m.ieZx, m.ieZx + n, m.ieZz, m.ieZz + n, opz, C, -m.ieZx * n - m.ieZz, n, 1);
        if (left) z(m.ioZx - n, m.ioZx, m.ieZz, m.ieZz + n, opz, C, (m.ioZx - 1) * n - m.ieZz, -n, 1);
    }
    if (left) {
        z(m.ioXx - n, m.ioXx, m.ioXz, m.ieXz, opx, P, m.ioXx - 1, -1, 0);
        z(m.ioZx - n, m.ioZx, m.ioZz, m.ieZz, opz, H, m.ioZx - 1, -1, 0);
    }
    if (right) {
        z(m.ieXx, m.ieXx + n, m.ioXz, m.ieXz, opx, P, -m.ieXx, 1, 0);
        z(m.ieZx, m.ieZx + n, m.ioZz, m.ieZz, opz, H, -m.ieZx, 1, 0);
    }
}

// The PML velocity stage and the taper zones, in one list.
void velocityZones(const ModelGrid &m, const BoundaryConditions &b, ZoneList &zones)
{
    if (m.ischeme == 1 && pmlAnyEdge(b)) pmlVelocityZones(m, b, zones);
    taperZones(m, b, zones);
}

// In a model narrower than the walls' mirror reach a wall reads velocities of the
// opposite edge's zone: there the walls finish first.
bool wallsReachZones(const ModelGrid &m, const Walls &w)
{
    const int reach = 2 * w.h + 2;
    return m.nx < reach || m.nz < reach;
}

}  // namespace

namespace edges {

bool velocityZonesEarly(const ModelGrid &mod, const BoundaryConditions &bnd, int itime, bool sourcesLater,
                        ZoneList &list)
{
    list.n = 0;
    if (!sourcesLater) return false;
    if (pmlAnyEdge(bnd) && bnd.npml != 0 && itime == 0) return false;
    velocityZones(mod, bnd, list);
    if (list.points() == 0) return false;
    const Walls w = makeWalls(mod, bnd);
    const bool walls = w.top || w.bottom || w.left || w.right;
    return !(walls && wallsReachZones(mod, w));
}

int boundariesPAfterZones(ModelGrid mod, BoundaryConditions bnd, float *vx, float *vz, int itime)
{
    const bool release = pmlAnyEdge(bnd) && bnd.npml != 0 && itime == mod.nt - 1;
    // The zones are complete (the step's velocity barrier), so the free-top mirror
    // reflects their velocities and joins the walls.
    const Walls w = makeWalls(mod, bnd);
    if (wallPass(mod, bnd, w, vx, vz, true)) {
        stepBarrier();
    }
    if (release && crewIndex() == 0) pmlRelease(PML_VELOCITY);
    return 0;
}

}  // namespace edges

int boundariesP(ModelGrid mod, BoundaryConditions bnd, float *vx, float *vz, float *tzz, float *txx,
                float *txz, float *buoyVx, float *buoyVz, float *modP, float *modLambda, float *modMu,
                int itime, int verbose)
{
    (void)modP;
    (void)modLambda;
    (void)modMu;
    const bool master = crewIndex() == 0;
    const bool pmlEdges = pmlAnyEdge(bnd) && bnd.npml != 0;
    const bool create = pmlEdges && itime == 0;
    const bool release = pmlEdges && itime == mod.nt - 1;

    if (create) {
        if (master) pmlCreate(PML_VELOCITY, mod, bnd, verbose);
        stepBarrier();
    }

    // Every zone point is disjoint from every other and the zones read only the
    // pressure or stresses, so the PML stage and all taper zones share one pass.
    // The walls stand on the model's own lines, outside every zone, and read only
    // model velocities, so they join the same pass.
    ZoneList zones;
    velocityZones(mod, bnd, zones);
    const bool zoneWork = zones.points() > 0;
    const Walls w = makeWalls(mod, bnd);
    // The free-top mirror runs along the absorbing columns too, where it must
    // reflect the velocities the zones have just advanced; with zones it waits
    // for them, without it joins the walls.
    const bool lateMirror = w.freeTop && zoneWork;
    bool wrote = wallPass(mod, bnd, w, vx, vz, !lateMirror);
    if (wrote && zoneWork && wallsReachZones(mod, w)) {
        stepBarrier();
    }
    if (zoneWork) {
        const ZoneFields f{vx, vz, tzz, txx, txz, buoyVx, buoyVz, nullptr,
                           mod.paddedNz, mod.paddedNx, mod.dt};
        runZones(f, zones);
    }
    if (lateMirror) {
        stepBarrier();
        int lo, hi;
        crewBlock(mod.ioPx, mod.iePx, lo, hi);
        for (int ix = lo; ix < hi; ix++) freeTopMirror(mod, bnd, w, vz, ix);
        wrote = true;
    }
    // The pressure or stress update that follows reads every velocity.
    if (wrote || zoneWork) {
        stepBarrier();
    }
    if (release && master) pmlRelease(PML_VELOCITY);
    return 0;
}
