// Medium reader: turns the model files into the coefficient arrays the kernels read
// on every step. Buoyancies sit on the velocity points, moduli on the stress points;
// all are pre-multiplied by dt/dx so the kernels carry no dt or dx.
//
//   column ix-1      ix
//      txz ---- vz ---- txz        txz(ix,iz): half a cell before p in x and z
//       |               |
//      vx      p,txx,tzz           vx(ix,iz): half a cell before p in x
//       |               |          vz(ix,iz): half a cell before p in z
#include "setup.h"
#include "setup_internal.h"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

// One model file in the trace loop, with its own header and a trace buffer.
struct ModelFile {
    SuReader su{};
    bool open = false;
};

// Opens a model file and requires exactly nx traces of nz samples, so a short,
// long or padded file can never leave columns unread or overrun a buffer.
void openModelFile(ModelFile *f, const char *name, const char *what, int nz, int nx)
{
    if (!name) verr("parameter %s required!", what);
    suOpen(&f->su, name, what);
    f->open = true;
    if (f->su.ns != nz || f->su.ntraces != nx)
        verr("%s %s holds %d traces of %d samples, but the model grid of file_cp is %d "
             "traces of %d samples", what, name, f->su.ntraces, f->su.ns, nx, nz);
}

// Area of one coefficient array inside the padded grid: model block starting at
// column c0 and row r0, and the absorbing widths on each side.
struct Placement {
    int c0, r0;
};

// Extends the model block of arr into the absorbing zones: every zone point takes
// the value of the nearest model point (corners the corner value). Left and right
// go first, then top and bottom over the full width, which fills the corners.
void fillZones(float *arr, int n1, Placement p, int nx, int nz, int L, int R, int T, int B)
{
    for (int c = p.c0 - L; c < p.c0; c++)
        for (int r = p.r0; r < p.r0 + nz; r++) arr[idx(c, r, n1)] = arr[idx(p.c0, r, n1)];
    int clast = p.c0 + nx - 1;
    for (int c = clast + 1; c <= clast + R; c++)
        for (int r = p.r0; r < p.r0 + nz; r++) arr[idx(c, r, n1)] = arr[idx(clast, r, n1)];
    int rlast = p.r0 + nz - 1;
    for (int c = p.c0 - L; c <= clast + R; c++) {
        for (int r = p.r0 - T; r < p.r0; r++) arr[idx(c, r, n1)] = arr[idx(c, p.r0, n1)];
        for (int r = rlast + 1; r <= rlast + B; r++) arr[idx(c, r, n1)] = arr[idx(c, rlast, n1)];
    }
}

bool absorbing(int edge) { return edge == EDGE_PML || edge == EDGE_TAPER; }

} // namespace

