// Save and restore of source points on free and rigid edges: boundariesV would
// otherwise overwrite a source injected on the edge it enforces.
#include <cstdlib>
#include "common.h"
#include "engine.h"
#include "step_barrier.h"
#include "source_points.h"

using namespace source_detail;

namespace {

// Slots of source i: index i holds the injection point, index n + i the second
// set that shifted dipole patterns need. src1x/src2x take vx, txx or txz values,
// src1z/src2z vz, tzz or the pressure.
float *src1x = nullptr, *src1z = nullptr, *src2x = nullptr, *src2z = nullptr;
int slotCount = 0;  // 2 * sourceCount

struct Point {
    float *f;
    int x, z;
    float **slots;  // one of the four slot arrays
    int slot;       // index in it
};

// Every point the injection of source i may change, in the slots named by the
// field conventions above. Returns the number of points (at most 8).
int edgePoints(const ModelGrid &mod, const SourceArray &src, const BoundaryConditions &bnd, int i, int x,
               int z, int offZ, int orient, float *vx, float *vz, float *tzz, float *txx, float *txz,
               Point *pt)
{
    const int n = src.sourceCount;
    int k = 0;
    auto put = [&](float *f, int px, int pz, float **slots, int slot) { pt[k++] = Point{f, px, pz, slots, slot}; };
    const int hi = n + i;  // second set of slots
    if (src.type == 6) { put(vx, x, z, &src1x, i); return k; }
    if (src.type == 7) { put(vz, x, z, &src1z, i); return k; }

    if (mod.ischeme <= 2) {
        if (src.type != 1) return 0;
        switch (orient) {
        case 1: put(tzz, x, z, &src1z, i); break;
        case 2: put(tzz, x, z, &src1z, i); put(tzz, x, z + 1, &src2z, i); break;
        case 3: put(tzz, x, z, &src1z, i); put(tzz, x - 1, z, &src2z, i); break;
        case 4:
            if (z > offZ) put(tzz, x, z - 1, &src1z, i);
            if (z < offZ + mod.nz - 1) put(tzz, x, z + 1, &src2z, i);
            break;
        case 5: put(tzz, x, z, &src1z, i); put(tzz, x + 1, z, &src2z, i); break;
        default: break;
        }
        return k;
    }

    switch (src.type) {
    case 1:
        if (orient == 4) {
            if (z > offZ) { put(txx, x, z - 1, &src1x, i); put(tzz, x, z - 1, &src1z, i); }
            if (z < offZ + mod.nz - 1) { put(txx, x, z + 1, &src2x, i); put(tzz, x, z + 1, &src2z, i); }
        } else {
            put(txx, x, z, &src1x, i);
            put(tzz, x, z, &src1z, i);
            int px = x, pz = z;
            if (orient == 2) pz = z + 1;
            else if (orient == 3) px = x - 1;
            else if (orient == 5) px = x + 1;
            if (orient == 2 || orient == 3 || orient == 5) {
                put(txx, px, pz, &src2x, i);
                put(tzz, px, pz, &src2z, i);
            }
        }
        break;
    case 2: {
        // In the free-surface row the source splits over the two shear points
        // above it; a dipole partner then needs a third (and fourth) slot, taken
        // from the second set, which shear sources otherwise leave unused.
        const bool split = (z == offZ && bnd.top == EDGE_FREE);
        if (split) { put(txz, x - 1, z - 1, &src1x, i); put(txz, x, z - 1, &src2x, i); }
        else put(txz, x, z, &src1x, i);
        float **p2 = split ? &src1x : &src2x;
        const int s2 = split ? hi : i;
        if (orient == 2) put(txz, x, z + 1, p2, s2);
        else if (orient == 3) put(txz, x - 1, z, p2, s2);
        else if (orient == 4) {
            if (split) put(txz, x, z, &src1x, hi);
            put(txz, x, z + 1, split ? &src2x : &src2x, split ? hi : i);
        } else if (orient == 5) put(txz, x + 1, z, p2, s2);
        break;
    }
    case 3: put(tzz, x, z, &src1z, i); break;
    case 4: put(txx, x, z, &src1x, i); break;
    case 5:
    case 8: {
        auto four = [&](int dx, int dz, int slot) {
            if (src.type == 5) {
                put(vx, x + dx, z + dz, &src1x, slot); put(vx, x + dx, z + dz - 1, &src2x, slot);
                put(vz, x + dx, z + dz, &src1z, slot); put(vz, x + dx - 1, z + dz, &src2z, slot);
            } else {
                put(vx, x + dx + 1, z + dz, &src1x, slot); put(vz, x + dx, z + dz + 1, &src1z, slot);
                put(vx, x + dx, z + dz, &src2x, slot); put(vz, x + dx, z + dz, &src2z, slot);
            }
        };
        four(0, 0, i);
        if (orient == 2) four(0, 1, hi);
        else if (orient == 3) four(1, 0, hi);
        break;
    }
    default: break;
    }
    return k;
}

// Whether source (x, z) lies on a free or rigid edge that boundariesV acts on.
// The top free edge follows the topography row of the source's column; the
// acoustic free surfaces zero the last model column and row, the elastic ones
// the line just past them.
bool onEdge(const ModelGrid &mod, const BoundaryConditions &bnd, int x, int z, int offX, int offZ)
{
    auto hard = [](int code) { return code == EDGE_FREE || code == EDGE_RIGID; };
    const int last = (mod.ischeme <= 2) ? 1 : 0;
    if (hard(bnd.left) && x <= offX + 1) return true;
    if (hard(bnd.right) && x >= offX + mod.nx - last) return true;
    if (bnd.top == EDGE_FREE) {
        int s = offZ;
        if (bnd.surface && x >= 0 && x < mod.paddedNx) s = bnd.surface[x];
        if (z <= s + 1) return true;
    } else if (bnd.top == EDGE_RIGID && z <= offZ + 1) {
        return true;
    }
    if (hard(bnd.bottom) && z >= offZ + mod.nz - last) return true;
    return false;
}

int saveOrRestore(bool store, ModelGrid mod, SourceArray src, BoundaryConditions bnd, int ixsrc,
                  int izsrc, float *vx, float *vz, float *tzz, float *txx, float *txz, int verbose)
{
    int offX, offZ;
    injectionOrigin(mod, src, bnd, &offX, &offZ);
    const int orient = effectiveOrientation(src, bnd, izsrc);
    const int n1 = mod.paddedNz, n2 = mod.paddedNx;
    const int n = (2 * src.sourceCount <= slotCount) ? src.sourceCount : slotCount / 2;
    // Without a source on a free or rigid edge a restore has nothing to write,
    // and the barrier of the save and those of boundariesV already order every
    // write of the step; every thread sees the same answer, so all skip it
    // together. The save keeps its barrier: boundariesV relies on it.
    if (!store) {
        bool any = false;
        for (int i = 0; i < n && !any; i++) {
            int x, z;
            sourcePosition(src, i, offX, offZ, ixsrc, izsrc, &x, &z);
            any = onEdge(mod, bnd, x, z, offX, offZ);
        }
        if (!any) return 0;
    }
    for (int i = crewLo(0, n), iEnd = crewHi(0, n); i < iEnd; i++) {
        int x, z;
        sourcePosition(src, i, offX, offZ, ixsrc, izsrc, &x, &z);
        if (!onEdge(mod, bnd, x, z, offX, offZ)) continue;
        if (verbose >= 5) {
            if (store) vmess("source at x=%d z=%d stored before free surface", x, z);
            else vmess("source at x=%d z=%d restored at free surface", x, z);
        }
        Point pt[8];
        const int np = edgePoints(mod, src, bnd, i, x, z, offZ, orient, vx, vz, tzz, txx, txz, pt);
        for (int k = 0; k < np; k++) {
            const Point &q = pt[k];
            if (!q.f || q.x < 0 || q.x >= n2 || q.z < 0 || q.z >= n1) continue;
            float &cell = q.f[(size_t)q.x * n1 + q.z];
            float &slot = (*q.slots)[q.slot];
            if (store) slot = cell;
            else cell = slot;
        }
    }
    stepBarrier();
    return 0;
}

}  // namespace

