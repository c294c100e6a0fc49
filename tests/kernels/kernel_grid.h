// A small hand-built grid for driving the kernels directly: records filled with
// the padded-grid layout of the set-up, every array owned here, and a runner that
// steps one kernel inside a parallel team of a chosen size.
#ifndef TREMORA_TESTS_KERNEL_GRID_H
#define TREMORA_TESTS_KERNEL_GRID_H

#include "engine.h"
#include "kernels.h"
#include "setup/setup.h"

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

// The order of these values must match the name table in schemeName, which is indexed by the value
// itself; a new scheme also needs its own case in stepInTeam.
enum Scheme { kElastic4, kElastic6, kViscoElastic4, kViscoAcoustic4, kSH4, kQr, kAcoustic4 };

inline const char *schemeName(Scheme s)
{
    static const char *n[] = {"elastic4", "elastic6", "viscoelastic4", "viscoacoustic4",
                              "acousticSH4", "acoustic4_qr", "acoustic4"};
    return n[s];
}

// Typical use is to construct the grid, fill the medium with homogeneous (plus relaxation for the
// visco schemes) or with readMedium, write a start field into the stress or velocity vectors, then
// call run. The bnd record only borrows the taper and surface vectors, so its pointers hold while
// this object lives and those vectors keep their storage.
struct KernelGrid {
    ModelGrid mod{};
    SourceArray src{};
    WaveletSpec wav{};
    BoundaryConditions bnd{};
    std::vector<float> vx, vz, tzz, txx, txz;
    std::vector<float> buoyVx, buoyVz, modP, modLambda, modMu;
    // relaxSigma holds an inverse time (1/s), whereas relaxEpsP and relaxEpsS hold times (s), so a
    // comparison has to invert the first.
    std::vector<float> relaxSigma, relaxEpsP, relaxEpsS;
    std::vector<float> memP, memTxx, memTzz, memTxz;
    std::vector<float> tapHalf, tap, corner;
    std::vector<int> surface;

    // nz x nx interior, order iorder, edges of one type with width ntaper.
    KernelGrid(int nz, int nx, int iorder, int edge = 0, int ntaper = 0, float dx = 5.0f,
               float dt = 0.0005f)
    {
        mod.iorder = iorder;
        // stepInTeam chooses the kernel from its Scheme argument, not from this value. A test that
        // goes through readMedium for a visco scheme sets ischeme itself beforehand.
        mod.ischeme = 3;
        mod.nz = nz;
        mod.nx = nx;
        mod.dx = mod.dz = dx;
        mod.dt = dt;
        mod.qr = 0.0f;
        bnd.top = bnd.bottom = bnd.left = bnd.right = edge;
        bnd.ntaper = bnd.npml = ntaper;
        bnd.R = 1e-5f;
        bnd.m = 2.0f;
        // Only PML and taper edges widen the grid. With another edge type a nonzero ntaper still
        // builds the profiles below but adds no points.
        const int ab = (edge == EDGE_PML || edge == EDGE_TAPER) ? ntaper : 0;
        const int L = ab, R = ab, T = ab, B = ab, h = iorder / 2;
        mod.paddedNz = nz + iorder + T + B;
        mod.paddedNx = nx + iorder + L + R;
        // The X and Z ranges cover the interior alone (end minus start is nx or nz), while the P
        // and T ranges also take in the absorbing layers. For nx = 360, order 4 and no edges: h =
        // 2, paddedNx = 364, Xx runs from 2 to 362 and Px from 1 to 361.
        mod.ioXx = h + L;     mod.ieXx = nx + h + L;
        mod.ioXz = h - 1 + T; mod.ieXz = nz - 1 + h + T;
        mod.ioZx = h - 1 + L; mod.ieZx = nx - 1 + h + L;
        mod.ioZz = h + T;     mod.ieZz = nz + h + T;
        mod.ioPx = h - 1;     mod.iePx = nx - 1 + h + L + R;
        mod.ioPz = h - 1;     mod.iePz = nz - 1 + h + T + B;
        mod.ioTx = h;         mod.ieTx = nx + h + L + R;
        mod.ioTz = h;         mod.ieTz = nz + h + T + B;
        mod.nt = 1 << 20;
        const size_t n = size_t(mod.paddedNz) * mod.paddedNx;
        // Every array gets the full padded size, even those a scheme does not use, so one grid can
        // drive any of the kernels.
        for (auto *a : {&vx, &vz, &tzz, &txx, &txz, &buoyVx, &buoyVz, &modP, &modLambda, &modMu,
                        &relaxSigma, &relaxEpsP, &relaxEpsS, &memP, &memTxx, &memTzz, &memTxz})
            a->assign(n, 0.0f);
        // The guard also keeps the division by ntaper away from zero. The profiles fall from 1
        // with growing index: for ntaper = 10, a = 0.03, tap[0] = 1 and tap[9] = exp(-0.0729),
        // about 0.93. The half-point profile samples i + 0.5, and a corner entry uses the distance
        // sqrt(k*k + i*i), which equals the product tap[i] * tap[k] up to rounding.
        if (ntaper > 0) {
            const float a = 0.30f / ntaper;
            tap.resize(ntaper); tapHalf.resize(ntaper); corner.resize(ntaper * ntaper);
            for (int i = 0; i < ntaper; i++) {
                tap[i] = expf(-(i * a) * (i * a));
                const float f = (float)((i + 0.5) * a);
                tapHalf[i] = expf(-f * f);
                for (int k = 0; k < ntaper; k++) {
                    const float g = (float)(std::sqrt(double(k * k + i * i)) * a);
                    corner[i * ntaper + k] = expf(-g * g);
                }
            }
            // Taken after the resizes, since a resize may move the storage.
            bnd.taperProfile = tap.data();
            bnd.taperProfileHalf = tapHalf.data();
            bnd.taperCorner = corner.data();
        }
        surface.assign(mod.paddedNz + mod.paddedNx, h - 1);
        bnd.surface = surface.data();
        // There are no sources: the energy of a run comes from the start field a test writes into
        // the arrays.
        src.sourceCount = 0;
        src.type = 1;
        src.src_orient = 1;
    }

