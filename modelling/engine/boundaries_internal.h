// Shared machinery of the edge routines: absorbing-zone work lists and the
// velocity-stage and pressure-stage statics of the acoustic PML.
//
// Every absorbing zone (taper strip, taper corner, PML strip, PML corner) is a
// rectangle of grid points that no other zone of the same stage touches, and its
// updates read only fields the stage does not write. All zones of one stage can
// therefore be done under a single barrier, and the points may be dealt out among
// the threads in any deterministic way without changing a single bit: runZones
// gives every thread an equal contiguous share of the concatenated zone points,
// which keeps the thin left/right strips from landing on one or two threads.
#ifndef TREMORA_ENGINE_BOUNDARIES_INTERNAL_H
#define TREMORA_ENGINE_BOUNDARIES_INTERNAL_H

#include "modelling.h"

namespace edges {

// Fourth-order staggered coefficients: every zone and free-surface difference is
// of fourth order whatever the interior order.
constexpr float c1 = 9.0f / 8.0f;
constexpr float c2 = -1.0f / 24.0f;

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

// PML statics of one stage (velocity stage in boundariesP, pressure stage in
// boundariesV). Creation and release run on the master thread only.
enum PmlStage { PML_VELOCITY = 0, PML_PRESSURE = 1 };
bool pmlAnyEdge(const BoundaryConditions &bnd);
void pmlCreate(PmlStage stage, const ModelGrid &mod, const BoundaryConditions &bnd, int verbose);
void pmlRelease(PmlStage stage);
// Zones of the velocity stage (vx, vz) and of the pressure stage (p).
void pmlVelocityZones(const ModelGrid &mod, const BoundaryConditions &bnd, ZoneList &list);
void pmlPressureZones(const ModelGrid &mod, const BoundaryConditions &bnd, ZoneList &list);

// Equal contiguous block [lo, hi) of [a, b) for the calling thread.
void threadBlock(int a, int b, int &lo, int &hi);

}  // namespace edges

#endif
