// Up- and down-going pressure along the first receiver's depth: the pressure and
// vertical velocity rows recorded in every padded column are taken to the
// frequency-wavenumber domain, separated there, and brought back; each receiver
// then gets the separated field of its own column.
#include <cstdio>
#include <vector>

#include "common.h"
#include "decomposition.h"
#include "fft.h"
#include "output.h"
#include "output_files.h"

int writeRecUpDown(ReceiverArray rec, ModelGrid mod, BoundaryConditions bnd, WaveletSpec wav,
                   int ixsrc, int izsrc, int nsam, int ishot, const char *base, float *recUdP,
                   float *recUdVz, int verbose)
{
    if (rec.receiverCount <= 0 || nsam <= 0) return 0;
    const int append = (ishot != 0);
    FILE *fpUp = fileOpen(base, kUpTag, append);
    FILE *fpDown = fileOpen(base, kDownTag, append);

    const int ntfft = optncr(nsam);
    const int nkx = optncc(2 * mod.paddedNx);
    if (verbose)
        vmess("Decomposition array at z=%.2f with cp=%.2f rho=%.2f", rec.posZ[0] + mod.zmin, rec.cp,
              rec.rho);

    // Two panels and two spectra: the separation runs in place, up-going into the
    // pressure spectrum and down-going into the velocity spectrum.
    const size_t panel = (size_t)nkx * ntfft, spectrum = (size_t)(ntfft / 2 + 1) * nkx;
    std::vector<float> panelP(panel, 0.0f), panelV(panel, 0.0f);
    std::vector<FloatComplex> specP(spectrum), specV(spectrum);
    for (int x = 0; x < mod.paddedNx; x++)
        for (int s = 0; s < nsam; s++) {
            panelP[(size_t)x * ntfft + s] = recUdP[(size_t)x * rec.rec_ntsam + s];
            panelV[(size_t)x * ntfft + s] = recUdVz[(size_t)x * rec.rec_ntsam + s];
        }
    const int L = (bnd.left == EDGE_PML || bnd.left == EDGE_TAPER) ? bnd.ntaper : 0;
    const int xorig = mod.ioPx + L + ixsrc;
    xt2wkx(panelP.data(), specP.data(), ntfft, nkx, ntfft, nkx, xorig);
    xt2wkx(panelV.data(), specV.data(), ntfft, nkx, ntfft, nkx, xorig);
    kxwdecomp(specP.data(), specV.data(), specP.data(), specV.data(), nkx, mod.dx, ntfft,
              mod.dt * rec.timeDecimation, 0.0f, wav.fmax, rec.cp, rec.rho, verbose);
    wkx2xt(specP.data(), panelP.data(), ntfft, nkx, nkx, ntfft, xorig);
    wkx2xt(specV.data(), panelV.data(), ntfft, nkx, nkx, ntfft, xorig);

    for (int i = 0; i < rec.receiverCount; i++) {
        TraceHeader hdr;
        recTraceHeader(&hdr, rec, mod, ixsrc, izsrc, nsam, ishot, i);
        const size_t col = (size_t)(mod.ioPx + L + rec.gridX[i]) * ntfft;
        traceWrite(&hdr, panelP.data() + col, nsam, fpUp);
        traceWrite(&hdr, panelV.data() + col, nsam, fpDown);
    }
    fileClose(fpUp);
    fileClose(fpDown);
    return 0;
}