    int n1() const { return mod.paddedNz; }
    // The size handed to idx is paddedNz, so ix and iz count padded points, halo and edges
    // included.
    size_t at(int ix, int iz) const { return size_t(idx(ix, iz, mod.paddedNz)); }

    // Homogeneous medium (dt/dx-scaled coefficients as the medium reader builds them).
    void homogeneous(float cp, float cs, float rho)
    {
        // Worked values for dt = 0.0005, dx = 5, cp = 2000, cs = 1150, rho = 2000: a = 1e-4,
        // buoyancy 5e-8, modP 8e5, modMu 2.645e5 and modLambda 2.71e5. With cs = 0, modMu is zero
        // and modLambda equals modP. The relaxation arrays are not touched.
        const float a = mod.dt / mod.dx;
        const float mu = rho * cs * cs, lp = rho * cp * cp;
        mod.cp_min = mod.cp_max = cp;  // the PML profile scales with cp_min
        mod.cs_min = mod.cs_max = cs;
        mod.ro_min = mod.ro_max = rho;
        std::fill(buoyVx.begin(), buoyVx.end(), a / rho);
        std::fill(buoyVz.begin(), buoyVz.end(), a / rho);
        std::fill(modP.begin(), modP.end(), a * lp);
        std::fill(modLambda.begin(), modLambda.end(), a * (lp - 2 * mu));
        std::fill(modMu.begin(), modMu.end(), a * mu);
    }

    // Standard linear solid with quality factors Qp, Qs at the angular frequency w
    // (rad/s; readMedium takes the reference frequency in Hz, as tremora does).
    void relaxation(float Qp, float Qs, float w)
    {
        // P and S share one tau_sigma, derived from Qp; eP is chosen so that tau_sigma * tau_eps =
        // 1/w², which puts the P loss peak at w. eS then follows from requiring a loss of 1/Qs at
        // w with that same tau_sigma. For Qp = Qs = 20 and w = 60: ts is about 0.01585 s and both
        // eps times about 0.01752 s.
        const float ts = (float)((std::sqrt(1.0 + 1.0 / (Qp * Qp)) - 1.0 / Qp) / w);
        const float sig = 1.0f / ts;
        const float eP = 1.0f / (w * w * ts);
        const float eS = (float)((1.0 + w * Qs * ts) / (w * Qs - w * w * ts));
        std::fill(relaxSigma.begin(), relaxSigma.end(), sig);
        std::fill(relaxEpsP.begin(), relaxEpsP.end(), eP);
        std::fill(relaxEpsS.begin(), relaxEpsS.end(), eS);
    }