void allocStoreSourceOnSurface(SourceArray src)
{
    const int n = src.sourceCount > 0 ? src.sourceCount : 0;
    slotCount = 2 * n;
    const size_t m = (size_t)(slotCount > 0 ? slotCount : 1);
    src1x = (float *)calloc(m, sizeof(float));
    src1z = (float *)calloc(m, sizeof(float));
    src2x = (float *)calloc(m, sizeof(float));
    src2z = (float *)calloc(m, sizeof(float));
    if (!src1x || !src1z || !src2x || !src2z)
        verr("cannot allocate the save slots of %d source points", slotCount);
}

void freeStoreSourceOnSurface()
{
    free(src1x); free(src1z); free(src2x); free(src2z);
    src1x = src1z = src2x = src2z = nullptr;
    slotCount = 0;
}

int storeSourceOnSurface(ModelGrid mod, SourceArray src, BoundaryConditions bnd, int ixsrc, int izsrc,
                         float *vx, float *vz, float *tzz, float *txx, float *txz, int verbose)
{
    return saveOrRestore(true, mod, src, bnd, ixsrc, izsrc, vx, vz, tzz, txx, txz, verbose);
}

int reStoreSourceOnSurface(ModelGrid mod, SourceArray src, BoundaryConditions bnd, int ixsrc, int izsrc,
                           float *vx, float *vz, float *tzz, float *txx, float *txz, int verbose)
{
    return saveOrRestore(false, mod, src, bnd, ixsrc, izsrc, vx, vz, tzz, txx, txz, verbose);
}
