// Injection of the shot's sources into the wavefield at one time step.
#include <cmath>
#include "common.h"
#include "engine.h"
#include "step_barrier.h"
#include "source_points.h"

using namespace source_detail;

namespace {

int first = 1;  // the monopole-reset note is printed once per run

// Bounds-checked update: a dipole partner or a line source near the border of
// the padded grid must never write outside it.
struct Grid {
    int n1, n2;
    void add(float *f, int x, int z, float v) const
    {
        if (f && x >= 0 && x < n2 && z >= 0 && z < n1) f[(size_t)x * n1 + z] += v;
    }
    float at(const float *f, int x, int z) const
    {
        return (f && x >= 0 && x < n2 && z >= 0 && z < n1) ? f[(size_t)x * n1 + z] : 0.0f;
    }
};

// The five pressure patterns, also used on txx and tzz of the elastic schemes.
void pressurePattern(const Grid &g, float *f, int orient, int x, int z, float a, int offZ, int nz)
{
    switch (orient) {
    case 1: g.add(f, x, z, a); break;
    case 2: g.add(f, x, z, a); g.add(f, x, z + 1, -a); break;
    case 3: g.add(f, x, z, a); g.add(f, x - 1, z, -a); break;
    case 4:
        if (z > offZ) g.add(f, x, z - 1, a * 0.5f);
        if (z < offZ + nz - 1) g.add(f, x, z + 1, -(a * 0.5f));
        break;
    case 5: g.add(f, x, z, a); g.add(f, x + 1, z, -a); break;
    default: break;
    }
}

}  // namespace

int applySource(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd, int itime,
                int ixsrc, int izsrc, float *vx, float *vz, float *tzz, float *txx, float *txz,
                float *buoyVx, float *buoyVz, float *modP, float **src_nwav, int verbose)
{
    // One thread adds all sources in source order. Sources may share grid points
    // (coinciding positions, dipole partners); a fixed order of the additions is
    // what makes the result identical for every thread count, and the work is a
    // handful of points per step.
    if (crewIndex() == 0) {
        int offX, offZ;
        injectionOrigin(mod, src, bnd, &offX, &offZ);
        const int orient = effectiveOrientation(src, bnd, izsrc);
        if (orient != src.src_orient && first) {
            first = 0;
            vmess("Only monopole Txz source allowed at surface. Reset to monopole");
        }
        const Grid g{mod.paddedNz, mod.paddedNx};
        const float rdx = 1.0f / mod.dx, rdt = 1.0f / mod.dt;
        const int n = src.sourceCount;
        const float t = itime * mod.dt;
        for (int i = 0; i < n; i++) {
            int x, z;
            sourcePosition(src, i, offX, offZ, ixsrc, izsrc, &x, &z);
            if (!(src.src_tbeg[i] <= t && t < src.src_tend[i])) continue;

            // the signature row of this source and its length
            int row = 0;
            if (src.src_multiwav) row = wav.nx > 0 ? (i < wav.nx ? i : wav.nx - 1) : 0;
            const float *w_row = src_nwav[row];
            const long len = wav.wav_random ? (long)wav.nsamp[row] : (long)wav.nt;

            const float s = (t - src.src_tbeg[i]) * rdt;
            const long i0 = (long)std::floor(s);
            if (i0 < 0 || i0 >= len) continue;
            const float next = (i0 + 1 < len) ? w_row[i0 + 1] : 0.0f;
            float w = ((float)(i0 + 1) - s) * w_row[i0] + (s - (float)i0) * next;
            if (w == 0.0f) continue;
            if (x - offX < 0 || x - offX > mod.nx) continue;

            if (verbose >= 4 && itime == 0)
                vmess("Source %d positioned at grid ix=%d iz=%d", i, x, z);
            if (verbose > 5)
                vmess("Source %d at grid [ix=%d,iz=%d] at itime %d has value %e", i, x, z, itime, w);

            const int W = src.src_window;
            if (n > 1 && W != 0) {
                float f = 1.0f;
                if (i < W)
                    f = (float)std::cos(M_PI / 2.0 * (double)(W - i) / W);
                else if (i > n - W + 1)
                    f = (float)std::cos(M_PI / 2.0 * (double)(i - n - 1 + W) / W);
                w *= f * f;
            }

            const float mp = g.at(modP, x, z);
            const float a0 = (float)((double)w * mp / mod.dx);
            // Force terms are buoyancy * w / dx, formed directly: going through
            // a0 / modP would divide by zero where the modulus is zero (air).
            auto force = [&](const float *b) { return (float)((double)g.at(b, x, z) * w / mod.dx); };

            if (src.type == 6) {
                g.add(vx, x, z, force(buoyVx));
                continue;
            }
            if (src.type == 7) {
                g.add(vz, x, z, force(buoyVz));
                continue;
            }

            if (mod.ischeme <= 2) {
                if (src.type == 1) {
                    const float a = (orient == 1) ? a0 : a0 * rdx;
                    pressurePattern(g, tzz, orient, x, z, a, offZ, mod.nz);
                }
                continue;
            }

            switch (src.type) {
            case 1:
                pressurePattern(g, txx, orient, x, z, a0, offZ, mod.nz);
                pressurePattern(g, tzz, orient, x, z, a0, offZ, mod.nz);
                break;
            case 2:
                if (z == offZ && bnd.top == EDGE_FREE) {
                    g.add(txz, x - 1, z - 1, a0);
                    g.add(txz, x, z - 1, a0);
                } else {
                    g.add(txz, x, z, a0);
                }
                if (orient == 2) g.add(txz, x, z + 1, -a0);
                else if (orient == 3) g.add(txz, x - 1, z, -a0);
                else if (orient == 4) { g.add(txz, x, z, -2.0f * a0); g.add(txz, x, z + 1, a0); }
                else if (orient == 5) g.add(txz, x + 1, z, -a0);
                break;
            case 3: g.add(tzz, x, z, a0); break;
            case 4: g.add(txx, x, z, a0); break;
            case 5: {
                float sv = force(buoyVx) * rdx;
                if (orient == 3) sv = -sv;
                g.add(vx, x, z, sv); g.add(vx, x, z - 1, -sv);
                g.add(vz, x, z, -sv); g.add(vz, x - 1, z, sv);
                if (orient == 2) {
                    g.add(vx, x, z + 1, -sv); g.add(vx, x, z, sv);
                    g.add(vz, x, z + 1, sv); g.add(vz, x - 1, z + 1, -sv);
                } else if (orient == 3) {
                    g.add(vx, x + 1, z, -sv); g.add(vx, x + 1, z - 1, sv);
                    g.add(vz, x + 1, z, sv); g.add(vz, x, z, -sv);
                }
                break;
            }
            case 8: {
                float sv = force(buoyVx) * rdx;
                if (orient == 3) sv = -sv;
                g.add(vx, x + 1, z, sv); g.add(vx, x, z, -sv);
                g.add(vz, x, z + 1, sv); g.add(vz, x, z, -sv);
                if (orient == 2) {
                    g.add(vx, x + 1, z + 1, -sv); g.add(vx, x, z + 1, sv);
                    g.add(vz, x, z + 2, -sv); g.add(vz, x, z + 1, sv);
                } else if (orient == 3) {
                    g.add(vx, x + 2, z, -sv); g.add(vx, x + 1, z, sv);
                    g.add(vz, x + 1, z + 1, -sv); g.add(vz, x + 1, z, sv);
                }
                break;
            }
            default: break;
            }
        }
    }
    stepBarrier();
    return 0;
}