int readModel(ModelGrid mod, BoundaryConditions bnd, float *buoyVx, float *buoyVz,
              float *modP, float *modLambda, float *modMu, float *relaxSigma,
              float *relaxEpsS, float *relaxEpsP)
{
    const int nz = mod.nz, nx = mod.nx, n1 = mod.paddedNz;
    const bool elastic = mod.ischeme > 2;
    const bool visco = mod.ischeme == 2 || mod.ischeme == 4;
    const bool viscoS = mod.ischeme == 4;
    const int w = bnd.ntaper > 0 ? bnd.ntaper : 0;
    const int L = absorbing(bnd.left) ? w : 0, R = absorbing(bnd.right) ? w : 0;
    const int T = absorbing(bnd.top) ? w : 0, B = absorbing(bnd.bottom) ? w : 0;
    const float a = mod.dt / mod.dx;

    const Placement pVx{mod.ioXx, mod.ioXz}, pVz{mod.ioZx, mod.ioZz};
    const Placement pP{mod.ioPx + L, mod.ioPz + T}, pMu{mod.ioTx + L, mod.ioTz + T};

    // Every write below lands in the block of one placement widened by the zones;
    // refuse bounds that would put any of them outside the padded grid.
    if (nz < 1 || nx < 1 || n1 < 1 || mod.paddedNx < 1)
        verr("readModel: empty model grid nz=%d nx=%d", nz, nx);
    for (Placement p : {pVx, pVz, pP, pMu}) {
        if (p.c0 - L < 0 || p.c0 + nx - 1 + R >= mod.paddedNx || p.r0 - T < 0 ||
            p.r0 + nz - 1 + B >= n1)
            verr("readModel: the loop bounds do not fit the padded grid of %d x %d points",
                 n1, mod.paddedNx);
    }
    if (!buoyVx || !buoyVz || !modP || (elastic && (!modLambda || !modMu)) ||
        (visco && (!relaxSigma || !relaxEpsP)) || (viscoS && !relaxEpsS))
        verr("readModel: a coefficient array of scheme %d is missing", mod.ischeme);
    if (visco) {
        if (!(mod.fw > 0.0f)) verr("fw=%g: the reference frequency of Q must be positive", mod.fw);
        if (!mod.file_qp && !(mod.Qp > 0.0f)) verr("Qp=%g: quality factors must be positive", mod.Qp);
        if (viscoS && !mod.file_qs && !(mod.Qs > 0.0f))
            verr("Qs=%g: quality factors must be positive", mod.Qs);
    }

    ModelFile fcp, fro, fcs, fqp, fqs;
    openModelFile(&fcp, mod.file_cp, "file_cp", nz, nx);
    openModelFile(&fro, mod.file_den, "file_den", nz, nx);
    if (elastic) openModelFile(&fcs, mod.file_cs, "file_cs", nz, nx);
    if (visco && mod.file_qp) openModelFile(&fqp, mod.file_qp, "file_qp", nz, nx);
    if (viscoS && mod.file_qs) openModelFile(&fqs, mod.file_qs, "file_qs", nz, nx);
    ModelFile *files[] = {&fcp, &fro, &fcs, &fqp, &fqs};

    const size_t nm = (size_t)nz * (size_t)nx;
    std::vector<float> cp(nm), ro(nm), cs(elastic ? nm : 0);
    std::vector<float> qp(fqp.open ? nz : 0), qs(fqs.open ? nz : 0);

    // fw is given in Hz; the relaxation law takes the angular frequency.
    const double omega = 2.0 * M_PI * (double)mod.fw;
    const float omegaF = (float)omega;
    for (int i = 0; i < nx; i++) {
        if (i > 0) {
            TraceHeader hdr;
            for (ModelFile *f : files)
                if (f->open && !suNextHeader(&f->su, &hdr, i))
                    verr("%s %s ends before trace %d", f->su.what, f->su.name, i);
        }
        suReadSamples(&fcp.su, &cp[(size_t)i * nz], i);
        suReadSamples(&fro.su, &ro[(size_t)i * nz], i);
        if (elastic) suReadSamples(&fcs.su, &cs[(size_t)i * nz], i);
        if (fqp.open) suReadSamples(&fqp.su, qp.data(), i);
        if (fqs.open) suReadSamples(&fqs.su, qs.data(), i);

        if (!visco) continue;
        // Standard linear solid whose quality factor equals Q at the reference
        // frequency fw: its relaxation peak, 1/sqrt(tau_eps tau_sigma), sits at omega.
        for (int j = 0; j < nz; j++) {
            double Q = fqp.open ? (double)qp[j] : (double)mod.Qp;
            if (!(Q > 0.0))
                verr("file_qp %s: Q=%g at trace %d sample %d; quality factors must be positive",
                     mod.file_qp, Q, i, j);
            float tsig = (float)((std::sqrt(1.0 + 1.0 / (Q * Q)) - 1.0 / Q) / omega);
            int k = idx(pP.c0 + i, pP.r0 + j, n1);
            relaxSigma[k] = 1.0f / tsig;
            relaxEpsP[k] = 1.0f / (omegaF * omegaF * tsig);
            if (!viscoS) continue;
            double Qs = fqs.open ? (double)qs[j] : (double)mod.Qs;
            if (!(Qs > 0.0))
                verr("file_qs %s: Q=%g at trace %d sample %d; quality factors must be positive",
                     mod.file_qs, Qs, i, j);
            // The S relaxation shares the stress relaxation time of P.
            double ts = (double)(1.0f / relaxSigma[k]);
            relaxEpsS[k] = (float)((1.0 + omega * Qs * ts) / (omega * Qs - omega * omega * ts));
        }
    }
    for (ModelFile *f : files)
        if (f->open) suClose(&f->su);

    for (size_t k = 0; k < nm; k++) {
        if (ro[k] == 0.0f) {
            vwarn("Zero density for trace=%d sample=%d", (int)(k / nz), (int)(k % nz));
            verr("ERROR zero density is not a valid value, program exit");
        }
    }

    auto at = [nz](const std::vector<float> &v, int i, int j) { return v[(size_t)i * nz + j]; };
    auto mu = [&](int i, int j) { float c = at(cs, i, j); return at(ro, i, j) * c * c; };

    for (int i = 0; i < nx; i++) {
        for (int j = 0; j < nz; j++) {
            float r = at(ro, i, j), c = at(cp, i, j);
            float bx = i < nx - 1 ? (float)(a / (0.5 * (double)(r + at(ro, i + 1, j)))) : a / r;
            float bz = j < nz - 1 ? (float)(a / (0.5 * (double)(r + at(ro, i, j + 1)))) : a / r;
            buoyVx[idx(pVx.c0 + i, pVx.r0 + j, n1)] = bx;
            buoyVz[idx(pVz.c0 + i, pVz.r0 + j, n1)] = bz;
            int kp = idx(pP.c0 + i, pP.r0 + j, n1);
            modP[kp] = a * r * c * c;
            if (!elastic) continue;
            float s = at(cs, i, j);
            modLambda[kp] = a * (r * c * c - 2.0f * r * s * s);

            // Harmonic mean of the shear modulus over the corners of the txz cell
            // that lie in the model; one fluid corner makes the cell fluid.
            double H = 0.0;
            float m00 = mu(i, j);
            if (m00 > 0.0f) {
                float m[4] = {m00, 0, 0, 0};
                int n = 1;
                if (i < nx - 1) m[n++] = mu(i + 1, j);
                if (j < nz - 1) m[n++] = mu(i, j + 1);
                if (i < nx - 1 && j < nz - 1) m[n++] = mu(i + 1, j + 1);
                double sum = 0.0;
                bool fluid = false;
                for (int q = 0; q < n; q++) {
                    if (m[q] == 0.0f) fluid = true;
                    else sum += 1.0 / (double)m[q];
                }
                H = fluid ? 0.0 : (double)n / sum;
            }
            modMu[idx(pMu.c0 + i, pMu.r0 + j, n1)] = (float)(a * H);
        }
    }

    // No buoyancy where the medium has no modulus: velocities stay at rest there.
    for (int i = 0; i < nx; i++)
        for (int j = 0; j < nz; j++)
            if (modP[idx(pP.c0 + i, pP.r0 + j, n1)] == 0.0f) {
                buoyVx[idx(pVx.c0 + i, pVx.r0 + j, n1)] = 0.0f;
                buoyVz[idx(pVz.c0 + i, pVz.r0 + j, n1)] = 0.0f;
            }

    if (L + R + T + B > 0) {
        fillZones(buoyVx, n1, pVx, nx, nz, L, R, T, B);
        fillZones(buoyVz, n1, pVz, nx, nz, L, R, T, B);
        fillZones(modP, n1, pP, nx, nz, L, R, T, B);
        if (elastic) {
            fillZones(modLambda, n1, pP, nx, nz, L, R, T, B);
            fillZones(modMu, n1, pMu, nx, nz, L, R, T, B);
        }
        if (visco) {
            fillZones(relaxSigma, n1, pP, nx, nz, L, R, T, B);
            fillZones(relaxEpsP, n1, pP, nx, nz, L, R, T, B);
        }
        if (viscoS) fillZones(relaxEpsS, n1, pP, nx, nz, L, R, T, B);
    }
    return 0;
}
