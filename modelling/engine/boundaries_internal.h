// Shared machinery of the edge routines: absorbing-zone work lists and the
// velocity-stage and pressure-stage statics of the acoustic PML.
//
// Every absorbing zone (taper strip, taper corner, PML strip, PML corner) is a
// rectangle of grid points that no other zone of the same stage touches, and its
// updates read only fields the stage does not write. All zones of one stage can
// therefore be done under a single barrier, and the points may be dealt out among
// the threads in any deterministic way without changing a single bit.
//
// How they are dealt out decides what the step costs on many threads: a point
// done by a thread other than the one whose kernel block holds its column drags
// that column's cache lines from one core to another and back. runZones splits
// every zone evenly: a wide zone (top or bottom strip, corner) by columns, which
// follows the kernels' static column blocks, a tall one (left or right strip) by
// rows, so that the strips' work is not left to the one or two threads that own
// their columns. Where the zones can run together with the kernel's own velocity
// loop (runZoneColumns), each thread takes every zone point of its own columns
// and the column blocks are weighed so that the threads next to the side strips
// take fewer interior columns.
#ifndef TREMORA_ENGINE_BOUNDARIES_INTERNAL_H
#define TREMORA_ENGINE_BOUNDARIES_INTERNAL_H

#include "modelling.h"
#include "stencil_coef.h"

