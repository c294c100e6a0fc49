// Perfectly matched layer of the acoustic scheme: damping profile, the per-stage
// work arrays and the zones both stages walk.
//
// Layer k = 0 is the strip cell next to the interior, k = npml-1 the outermost.
// The memory variables live only in the strips: x-memory for the left and right
// strips (rows of the strip, corners included), z-memory for the top and bottom
// strips (columns of the strip, corners included). The x-memory is kept layer by
// layer with the rows contiguous, so a strip column walks its memory with unit
// stride like every other array; the z-memory is column by column with the layers
// contiguous, which is unit stride down a top or bottom strip already.
#include "boundaries_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common.h"

namespace edges {

namespace {

struct StageArrays {
    float *xmem = nullptr;   // 2*npml*paddedNz: [(side*npml + k)*paddedNz + iz], side 0 left, 1 right
    float *zmem = nullptr;   // 2*paddedNx*npml: [(side*paddedNx + ix)*npml + k], side 0 top, 1 bottom
    float *sigmu = nullptr;  // npml damping values [1/s]
    float *RA = nullptr;     // npml values 1/(1 + dt*sigmu/2)
    // Velocity stage only: the profile where the velocities of layer k actually
    // sit, half a cell toward the interior (left and top strips) or toward the
    // outer edge (right and bottom strips) of the pressure point of layer k.
    float *sigmuIn = nullptr, *RAIn = nullptr;
    float *sigmuOut = nullptr, *RAOut = nullptr;
    int allocated = 0;
};

StageArrays stages[2];

float *zeroed(size_t n)
{
    float *p = static_cast<float *>(std::calloc(n ? n : 1, sizeof(float)));
    if (!p) verr("PML: cannot allocate %zu floats for the layer's work arrays", n);
    return p;
}

}  // namespace

bool pmlAnyEdge(const BoundaryConditions &bnd)
{
    return bnd.top == EDGE_PML || bnd.bottom == EDGE_PML || bnd.left == EDGE_PML ||
           bnd.right == EDGE_PML;
}

void pmlRelease(PmlStage stage)
{
    StageArrays &s = stages[stage];
    if (!s.allocated) return;
    std::free(s.xmem);
    std::free(s.zmem);
    std::free(s.sigmu);
    std::free(s.RA);
    std::free(s.sigmuIn);
    std::free(s.RAIn);
    std::free(s.sigmuOut);
    std::free(s.RAOut);
    s = StageArrays();
}

void pmlCreate(PmlStage stage, const ModelGrid &mod, const BoundaryConditions &bnd, int verbose)
{
    pmlRelease(stage);
    const int n = bnd.npml;
    if (mod.ischeme == 1) {
        // Outside these ranges the profile is NaN or infinite and the layer would
        // silently fill the model with garbage.
        if (!(bnd.R > 0.0f && bnd.R < 1.0f))
            verr("PML: reflection coefficient R=%g must lie strictly between 0 and 1", bnd.R);
        if (!(bnd.m >= 0.0f)) verr("PML: profile exponent m=%g must not be negative", bnd.m);
    }
    StageArrays &s = stages[stage];
    s.xmem = zeroed(size_t(2) * mod.paddedNz * n);
    s.zmem = zeroed(size_t(2) * mod.paddedNx * n);
    s.sigmu = zeroed(n);
    s.RA = zeroed(n);
    if (stage == PML_VELOCITY) {
        s.sigmuIn = zeroed(n);
        s.RAIn = zeroed(n);
        s.sigmuOut = zeroed(n);
        s.RAOut = zeroed(n);
    }
    s.allocated = 1;

    // A one-cell layer has no profile (the ramp divides by npml-1); its only cell
    // is layer 0, which is undamped in every profile, so it is left undamped.
    float sigmax = 0.0f;
    if (n >= 2) {
        const float width = float(n - 1) * mod.dx;
        sigmax = float(3.0 * mod.cp_min * std::log(1.0 / bnd.R) / (2.0 * width));
    }
    // The damping at relative depth r of the layer, and its update factor.
    const auto profile = [&](double r) { return float(sigmax * std::pow(r, double(bnd.m))); };
    const auto factor = [&](float sigma) { return float(1.0 / (1.0 + 0.5 * mod.dt * sigma)); };
    for (int k = 0; k < n; k++) {
        float r = 0.0f;
        if (n >= 2) {
            r = float(k * (1.0 / (n - 1)));
            s.sigmu[k] = profile(double(r));
        } else {
            s.sigmu[k] = 0.0f;
        }
        s.RA[k] = factor(s.sigmu[k]);
        if (stage == PML_VELOCITY && verbose >= 3)
            vmess("PML: sigmax=%e cp=%e sigmu[%d]=%e %e", sigmax, mod.cp_min, k, s.sigmu[k], r);
    }
    if (stage != PML_VELOCITY) return;
    // The pressure of layer k lies k+1 cells out from the last interior pressure
    // point, but the velocity of layer k lies k+1/2 cells out in the left and top
    // strips and k+3/2 in the right and bottom ones. Damping the velocities with
    // the pressure's profile misplaces the layer by half a cell in opposite
    // directions on opposite sides: the layer then reflects some hundred times
    // its design coefficient R, most of all in the top-left and bottom-right
    // corners where both offsets add. The same profile, evaluated where each
    // velocity sits, brings the echo down to about R.
    for (int k = 0; k < n; k++) {
        float in = 0.0f, out = 0.0f;
        if (n >= 2) {
            in = profile(std::max(0.0, (k - 0.5) / (n - 1)));
            out = profile((k + 0.5) / (n - 1));
        }
        s.sigmuIn[k] = in;
        s.RAIn[k] = factor(in);
        s.sigmuOut[k] = out;
        s.RAOut[k] = factor(out);
    }
}

namespace {

// Damping across x in the left (side 0) or right (side 1) strip whose layer 0 is
// column c0 and whose layers grow in direction dir (-1 left, +1 right).
Damping acrossX(const StageArrays &s, int side, int c0, int dir, int n, int nzp)
{
    Damping d{};
    d.sigmu = s.sigmu;
    d.RA = s.RA;
    d.mem = s.xmem;
    d.ko = -dir * c0;
    d.kx = dir;
    d.kz = 0;
    d.mo = (side * n - dir * c0) * nzp;  // (side*n + k)*nzp + iz
    d.mx = dir * nzp;
    d.mz = 1;
    return d;
}

// Damping across z in the top (side 0) or bottom (side 1) strip whose layer 0 is
// row r0 and whose layers grow in direction dir (-1 top, +1 bottom).
Damping acrossZ(const StageArrays &s, int side, int r0, int dir, int n, int nxp)
{
    Damping d{};
    d.sigmu = s.sigmu;
    d.RA = s.RA;
    d.mem = s.zmem;
    d.ko = -dir * r0;
    d.kx = 0;
    d.kz = dir;
    d.mo = side * nxp * n - dir * r0;  // (side*nxp + ix)*n + k
    d.mx = n;
    d.mz = dir;
    return d;
}

Zone zone(int x0, int x1, int z0, int z1, int op)
{
    Zone z{};
    z.x0 = x0;
    z.x1 = x1;
    z.z0 = z0;
    z.z1 = z1;
    z.op = op;
    return z;
}

Zone zone(int x0, int x1, int z0, int z1, int op, const Damping &d0)
{
    Zone z = zone(x0, x1, z0, z1, op);
    z.d[0] = d0;
    return z;
}

Zone zone(int x0, int x1, int z0, int z1, int op, const Damping &dx, const Damping &dz)
{
    Zone z = zone(x0, x1, z0, z1, op, dx);
    z.d[1] = dz;
    return z;
}

}  // namespace

void pmlVelocityZones(const ModelGrid &m, const BoundaryConditions &b, ZoneList &L)
{
    const StageArrays &s = stages[PML_VELOCITY];
    const int n = b.npml, nzp = m.paddedNz, nxp = m.paddedNx;
    if (n <= 0 || !s.allocated) return;
    const bool top = b.top == EDGE_PML, bottom = b.bottom == EDGE_PML;
    const bool left = b.left == EDGE_PML, right = b.right == EDGE_PML;
    Damping xl = acrossX(s, 0, m.ioXx - 1, -1, n, nzp);
    Damping xr = acrossX(s, 1, m.ieXx, +1, n, nzp);
    Damping zt = acrossZ(s, 0, m.ioZz - 1, -1, n, nxp);
    Damping zb = acrossZ(s, 1, m.ieZz, +1, n, nxp);
    xl.sigmu = zt.sigmu = s.sigmuIn;
    xl.RA = zt.RA = s.RAIn;
    xr.sigmu = zb.sigmu = s.sigmuOut;
    xr.RA = zb.RA = s.RAOut;
    if (left) {
        L.add(zone(m.ioXx - n, m.ioXx, m.ioXz, m.ieXz, VX_PML_X, xl), nzp, nxp);
        L.add(zone(m.ioZx - n, m.ioZx, m.ioZz, m.ieZz, VZ_PLAIN), nzp, nxp);
        if (top) {
            L.add(zone(m.ioXx - n, m.ioXx, m.ioXz - n, m.ioXz, VX_PML_X, xl), nzp, nxp);
            L.add(zone(m.ioZx - n, m.ioZx, m.ioZz - n, m.ioZz, VZ_PML_Z, zt), nzp, nxp);
        }
    }
    if (right) {
        L.add(zone(m.ieXx, m.ieXx + n, m.ioXz, m.ieXz, VX_PML_X, xr), nzp, nxp);
        L.add(zone(m.ieZx, m.ieZx + n, m.ioZz, m.ieZz, VZ_PLAIN), nzp, nxp);
        if (top) {
            L.add(zone(m.ieXx, m.ieXx + n, m.ioXz - n, m.ioXz, VX_PML_X, xr), nzp, nxp);
            L.add(zone(m.ieZx, m.ieZx + n, m.ioZz - n, m.ioZz, VZ_PML_Z, zt), nzp, nxp);
        }
    }
    if (top) {
        L.add(zone(m.ioZx, m.ieZx, m.ioZz - n, m.ioZz, VZ_PML_Z, zt), nzp, nxp);
        L.add(zone(m.ioXx, m.ieXx, m.ioXz - n, m.ioXz, VX_PLAIN), nzp, nxp);
    }
    if (bottom) {
        L.add(zone(m.ioZx, m.ieZx, m.ieZz, m.ieZz + n, VZ_PML_Z, zb), nzp, nxp);
        L.add(zone(m.ioXx, m.ieXx, m.ieXz, m.ieXz + n, VX_PLAIN), nzp, nxp);
        if (left) {
            L.add(zone(m.ioZx - n, m.ioZx, m.ieZz, m.ieZz + n, VZ_PML_Z, zb), nzp, nxp);
            L.add(zone(m.ioXx - n, m.ioXx, m.ieXz, m.ieXz + n, VX_PML_X, xl), nzp, nxp);
        }
        if (right) {
            L.add(zone(m.ieZx, m.ieZx + n, m.ieZz, m.ieZz + n, VZ_PML_Z, zb), nzp, nxp);
            L.add(zone(m.ieXx, m.ieXx + n, m.ieXz, m.ieXz + n, VX_PML_X, xr), nzp, nxp);
        }
    }
}

void pmlPressureZones(const ModelGrid &m, const BoundaryConditions &b, ZoneList &L)
{
    const StageArrays &s = stages[PML_PRESSURE];
    const int n = b.npml, nzp = m.paddedNz, nxp = m.paddedNx;
    if (n <= 0 || !s.allocated) return;
    const bool top = b.top == EDGE_PML, bottom = b.bottom == EDGE_PML;
    const bool left = b.left == EDGE_PML, right = b.right == EDGE_PML;
    // The kernels have advanced the pressure inside these narrowed bounds.
    const Rect in = pressureInterior(m, b);
    const int x0 = in.x0, x1 = in.x1, z0 = in.z0, z1 = in.z1;
    const Damping xl = acrossX(s, 0, x0 - 1, -1, n, nzp);
    const Damping xr = acrossX(s, 1, x1, +1, n, nzp);
    const Damping zt = acrossZ(s, 0, z0 - 1, -1, n, nxp);
    const Damping zb = acrossZ(s, 1, z1, +1, n, nxp);
    if (top) L.add(zone(x0, x1, z0 - n, z0, P_STRIP_Z, zt), nzp, nxp);
    if (left) {
        L.add(zone(x0 - n, x0, z0, z1, P_STRIP_X, xl), nzp, nxp);
        if (top) L.add(zone(x0 - n, x0, z0 - n, z0, P_CORNER_XZ, xl, zt), nzp, nxp);
    }
    if (right) {
        L.add(zone(x1, x1 + n, z0, z1, P_STRIP_X, xr), nzp, nxp);
        if (top) L.add(zone(x1, x1 + n, z0 - n, z0, P_CORNER_XZ, xr, zt), nzp, nxp);
    }
    if (bottom) {
        L.add(zone(x0, x1, z1, z1 + n, P_STRIP_Z, zb), nzp, nxp);
        if (right) L.add(zone(x1, x1 + n, z1, z1 + n, P_CORNER_ZX, xr, zb), nzp, nxp);
        if (left) L.add(zone(x0 - n, x0, z1, z1 + n, P_CORNER_ZX, xl, zb), nzp, nxp);
    }
}

}  // namespace edges
