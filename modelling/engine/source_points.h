// Where a source of the current shot is injected: shared by applySource and the
// save/restore of source points on edges, so both always agree on the points.
#ifndef TREMORA_SOURCE_POINTS_H
#define TREMORA_SOURCE_POINTS_H

#include <cmath>
#include "modelling.h"

namespace source_detail {

// Padded column and row of the interior origin of the grid a source type is
// injected into.
inline void injectionOrigin(const ModelGrid &mod, const SourceArray &src, const BoundaryConditions &bnd,
                            int *offX, int *offZ)
{
    const int L = (bnd.left == EDGE_PML || bnd.left == EDGE_TAPER) ? bnd.ntaper : 0;
    const int T = (bnd.top == EDGE_PML || bnd.top == EDGE_TAPER) ? bnd.ntaper : 0;
    switch (src.type) {
    case 6: *offX = mod.ioXx; *offZ = mod.ioXz; break;
    case 7: *offX = mod.ioZx; *offZ = mod.ioZz; break;
    case 2: *offX = mod.ioTx + L; *offZ = mod.ioTz + T; break;
    default: *offX = mod.ioPx + L; *offZ = mod.ioPz + T; break;
    }
}

// Padded position of source i: absolute (sourcesAtAbsolutePositions), otherwise a
// line centred on the shot.
inline void sourcePosition(const SourceArray &src, int i, int offX, int offZ, int ixsrc, int izsrc,
                           int *x, int *z)
{
    if (sourcesAtAbsolutePositions(src)) {
        *x = offX + src.gridX[i];
        *z = offZ + src.gridZ[i];
    } else {
        const int n = src.sourceCount;
        *x = offX + ixsrc - (int)std::floor((n - 1) / 2.0) + i;
        *z = offZ + izsrc;
    }
}

// A shear-stress source in the free-surface row can only be a monopole there.
inline int effectiveOrientation(const SourceArray &src, const BoundaryConditions &bnd, int izsrc)
{
    if (bnd.top == EDGE_FREE && src.type == 2 && izsrc == 0 && src.src_orient != 1) return 1;
    return src.src_orient;
}

}  // namespace source_detail

#endif
