// Acquisition diagnostics: source (or shot) and receiver positions as text files and
// marked on an image of the interior grid (sources +1, receivers -1 drawn last).
#include <cmath>
#include <cstdio>
#include <vector>

#include "common.h"
#include "output.h"

namespace {

// Writes source and receiver positions to text files and marks the same nodes on an image written
// as an SU file. The source settings select one of four branches, tested in the order random,
// plane wave, multiple signatures, plain shots. Each branch fills its own text file and draws into
// the shared PosImage; the receivers follow. Later marks overwrite earlier ones, so the drawing
// order decides what shows where they meet.
struct PosImage {
    std::vector<float> v;
    int nx, nz;
    // Marks are clipped to the image; a mark whose centre lies outside the grid is
    // not drawn at all, so a stray position never lands on the border by clamping.
    void square(int x, int z, float val)
    {
        if (x < 0 || x >= nx || z < 0 || z >= nz) return;
        // Five by five nodes; near an edge, put folds the outside part back onto the border row or
        // column.
        for (int i = x - 2; i <= x + 2; i++)
            for (int k = z - 2; k <= z + 2; k++) put(i, k, val);
    }
    void cross(int x, int z, float val)
    {
        if (x < 0 || x >= nx || z < 0 || z >= nz) return;
        put(x, z, val);
        put(x - 1, z, val);
        put(x + 1, z, val);
        put(x, z - 1, val);
        put(x, z + 1, val);
    }
    void put(int x, int z, float val)
    {
        // Folding is harmless to the position only because square and cross have already rejected
        // a centre outside the grid: at x = 0 the left arm of a cross lands on its own centre.
        x = x < 0 ? 0 : (x >= nx ? nx - 1 : x);
        z = z < 0 ? 0 : (z >= nz ? nz - 1 : z);
        // Depth runs fastest, so one image column is contiguous; the final writesufile call relies
        // on this when it passes nz before nx.
        v[(size_t)x * nz + z] = val;
    }
};

}  // namespace

int writeSrcRecPos(ModelGrid *mod, ReceiverArray *rec, SourceArray *src, ShotTable *shot)
{
    const int nx = mod->nx, nz = mod->nz;
    const float dx = mod->dx, dz = mod->dz, xmin = mod->xmin, zmin = mod->zmin;
    auto X = [&](int i) { return i * dx + xmin; };
    auto Z = [&](int k) { return k * dz + zmin; };
    PosImage img{std::vector<float>((size_t)nx * nz, 0.0f), nx, nz};

    vmess("Positions: shot=%d src=%d rec=%d", shot->nshot, src->sourceCount, rec->receiverCount);

    char name[64];
    const int nsrc = src->sourceCount;
    if (src->src_random) {
        std::snprintf(name, sizeof name, "SrcPositions%d.txt", nsrc);
        FILE *fp = outputOpen(name, false);
        for (int i = 0; i < nsrc; i++) {
            // This branch and the plain shot branch write depth first without brackets, while the
            // other lists write a bracketed pair with x first.
            std::fprintf(fp, "%f %f\n", Z(src->gridZ[i]), X(src->gridX[i]));
            img.square(src->gridX[i], src->gridZ[i], 1.0f);
        }
        outputClose(fp);
    } else if (src->plane_wave) {
        std::snprintf(name, sizeof name, "SrcPositions%d.txt", shot->nshot);
        FILE *fp = outputOpen(name, false);
        for (int i = 0; i < shot->nshot; i++)
            for (int j = 0; j < nsrc; j++) {
                // The row of sources is laid out around the shot node: with nsrc = 5 and a shot at
                // node 100, x runs from 99 to 103.
                const int x = shot->gridX[i] - (nsrc - 1) / 2 + j + 1;
                const int z = shot->gridZ[i] + 1;
                std::fprintf(fp, "(%f, %f)\n", X(x), Z(z));
                img.cross(x, z, 1.0f);
            }
        outputClose(fp);
    } else if (src->src_multiwav) {
        std::snprintf(name, sizeof name, "SrcPositions%d.txt", shot->nshot);
        FILE *fp = outputOpen(name, false);
        for (int i = 0; i < shot->nshot; i++)
            for (int j = 0; j < nsrc; j++) {
                std::fprintf(fp, "(%f, %f)\n", X(src->gridX[j]), Z(src->gridZ[j]));
                img.cross(src->gridX[j], src->gridZ[j], 1.0f);
            }
        outputClose(fp);
    } else {
        std::snprintf(name, sizeof name, "SrcPositions%d.txt", shot->nshot);
        FILE *fp = outputOpen(name, false);
        for (int i = 0; i < shot->nshot; i++) {
            std::fprintf(fp, "%f %f\n", Z(shot->gridZ[i]), X(shot->gridX[i]));
            img.square(shot->gridX[i], shot->gridZ[i], 1.0f);
        }
        outputClose(fp);
    }

    std::snprintf(name, sizeof name, "RcvPositions%d.txt", rec->receiverCount);
    FILE *fp = outputOpen(name, false);
    for (int i = 0; i < rec->receiverCount; i++) {
        img.cross(rec->gridX[i], rec->gridZ[i], -1.0f);
        // Here the text takes the receiver's own coordinates, which are relative to the grid
        // origin and need not fall on a node; the image mark stays at the grid node.
        if (rec->rec_int_vx == 3)
            std::fprintf(fp, "(%f, %f)\n", xmin + rec->posX[i], zmin + rec->posZ[i]);
        else
            std::fprintf(fp, "(%f, %f)\n", X(rec->gridX[i]), Z(rec->gridZ[i]));
    }
    outputClose(fp);

    writesufile("SrcRecPositions.su", img.v.data(), nz, nx, zmin, xmin, dz, dx);
    return 0;
}