    // Homogeneous medium through the medium reader: constant model files (written
    // here byte by byte: a 240-byte header holding ns, then the samples), constant
    // Qp, Qs at fw (Hz), and readModel fills every coefficient and relaxation array.
    void readMedium(float cp, float cs, float rho, float Qp, float Qs, float fw)
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array, not a
        // pointer to a literal.
        char dir[] = "/tmp/kernel_grid_XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        const std::string base(dir);
        auto write = [&](const char *name, float v) {
            const std::string path = base + "/" + name;
            FILE *f = fopen(path.c_str(), "wb");
            if (!f) std::abort();
            unsigned char hdr[240] = {0};
            const uint16_t ns = uint16_t(mod.nz);
            // ns is a 16-bit field, so nz must stay at or below 65535.
            std::memcpy(hdr + 114, &ns, 2);
            std::memcpy(hdr + 180, &mod.dz, 4);
            std::memcpy(hdr + 184, &mod.dx, 4);
            std::vector<float> tr(mod.nz, v);
            for (int i = 0; i < mod.nx; i++) {
                fwrite(hdr, 1, 240, f);
                fwrite(tr.data(), sizeof(float), tr.size(), f);
            }
            fclose(f);
            return path;
        };
        const std::string fcp = write("cp.su", cp), fcs = write("cs.su", cs), fro = write("ro.su", rho);
        // These pointers borrow from the local strings above, which is why they are reset to null
        // before the method returns.
        mod.file_cp = fcp.c_str();
        mod.file_cs = fcs.c_str();
        mod.file_den = fro.c_str();
        mod.file_qp = mod.file_qs = nullptr;
        mod.Qp = Qp;
        mod.Qs = Qs;
        mod.fw = fw;
        mod.cp_min = mod.cp_max = cp;
        mod.cs_min = mod.cs_max = cs;
        mod.ro_min = mod.ro_max = rho;
        // readModel takes the S relaxation times before the P ones, the reverse of viscoelastic4.
        // All are plain float pointers, so the compiler would not notice a swap.
        readModel(mod, bnd, buoyVx.data(), buoyVz.data(), modP.data(), modLambda.data(), modMu.data(),
                  relaxSigma.data(), relaxEpsS.data(), relaxEpsP.data());
        // The files go first because rmdir only removes an empty directory.
        for (const std::string &f : {fcp, fcs, fro}) unlink(f.c_str());
        rmdir(dir);
        mod.file_cp = mod.file_cs = mod.file_den = nullptr;
    }

    void clearFields()
    {
        // The memory variables are cleared with the wave fields, otherwise a visco run would start
        // with the attenuation state of the previous one. Medium and tapers stay, so the grid can
        // be run again after a new start field is set.
        for (auto *a : {&vx, &vz, &tzz, &txx, &txz, &memP, &memTxx, &memTzz, &memTxz})
            std::fill(a->begin(), a->end(), 0.0f);
    }

    // One call of the kernel on every thread of the current team.
    void stepInTeam(Scheme s, int itime)
    {
        // No source data is supplied, which fits the sourceCount of 0 set by the constructor.
        float **nw = nullptr;
        switch (s) {
        case kElastic4:
            elastic4(mod, src, wav, bnd, itime, 0, 0, nw, vx.data(), vz.data(), tzz.data(), txx.data(),
                     txz.data(), buoyVx.data(), buoyVz.data(), modP.data(), modLambda.data(),
                     modMu.data(), 0);
            break;
        case kElastic6:
            elastic6(mod, src, wav, bnd, itime, 0, 0, nw, vx.data(), vz.data(), tzz.data(), txx.data(),
                     txz.data(), buoyVx.data(), buoyVz.data(), modP.data(), modLambda.data(),
                     modMu.data(), 0);
            break;
        case kViscoElastic4:
            // The memory variables are passed as Txz, Txx, Tzz, not in the order of the stress
            // arguments.
            viscoelastic4(mod, src, wav, bnd, itime, 0, 0, nw, vx.data(), vz.data(), tzz.data(),
                          txx.data(), txz.data(), buoyVx.data(), buoyVz.data(), modP.data(),
                          modLambda.data(), modMu.data(), relaxSigma.data(), relaxEpsP.data(),
                          relaxEpsS.data(), memTxz.data(), memTxx.data(), memTzz.data(), 0);
            break;
        case kViscoAcoustic4:
            viscoacoustic4(mod, src, wav, bnd, itime, 0, 0, nw, vx.data(), vz.data(), tzz.data(),
                           buoyVx.data(), buoyVz.data(), modP.data(), relaxSigma.data(),
                           relaxEpsP.data(), memP.data(), 0);
            break;
        case kSH4:
            // The SH kernel gets its modulus through modP, which homogeneous fills from cp; modMu
            // is not passed.
            acousticSH4(mod, src, wav, bnd, itime, 0, 0, nw, vx.data(), vz.data(), tzz.data(),
                        buoyVx.data(), buoyVz.data(), modP.data(), 0);
            break;
        case kQr:
            acoustic4_qr(mod, src, wav, bnd, itime, 0, 0, nw, vx.data(), vz.data(), tzz.data(),
                         buoyVx.data(), buoyVz.data(), modP.data(), 0);
            break;
        case kAcoustic4:
            acoustic4(mod, src, wav, bnd, itime, 0, 0, nw, vx.data(), vz.data(), tzz.data(),
                      buoyVx.data(), buoyVz.data(), modP.data(), 0);
            break;
        }
    }

    // Steps [first, first+count) with a team of `threads`; after each step (on the
    // master, between steps) calls `each` with the step index when given.
    void run(Scheme s, int first, int count, int threads,
             const std::function<void(int)> &each = nullptr)
    {
        // Each step opens its own parallel region, whose closing barrier guarantees that `each`
        // sees a finished step. Runs can be continued: run(s, 0, 100, t) followed by run(s, 100,
        // 50, t) covers steps 0 to 149.
        for (int it = first; it < first + count; it++) {
#pragma omp parallel num_threads(threads)
            stepInTeam(s, it);
            if (each) each(it);
        }
    }
};

// Two arrays hold the same bits.
inline bool sameBits(const std::vector<float> &a, const std::vector<float> &b)
{
    // Stricter than comparing floats with ==: +0 and -0 differ, while NaNs with identical bits
    // match. The size test comes first so memcmp cannot read past the shorter array.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

#endif
