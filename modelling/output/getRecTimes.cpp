// Sampling of every recorded field at every receiver, one sample per call.
#include <cmath>
#include <vector>
#include "common.h"
#include "output.h"

namespace {

// Field read that yields 0 outside the padded grid: the re-timing stencils and
// the exact mode reach two points around a receiver, and a receiver may stand
// that close to the border of the grid.
struct Reader {
    // n1 is the length of one column and so the stride between columns; z runs fastest in memory.
    int n1, n2;
    float operator()(const float *f, int x, int z) const
    {
        // A null array also reads as 0, so a stencil over a field that was not passed adds
        // nothing. The index is widened before the multiplication so that a large grid cannot
        // overflow int.
        return (f && x >= 0 && x < n2 && z >= 0 && z < n1) ? f[(size_t)x * n1 + z] : 0.0f;
    }
};

}  // namespace

// Each receiver takes one of two paths: bilinear interpolation at its exact position when
// rec_int_p is 3, otherwise reads and averages around its grid node. A field is stored only when
// its flag is set and its buffer is non-null. The up/down rows are taken afterwards, once per
// call, and do not depend on that choice.
int getRecTimes(ModelGrid mod, ReceiverArray rec, BoundaryConditions bnd, int itime, int isam,
                float *vx, float *vz, float *tzz, float *txx, float *txz, float *modP,
                float *buoyVx, float *buoyVz, float *recVx, float *recVz, float *recTxx,
                float *recTzz, float *recTxz, float *recP, float *recPp, float *recSs,
                float *recUdP, float *recUdVz, int verbose)
{
    (void)itime;
    if (rec.receiverCount <= 0) return 0;
    // An index outside the trace would land in a neighbouring receiver's samples or outside the
    // buffer.
    if (isam < 0 || isam >= rec.rec_ntsam) return 0;
    const Reader f{mod.paddedNz, mod.paddedNx};
    // Only the left and top strips shift the interior's indices; strips on the right and bottom
    // lie behind it and need no offset here.
    const int L = (bnd.left == EDGE_PML || bnd.left == EDGE_TAPER) ? bnd.ntaper : 0;
    const int T = (bnd.top == EDGE_PML || bnd.top == EDGE_TAPER) ? bnd.ntaper : 0;
    // Fourth-order staggered difference weights. On a field rising by 1 per node the near pair
    // differs by 1 and the far pair by 3, giving 9/8 - 3/24 = 1.
    const float c1 = 9.0f / 8.0f, c2 = -1.0f / 24.0f;
    const float dx = mod.dx, dz = mod.dz;
    const bool acoustic = (mod.ischeme == 1);
    float *p = tzz;

    // This sum and the two gradients below are plain differences, not divided by the spacing, so
    // the factor multiplied onto them has to carry it, as W does further down.
    auto Dp = [&](int x, int z) {
        return c1 * (f(vx, x + 1, z) - f(vx, x, z) + f(vz, x, z + 1) - f(vz, x, z)) +
               c2 * (f(vx, x + 2, z) - f(vx, x - 1, z) + f(vz, x, z + 2) - f(vz, x, z - 1));
    };
    // Centred between rows z-1 and z, which is where vz(x, z) sits; Gx does the same between
    // columns for vx.
    auto Gz = [&](int x, int z) {
        return c1 * (f(p, x, z) - f(p, x, z - 1)) + c2 * (f(p, x, z + 1) - f(p, x, z - 2));
    };
    auto Gx = [&](int x, int z) {
        return c1 * (f(p, x, z) - f(p, x - 1, z)) + c2 * (f(p, x + 1, z) - f(p, x - 2, z));
    };
    // Second order, unlike Dp, and both directions are divided by dx, so it relies on square
    // cells.
    auto divergence = [&](int x, int z) {
        return (f(vx, x + 1, z) - f(vx, x, z) + f(vz, x, z + 1) - f(vz, x, z)) / dx;
    };
    auto curl = [&](int x, int z) {
        return (f(vx, x + 1, z + 1) - f(vx, x + 1, z) - f(vz, x + 1, z + 1) + f(vz, x, z + 1)) / dx;
    };

    for (int i = 0; i < rec.receiverCount; i++) {
        const size_t k = (size_t)i * rec.rec_ntsam + isam;
        if (rec.rec_int_p == 3) {
            // floor rather than a cast keeps the weight between 0 and 1 for negative positions
            // too. With dx = 5, a position of 13 gives ix0 = 2 and wx = 0.6.
            const int ix0 = (int)std::floor(rec.posX[i] / dx);
            const float wx = (rec.posX[i] - ix0 * dx) / dx;
            const int iz0 = (int)std::floor(rec.posZ[i] / dz);
            const float wz = (rec.posZ[i] - iz0 * dz) / dz;
            const int X = ix0 + mod.ioPx + L, Z = iz0 + mod.ioPz + T;
            // a and b shift the four-node cell to the staggered nodes of the field read: one
            // column for vx, one row for vz, both for txz. With wx = 0.6 and wz = 0.25 the weights
            // are 0.3, 0.45, 0.1 and 0.15, which sum to 1.
            auto bil = [&](auto &&g, int a, int b) {
                const double v = (1.0 - wz) * ((1.0 - wx) * g(X + a, Z + b) + wx * g(X + a + 1, Z + b)) +
                                 wz * ((1.0 - wx) * g(X + a, Z + b + 1) + wx * g(X + a + 1, Z + b + 1));
                return (float)v;
            };
            // arr is captured by value because it is a parameter that is gone once the reader is
            // returned.
            auto field = [&](const float *arr) { return [&f, arr](int x, int z) { return f(arr, x, z); }; };
            if (rec.rec_type_p && recP) recP[k] = bil(field(p), 0, 0);
            if (rec.rec_type_txx && recTxx) recTxx[k] = bil(field(txx), 0, 0);
            if (rec.rec_type_tzz && recTzz) recTzz[k] = bil(field(tzz), 0, 0);
            if (rec.rec_type_txz && recTxz) recTxz[k] = bil(field(txz), 1, 1);
            if (rec.rec_type_vz && recVz) recVz[k] = bil(field(vz), 0, 1);
            if (rec.rec_type_vx && recVx) recVx[k] = bil(field(vx), 1, 0);
            if (rec.rec_type_pp && recPp) recPp[k] = bil(divergence, 0, 0);
            if (rec.rec_type_ss && recSs) recSs[k] = bil(curl, 0, 0);
            // Values on this path get no half-step time shift, and rec_int_vx and rec_int_vz are
            // not consulted.
            continue;
        }

        const int ix = rec.gridX[i] + mod.ioPx + L;
        const int iz = rec.gridZ[i] + mod.ioPz + T;
        if (verbose > 3 && isam == 0) vmess("Receiver %d read at gridpoint ix=%d iz=%d", i, ix, iz);

        if (rec.rec_type_p && recP) {
            // the re-timed pressure is moved half a step back, to the velocities' time
            auto pv = [&](int x, int z) {
                return acoustic ? f(p, x, z) + 0.5f * f(modP, x, z) * Dp(x, z) : f(p, x, z);
            };
            // Mode 1 averages onto the vz node above the receiver, mode 2 onto the vx node to its
            // left. Without averaging the raw pressure is stored, at its own time.
            if (rec.rec_int_p == 1) recP[k] = 0.5f * (pv(ix, iz - 1) + pv(ix, iz));
            else if (rec.rec_int_p == 2) recP[k] = 0.5f * (pv(ix - 1, iz) + pv(ix, iz));
            else recP[k] = f(p, ix, iz);
        }
        if (rec.rec_type_txx && recTxx) recTxx[k] = f(txx, ix, iz);
        if (rec.rec_type_tzz && recTzz) recTzz[k] = f(tzz, ix, iz);
        if (rec.rec_type_txz && recTxz) {
            // The four txz nodes surround the pressure node, so their mean belongs there, like the
            // mode 2 velocities.
            if (rec.rec_int_vx == 2 || rec.rec_int_vz == 2)
                recTxz[k] = 0.25f * (f(txz, ix, iz) + f(txz, ix + 1, iz) + f(txz, ix, iz + 1) +
                                     f(txz, ix + 1, iz + 1));
            else
                recTxz[k] = f(txz, ix + 1, iz + 1);
        }
        if (rec.rec_type_pp && recPp) recPp[k] = divergence(ix, iz);
        if (rec.rec_type_ss && recSs) recSs[k] = curl(ix, iz);
        if (rec.rec_type_vz && recVz) {
            // the re-timed velocities are moved half a step forward, to the pressure's time
            auto vzt = [&](int x, int z) {
                return acoustic ? f(vz, x, z) - 0.5f * f(buoyVz, x, z) * Gz(x, z) : f(vz, x, z);
            };
            // Mode 1 brings vz onto the vx node (ix, iz) and leaves its time alone; mode 2 brings
            // it onto the pressure node, re-timed in the acoustic scheme. Otherwise the node half
            // a cell below is read raw.
            if (rec.rec_int_vz == 1)
                recVz[k] = 0.25f * (f(vz, ix, iz) + f(vz, ix - 1, iz) + f(vz, ix, iz + 1) + f(vz, ix - 1, iz + 1));
            else if (rec.rec_int_vz == 2)
                recVz[k] = 0.5f * (vzt(ix, iz) + vzt(ix, iz + 1));
            else
                recVz[k] = f(vz, ix, iz + 1);
        }
        if (rec.rec_type_vx && recVx) {
            auto vxt = [&](int x, int z) {
                return acoustic ? f(vx, x, z) - 0.5f * f(buoyVx, x, z) * Gx(x, z) : f(vx, x, z);
            };
            // Mirror of the vz case: mode 1 lands on the vz node (ix, iz), mode 2 on the pressure
            // node.
            if (rec.rec_int_vx == 1)
                recVx[k] = 0.25f * (f(vx, ix, iz) + f(vx, ix, iz - 1) + f(vx, ix + 1, iz) + f(vx, ix + 1, iz - 1));
            else if (rec.rec_int_vx == 2)
                recVx[k] = 0.5f * (vxt(ix, iz) + vxt(ix + 1, iz));
            else
                recVx[k] = f(vx, ix + 1, iz);
        }
    }

    // These buffers hold one trace per padded column, not per receiver, so they need paddedNx *
    // rec_ntsam samples. The row is that of receiver 0, whatever the depth of the others.
    if (rec.rec_type_ud && recUdP && recUdVz) {
        const int z0 = rec.gridZ[0] + mod.ioPz + T;
        const float W = mod.dt / (dx * rec.rho);
        // One allocation serves both rows: a for z0, b for z0 + 1. Columns outside the vz range
        // stay zero.
        std::vector<float> a(2 * (size_t)mod.paddedNx, 0.0f);
        float *b = a.data() + mod.paddedNx;
        for (int x = mod.ioZx; x < mod.ieZx && x < mod.paddedNx; x++) {
            if (x < 0) continue;
            // The whole of W * Gz is subtracted, a full time step ahead, where vzt applies only
            // half.
            a[x] = f(vz, x, z0) - W * Gz(x, z0);
            b[x] = f(vz, x, z0 + 1) - W * Gz(x, z0 + 1);
        }
        for (int x = 0; x < mod.paddedNx; x++) {
            const size_t kk = (size_t)x * rec.rec_ntsam + isam;
            recUdP[kk] = f(p, x, z0);
            // The mean over two rows and two times is centred on the pressure node and half a step
            // after the stored velocities, matching the pressure beside it.
            recUdVz[kk] = 0.25f * (f(vz, x, z0) + f(vz, x, z0 + 1) + a[x] + b[x]);
        }
    }
    return 0;
}
