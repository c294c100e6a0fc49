// A hand-built acoustic grid for driving the engine's routines directly: the
// records laid out as the set-up lays them out, every array owned here, and a
// runner that steps a kernel inside a team of a chosen size.
#ifndef TREMORA_TESTS_ENGINE_GRID_H
#define TREMORA_TESTS_ENGINE_GRID_H

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common.h"
#include "engine.h"

// Owns the arrays behind one small acoustic model and wires their addresses into the plain records
// the kernels take, so a test can fill fields, step them and read them back. The constructor fixes
// the layout and zeroes the fields; a medium and, if wanted, sources are set next, and run() opens
// the thread team in which step() picks the kernel by order. The records hold raw pointers into
// the vectors, so these must not be resized afterwards; moving a grid keeps the pointers valid,
// while a copy's records still point into the original.
struct EngineGrid {
    ModelGrid mod{};
    SourceArray src{};
    WaveletSpec wav{};
    BoundaryConditions bnd{};
    std::vector<float> vx, vz, p, buoyVx, buoyVz, modP;
    std::vector<float> tap, tapHalf, corner;
    std::vector<int> surface;
    std::vector<int> srcX, srcZ;
    std::vector<float> tbeg, tend;
    std::vector<float> signature;
    std::vector<float *> rows;

    // nz x nx interior of order iorder; edges top, right, bottom, left.
    EngineGrid(int nz, int nx, int iorder, int top, int right, int bottom, int left, int ntaper = 0,
               float dx = 5.0f, float dt = 0.0005f)
    {
        mod.iorder = iorder;
        mod.ischeme = 1;
        mod.nz = nz;
        mod.nx = nx;
        mod.dx = mod.dz = dx;
        mod.dt = dt;
        mod.nt = 1 << 20;
        bnd.top = top; bnd.right = right; bnd.bottom = bottom; bnd.left = left;
        bnd.ntaper = bnd.npml = ntaper;
        bnd.R = 1e-5f;
        bnd.m = 2.0f;
        // Free and rigid edges add no cells, even when ntaper is positive.
        auto ab = [&](int e) { return (e == EDGE_PML || e == EDGE_TAPER) ? ntaper : 0; };
        const int L = ab(left), R = ab(right), T = ab(top), B = ab(bottom), h = iorder / 2;
        mod.paddedNz = nz + iorder + T + B;
        mod.paddedNx = nx + iorder + L + R;
        // Velocity ranges stop at the interior and leave out the zones. With nx 45, order 4 and
        // 10-cell zones, x runs from 12 up to but not including 57, out of 69 columns.
        mod.ioXx = h + L;     mod.ieXx = nx + h + L;
        mod.ioXz = h - 1 + T; mod.ieXz = nz - 1 + h + T;
        mod.ioZx = h - 1 + L; mod.ieZx = nx - 1 + h + L;
        mod.ioZz = h + T;     mod.ieZz = nz + h + T;
        // Pressure ranges span the zones as well: the same grid gives 1 to 66, which is 45 + 20
        // columns.
        mod.ioPx = h - 1;     mod.iePx = nx - 1 + h + L + R;
        mod.ioPz = h - 1;     mod.iePz = nz - 1 + h + T + B;
        mod.ioTx = h;         mod.ieTx = nx + h + L + R;
        mod.ioTz = h;         mod.ieTz = nz + h + T + B;
        const size_t n = size() ;
        for (auto *a : {&vx, &vz, &p, &buoyVx, &buoyVz, &modP}) a->assign(n, 0.0f);
        if (ntaper > 0) {
            // The exponent's root stays below 0.30 across the zone: for 10 cells a is 0.03, so tap
            // falls from 1 to exp(-0.0729), about 0.93.
            const float a = 0.30f / ntaper;
            tap.resize(ntaper); tapHalf.resize(ntaper); corner.resize((size_t)ntaper * ntaper);
            for (int i = 0; i < ntaper; i++) {
                tap[i] = expf(-(i * a) * (i * a));
                const float f = (float)((i + 0.5) * a);
                tapHalf[i] = expf(-f * f);
                for (int k = 0; k < ntaper; k++) {
                    // Radial distance from the corner, symmetric in i and k, so that the table
                    // continues the edge profile where one index is 0.
                    const float g = (float)(std::sqrt(double(k * k + i * i)) * a);
                    corner[(size_t)i * ntaper + k] = expf(-g * g);
                }
            }
            bnd.taperProfile = tap.data();
            bnd.taperProfileHalf = tapHalf.data();
            bnd.taperCorner = corner.data();
        }
        // A flat surface on the first interior pressure row, the same row offZ() returns.
        surface.assign((size_t)mod.paddedNz + mod.paddedNx, h - 1 + T);
        bnd.surface = surface.data();
    }

