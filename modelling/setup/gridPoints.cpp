#include "gridPoints.h"

#include <algorithm>
#include <cmath>

#include "common.h"

int leftPad(const ModelGrid *mod, const BoundaryConditions *bnd)
{
    (void)mod;
    return (bnd->left == EDGE_PML || bnd->left == EDGE_TAPER) ? bnd->ntaper : 0;
}

int topPad(const ModelGrid *mod, const BoundaryConditions *bnd)
{
    (void)mod;
    return (bnd->top == EDGE_PML || bnd->top == EDGE_TAPER) ? bnd->ntaper : 0;
}

bool fitsHeaderWord(double metres)
{
    // 2147483.647 m is the largest word; the margin of 0.6 m covers the rounding of a
    // position near it to single precision (a quarter metre) and of its product by 1000.
    return std::fabs(metres) <= 2147483.0;
}

namespace {

struct Reach {
    int xlo = 0, xhi = 0, zlo = 0, zhi = 0;
    bool any = false;
    void add(int dx, int dz)
    {
        if (!any) { xlo = xhi = dx; zlo = zhi = dz; any = true; return; }
        xlo = std::min(xlo, dx); xhi = std::max(xhi, dx);
        zlo = std::min(zlo, dz); zhi = std::max(zhi, dz);
    }
    void box(int x0, int x1, int z0, int z1) { add(x0, z0); add(x1, z1); }
};

// The orientation patterns of a pressure / normal-stress monopole or dipole.
void pressurePattern(Reach &r, int orient)
{
    switch (orient) {
    case 2: r.add(0, 0); r.add(0, 1); break;
    case 3: r.add(0, 0); r.add(-1, 0); break;
    case 4: r.add(0, -1); r.add(0, 1); break;
    case 5: r.add(0, 0); r.add(1, 0); break;
    default: r.add(0, 0); break;
    }
}

} // namespace

void checkSourcePoints(const ModelGrid *mod, const BoundaryConditions *bnd, const SourceArray *src,
                       int i, int ix, int iz, const char *what)
{
    const int L = leftPad(mod, bnd), T = topPad(mod, bnd);
    int offX, offZ;
    switch (src->type) {
    case 6: offX = mod->ioXx; offZ = mod->ioXz; break;
    case 7: offX = mod->ioZx; offZ = mod->ioZz; break;
    case 2: offX = mod->ioTx + L; offZ = mod->ioTz + T; break;
    default: offX = mod->ioPx + L; offZ = mod->ioPz + T; break;
    }
    // Every point the injection may touch, relative to the source node; where the
    // injection picks a pattern at run time (the monopole reset at a free top edge,
    // the edge-aware quadrupole) the union of the choices is checked.
    Reach r;
    const int type = src->type, orient = src->src_orient;
    if (type == 6 || type == 7) {
        r.add(0, 0);
    } else if (mod->ischeme <= 2) {
        if (type == 1) pressurePattern(r, orient);
    } else {
        switch (type) {
        case 1: pressurePattern(r, orient); break;
        case 2:
            r.add(0, 0);
            if (bnd->top == EDGE_FREE) { r.add(-1, -1); r.add(0, -1); }
            if (orient == 2) r.add(0, 1);
            if (orient == 3) r.add(-1, 0);
            if (orient == 4) { r.add(0, 0); r.add(0, 1); }
            if (orient == 5) r.add(1, 0);
            break;
        case 3: case 4: r.add(0, 0); break;
        case 5:
            r.box(-1, 0, -1, 0);
            if (orient == 2) r.box(-1, 0, 0, 1);
            if (orient == 3) r.box(0, 1, -1, 0);
            break;
        case 8:
            r.box(0, 1, 0, 1);
            if (orient == 2) r.box(0, 1, 0, 2);
            if (orient == 3) r.box(0, 2, 0, 1);
            break;
        default: break;
        }
    }
    if (!r.any) return;  // this scheme injects nothing for the type
    const long long x = (long long)offX + ix, z = (long long)offZ + iz;
    if (x + r.xlo < 0 || x + r.xhi >= mod->paddedNx || z + r.zlo < 0 || z + r.zhi >= mod->paddedNz)
        verr("%s %d at grid ix=%d iz=%d (x=%g z=%g) would inject outside the padded grid of "
             "%d x %d points; move it inside the model or widen the model", what, i, ix, iz,
             mod->xmin + ix * mod->dx, mod->zmin + iz * mod->dz, mod->paddedNx, mod->paddedNz);
}

void checkReceiverPoints(const ModelGrid *mod, const BoundaryConditions *bnd,
                         const ReceiverArray *rec, int i)
{
    const int L = leftPad(mod, bnd), T = topPad(mod, bnd);
    long long x, z;
    Reach r;
    if (rec->rec_int_p == 3) {
        // Bilinear interpolation at the exact position: the cell and its right and lower
        // neighbours, for the staggered fields up to two points right of and below the cell.
        // A position far outside the grid (a huge circle radius) is held to a cell far
        // outside it too, so the conversion stays defined and the check below refuses it.
        const auto cell = [](double v) {
            return (long long)std::fmax(-1.0e15, std::fmin(1.0e15, std::floor(v)));
        };
        x = cell(rec->posX[i] / mod->dx);
        z = cell(rec->posZ[i] / mod->dz);
        r.box(0, 2, 0, 2);
    } else {
        // The node and the neighbours that the averaging modes take into their means; a
        // neighbour outside the grid would silently halve the recorded value. The
        // derivative stencils of the re-timed modes and of the up/down separation read
        // zeros beyond the border, which is their free-edge value, and are not refused.
        x = rec->gridX[i];
        z = rec->gridZ[i];
        r.add(0, 0);
        if (rec->rec_type_p) {
            if (rec->rec_int_p == 1) r.add(0, -1);
            if (rec->rec_int_p == 2) r.add(-1, 0);
        }
        if (rec->rec_type_txz) r.box(0, 1, 0, 1);
        if (rec->rec_type_pp || rec->rec_type_ss) r.box(0, 1, 0, 1);
        if (rec->rec_type_vz) {
            if (rec->rec_int_vz == 1) r.box(-1, 0, 0, 1);
            else r.box(0, 0, 0, 1);
        }
        if (rec->rec_type_vx) {
            if (rec->rec_int_vx == 1) r.box(0, 1, -1, 0);
            else r.box(0, 1, 0, 0);
        }
    }
    x += mod->ioPx + L;
    z += mod->ioPz + T;
    if (x + r.xlo < 0 || x + r.xhi >= mod->paddedNx || z + r.zlo < 0 || z + r.zhi >= mod->paddedNz)
        verr("receiver %d at x=%g z=%g (grid ix=%d iz=%d) would be sampled outside the padded "
             "grid of %d x %d points; move it inside the model or choose another rec_int_* mode",
             i, mod->xmin + rec->posX[i], mod->zmin + rec->posZ[i], rec->gridX[i], rec->gridZ[i],
             mod->paddedNx, mod->paddedNz);
}