namespace edges {

// Fourth-order staggered coefficients: every zone and free-surface difference is
// of fourth order whatever the interior order.
constexpr float c1 = stencil::Coef<4>::c1;
constexpr float c2 = stencil::Coef<4>::c2;

enum ZoneOp {
    VX_TAPER_AC,  // acoustic vx update, then times the taper factor
    VZ_TAPER_AC,
    VX_TAPER_EL,  // elastic vx update, then times the taper factor
    VZ_TAPER_EL,
    VX_PML_X,     // vx with the x-damped pressure derivative
    VZ_PML_Z,     // vz with the z-damped pressure derivative
    VX_PLAIN,     // undamped vx (top and bottom PML strips)
    VZ_PLAIN,     // undamped vz (left and right PML strips)
    P_STRIP_X,    // p in a left or right PML strip
    P_STRIP_Z,    // p in a top or bottom PML strip
    P_CORNER_XZ,  // p in a PML corner: x-damped part first, then z-damped
    P_CORNER_ZX,  // p in a PML corner: z-damped part first, then x-damped
};

// One damped derivative: layer k = ko + kx*ix + kz*iz of the profile, memory
// variable mem[mo + mx*ix + mz*iz].
struct Damping {
    const float *sigmu, *RA;
    float *mem;
    int ko, kx, kz;
    int mo, mx, mz;
};

struct Zone {
    int x0, x1, z0, z1;  // half-open column and row ranges
    int op;
    const float *tab;    // taper factors, tab[ko + kx*ix + kz*iz]
    int ko, kx, kz;
    Damping d[2];        // d[0]: across x (or the only one), d[1]: across z (corners)
    bool inlined;        // done inside the kernel's own column loop, not by the engine
};

struct ZoneFields {
    float *vx, *vz, *p, *txx, *txz;  // p is the pressure or tzz
    const float *bx, *bz, *mp;       // buoyVx, buoyVz, modP
    int nzp, nxp;
    float dt;
};

// Up to this many zones per stage (16 taper rows + 16 PML rows at most).
constexpr int kMaxZones = 40;

struct ZoneList {
    Zone z[kMaxZones];
    int n = 0;
    // Appends the zone clipped to the padded grid; empty zones are dropped.
    void add(const Zone &zone, int nzp, int nxp);
    long points() const;
};

// Each calling thread does its share of the zone points. No barrier.
void runZones(const ZoneFields &f, const ZoneList &list);
// The calling thread does every zone point in columns [lo, hi). No barrier.
void runZoneColumns(const ZoneFields &f, const ZoneList &list, int lo, int hi);
// A pass that walks its columns in chunks does the wide zones above and below the
// kernel's rows next to each chunk's own interior rows (rows [0, rowMid) are
// above), so that a short strip column is touched while its lines stream in
// with the rest of the column; the other zones stay in `rest`.
struct ZoneSplit {
    ZoneList above, below, rest;
};
void splitZones(const ZoneList &list, int rowMid, ZoneSplit &s);
// The calling thread's block [lo, hi) of the padded columns for a velocity pass
// that does the interior velocity points of the kernel (vx rows [ioXz, ieXz) of
// columns [ioXx, ieXx), vz likewise) and the zone points of `list`: the blocks
// cover [0, paddedNx) and carry equal estimated work.
void velocityColumns(const ModelGrid &mod, const ZoneList &list, int &lo, int &hi);
// The same for any pass: the interior rectangles (half-open) are the kernel's
// points, the zones those of `list`.
struct Rect {
    int x0, x1, z0, z1;
};
// The pressure points of the kernel's own loop: the pressure range without the PML strips,
// whose split update the edge code owns.
inline Rect pressureInterior(const ModelGrid &mod, const BoundaryConditions &bnd)
{
    const int n = bnd.npml;
    return Rect{mod.ioPx + (bnd.left == EDGE_PML ? n : 0), mod.iePx - (bnd.right == EDGE_PML ? n : 0),
                mod.ioPz + (bnd.top == EDGE_PML ? n : 0), mod.iePz - (bnd.bottom == EDGE_PML ? n : 0)};
}
void weighedColumns(const ModelGrid &mod, const Rect *interior, int ni, const ZoneList &list, int &lo, int &hi);

// The acoustic step's way of running the velocity-stage zones inside its own
// velocity pass (the zones read only the pressure and their own velocities, never
// what the interior loop writes). Fills `list` and returns true when that is
// allowed at this step: there is zone work, the PML arrays already exist (not
// the creating step), no rigid wall would read zone velocities (models narrower
// than a wall's reach), and `sourcesLater` says no velocity source is injected
// between the kernel's velocity loop and the edge routine. The step then calls
// boundariesPAfterZones in place of boundariesP.
bool velocityZonesEarly(const ModelGrid &mod, const BoundaryConditions &bnd, int itime, bool sourcesLater,
                        ZoneList &list);
// The rest of boundariesP once its zones are done: free-top mirror, rigid walls,
// the closing barrier when they wrote, PML release at the last step.
int boundariesPAfterZones(ModelGrid mod, BoundaryConditions bnd, float *vx, float *vz, int itime);

// Likewise for the PML pressure stage inside the acoustic step's pressure pass
// (the strips read only the velocities, never the pressure). Allowed when the
// PML arrays already exist and every injection and save point of the shot's
// sources lies at least three cells inside the narrowed pressure range
// (`interior`), so that no source value meets a strip point. The step then
// calls boundariesVAfterZones in place of boundariesV.
bool pressureZonesEarly(const ModelGrid &mod, const BoundaryConditions &bnd, const SourceArray &src, int ixsrc,
                        int izsrc, int itime, ZoneList &list, Rect &interior);
// The rest of boundariesV once the PML strips are done: acoustic free surfaces
// with their barrier, PML release at the last step.
int boundariesVAfterZones(ModelGrid mod, BoundaryConditions bnd, float *tzz, int itime);

// PML statics of one stage (velocity stage in boundariesP, pressure stage in
// boundariesV). Creation and release run on the master thread only.
enum PmlStage { PML_VELOCITY = 0, PML_PRESSURE = 1 };
bool pmlAnyEdge(const BoundaryConditions &bnd);
void pmlCreate(PmlStage stage, const ModelGrid &mod, const BoundaryConditions &bnd, int verbose);
void pmlRelease(PmlStage stage);
// Zones of the velocity stage (vx, vz) and of the pressure stage (p).
void pmlVelocityZones(const ModelGrid &mod, const BoundaryConditions &bnd, ZoneList &list);
void pmlPressureZones(const ModelGrid &mod, const BoundaryConditions &bnd, ZoneList &list);

}  // namespace edges

#endif