    size_t size() const { return (size_t)mod.paddedNz * mod.paddedNx; }
    size_t at(int ix, int iz) const { return (size_t)ix * mod.paddedNz + iz; }
    // Padded column of interior pressure column 0; the zone width is added because ioPx lies
    // outside it.
    int offX() const { return mod.ioPx + ((bnd.left == EDGE_PML || bnd.left == EDGE_TAPER) ? bnd.ntaper : 0); }
    int offZ() const { return mod.ioPz + ((bnd.top == EDGE_PML || bnd.top == EDGE_TAPER) ? bnd.ntaper : 0); }

    // Medium of velocity c [m/s] and density rho [kg/m^3] everywhere, scaled by dt/dx
    // as the medium reader scales it.
    void homogeneous(float c, float rho)
    {
        const float s = mod.dt / mod.dx;
        for (size_t k = 0; k < size(); k++) {
            // The product of buoyancy and modP is the squared Courant number: c 2000, dt 0.0005
            // and dx 5 give 0.2 squared, or 0.04, whatever rho is.
            buoyVx[k] = buoyVz[k] = s / rho;
            modP[k] = s * rho * c * c;
        }
    }

    // Random smooth-free medium between the given bounds (tests of exact
    // arithmetic only need variety, not realism).
    void randomMedium(unsigned seed, float cmin, float cmax)
    {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> uc(cmin, cmax), ur(1000.0f, 2500.0f);
        const float s = mod.dt / mod.dx;
        for (size_t k = 0; k < size(); k++) {
            const float c = uc(gen), rho = ur(gen);
            buoyVx[k] = s / rho;
            // Differs from buoyVx, so mixing up the two arrays changes the result.
            buoyVz[k] = s / (rho * 1.1f);
            modP[k] = s * rho * c * c;
        }
    }

    // Sources: n points (absolute interior positions), each firing from t=0 with
    // one shared signature of ns samples.
    void sources(int type, int orient, const std::vector<int> &xs, const std::vector<int> &zs,
                 const std::vector<float> &sig)
    {
        srcX = xs; srcZ = zs;
        const int n = (int)xs.size();
        tbeg.assign(n, 0.0f);
        // Time of the last sample, so sig must not be empty: 3 samples end at 2 dt.
        tend.assign(n, (float)(sig.size() - 1) * mod.dt);
        signature = sig;
        rows.assign(1, signature.data());
        src = SourceArray{};
        src.sourceCount = n;
        src.type = type;
        src.src_orient = orient;
        src.gridX = srcX.data();
        src.gridZ = srcZ.data();
        src.src_random = 1;  // absolute positions
        src.src_tbeg = tbeg.data();
        src.src_tend = tend.data();
        wav = WaveletSpec{};
        wav.nt = (int)sig.size();
        wav.nx = 1;
        wav.dt = mod.dt;
    }

    static std::vector<float> ricker(int ns, float dt, float f, float t0)
    {
        std::vector<float> w(ns);
        for (int i = 0; i < ns; i++) {
            const double a = M_PI * f * (i * dt - t0);
            w[i] = (float)((1 - 2 * a * a) * std::exp(-a * a));
        }
        return w;
    }

    // nsteps of the acoustic kernel of the grid's order on a team of nthreads.
    void run(int nsteps, int nthreads, int firstStep = 0)
    {
        omp_set_dynamic(0);
#pragma omp parallel num_threads(nthreads)
        {
            // Runs on each thread, since the floating-point mode is per thread.
            setFlushToZero();
            // Every thread walks all the steps; the kernels divide the work within each one.
            for (int it = firstStep; it < firstStep + nsteps; it++) step(it);
        }
    }

    void step(int it)
    {
        // Null until sources() has been called, when sourceCount is still 0.
        auto *rw = rows.empty() ? nullptr : rows.data();
        switch (mod.iorder) {
        case 2: acoustic2(mod, src, wav, bnd, it, 0, 0, rw, vx.data(), vz.data(), p.data(), buoyVx.data(), buoyVz.data(), modP.data(), 0); break;
        case 4: acoustic4(mod, src, wav, bnd, it, 0, 0, rw, vx.data(), vz.data(), p.data(), buoyVx.data(), buoyVz.data(), modP.data(), 0); break;
        default: acoustic6(mod, src, wav, bnd, it, 0, 0, rw, vx.data(), vz.data(), p.data(), buoyVx.data(), buoyVz.data(), modP.data(), 0); break;
        }
    }
};

inline bool sameBits(const std::vector<float> &a, const std::vector<float> &b)
{
    // Compares bytes, so 0 and -0 differ while identical NaNs match; the size test keeps memcmp
    // within both arrays.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

#endif
