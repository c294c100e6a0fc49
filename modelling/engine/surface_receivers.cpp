// Pressure receivers on a free surface record only the zero the edge condition
// writes there (the default receiver line at zmin under the default free top
// does), so the run says so before the shots rather than hand back empty gathers.
#include "surface_receivers.h"

#include "common.h"

#include <cmath>

namespace {

// Which free edges hold the recorded pressure at zero at a padded point.
struct OnEdges {
    bool top, bottom, left, right;
    bool any() const { return top || bottom || left || right; }
};

// The acoustic schemes (SH included) zero the outermost pressure row or column of
// every free edge, the top on the row of `surface`. The elastic schemes record no
// pressure; their tzz is zero on the top surface where it is flat (a step of the
// topography is set from the velocities instead), while their other surface lines
// lie outside the model or carry tzz along the surface. Scheme -1 applies no edge
// condition.
OnEdges heldAtZero(const ModelGrid &mod, const BoundaryConditions &bnd, int col, int row)
{
    OnEdges e{};
    const bool acoustic = mod.ischeme == 1 || mod.ischeme == 2;
    const bool elastic = mod.ischeme == 3 || mod.ischeme == 4;
    if (!acoustic && !elastic) return e;
    if (col < 0 || col >= mod.paddedNx) return e;
    e.top = bnd.top == EDGE_FREE && bnd.surface && row == bnd.surface[col];
    if (elastic)
        e.top = e.top && (col == mod.ioPx || (col > mod.ioPx && bnd.surface[col] == bnd.surface[col - 1]));
    if (acoustic) {
        e.bottom = bnd.bottom == EDGE_FREE && row == mod.iePz - 1;
        e.left = bnd.left == EDGE_FREE && col == mod.ioPx;
        e.right = bnd.right == EDGE_FREE && col == mod.iePx - 1;
    }
    return e;
}

OnEdges both(OnEdges a, OnEdges b)
{
    return {a.top && b.top, a.bottom && b.bottom, a.left && b.left, a.right && b.right};
}

}  // namespace

void warnPressureOnFreeSurface(const ModelGrid &mod, const ReceiverArray &rec, const BoundaryConditions &bnd,
                               int offX, int offZ)
{
    // the elastic schemes record tzz where the acoustic ones record the pressure
    const bool elastic = mod.ischeme == 3 || mod.ischeme == 4;
    const char *field = elastic ? "tzz" : "pressure", *held = elastic ? "tzz" : "the pressure";
    if (!(elastic ? rec.rec_type_tzz : rec.rec_type_p) || rec.receiverCount <= 0) return;
    int count = 0, first = -1;
    OnEdges firstEdges{};
    float x = 0.0f, z = 0.0f;  // where the first one records, relative to xmin, zmin [m]
    for (int i = 0; i < rec.receiverCount; i++) {
        OnEdges e;
        float xi, zi;
        if (rec.rec_int_p == 3) {
            // Interpolated at the exact position: silent only when every grid point
            // with a weight is held at zero (the weights as the recording forms them).
            const int ix0 = (int)std::floor(rec.posX[i] / mod.dx);
            const float wx = (rec.posX[i] - ix0 * mod.dx) / mod.dx;
            const int iz0 = (int)std::floor(rec.posZ[i] / mod.dz);
            const float wz = (rec.posZ[i] - iz0 * mod.dz) / mod.dz;
            const int X = offX + ix0, Z = offZ + iz0;
            e = heldAtZero(mod, bnd, X, Z);
            if (wx != 0.0f) e = both(e, heldAtZero(mod, bnd, X + 1, Z));
            if (wz != 0.0f) e = both(e, heldAtZero(mod, bnd, X, Z + 1));
            if (wx != 0.0f && wz != 0.0f) e = both(e, heldAtZero(mod, bnd, X + 1, Z + 1));
            xi = rec.posX[i];
            zi = rec.posZ[i];
        } else {
            e = heldAtZero(mod, bnd, offX + rec.gridX[i], offZ + rec.gridZ[i]);
            xi = rec.gridX[i] * mod.dx;
            zi = rec.gridZ[i] * mod.dz;
        }
        if (!e.any()) continue;
        if (count++ == 0) {
            first = i;
            firstEdges = e;
            x = xi;
            z = zi;
        }
    }
    if (count == 0) return;

    // One grid point away from every free edge the first of them lies on.
    const float x1 = x + (firstEdges.left ? mod.dx : 0.0f) - (firstEdges.right ? mod.dx : 0.0f);
    const float z1 = z + (firstEdges.top ? mod.dz : 0.0f) - (firstEdges.bottom ? mod.dz : 0.0f);
    vwarn("%d of the %d %s receivers lie on a free surface, where %s is held at zero: "
          "move them one grid point into the model, e.g. receiver %d from (x=%.2f, z=%.2f) to "
          "(x=%.2f, z=%.2f)%s",
          count, rec.receiverCount, field, held, first, mod.xmin + x, mod.zmin + z, mod.xmin + x1,
          mod.zmin + z1,
          firstEdges.top ? " (sinkdepth=1 moves every receiver one grid point down)" : "");
}
