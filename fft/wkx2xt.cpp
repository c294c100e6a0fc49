// Frequency-wavenumber panel back to the time-space panel, scaled by 1/(nt*nx) so
// that xt2wkx followed by wkx2xt returns the input. The panel c is overwritten.
#include "common.h"
#include "fft.h"
#include "fft_internal.h"

#include <cstdio>
#include <cstdlib>

void wkx2xt(FloatComplex *c, float *r, int nt, int nx, int ldc, int ldr, int xorig)
{
    if (!((xorig >= 0) && (xorig < nx))) {
        std::fprintf(stderr, "wkx2xt: xorig=%d violates (xorig >= 0) && (xorig < nx) with nx=%d\n", xorig, nx);
        outputReportUnfinished();
        std::exit(1);
    }
    if (nt < 1) {
        std::fprintf(stderr, "wkx2xt: nt=%d, a panel needs at least one sample per trace\n", nt);
        outputReportUnfinished();
        std::exit(1);
    }
    const int nf = (nt + 2) / 2;
    // Allocated before anything is changed, so a failure leaves c as it was.
    FloatComplex *s = static_cast<FloatComplex *>(
        fftlib::xalloc(sizeof(FloatComplex) * static_cast<std::size_t>(nx) * nf, "wkx2xt"));
    ccmfft(c, nx, nf, ldc, -1);
    for (int f = 0; f < nf; f++) {
        const FloatComplex *row = c + static_cast<std::ptrdiff_t>(f) * ldc;
        for (int x = xorig; x < nx; x++) s[static_cast<std::ptrdiff_t>(x) * nf + f] = row[x - xorig];
        for (int x = 0; x < xorig; x++) s[static_cast<std::ptrdiff_t>(x) * nf + f] = row[nx - xorig + x];
    }
    crmfft(s, r, nt, nx, nf, ldr, +1);
    const float scl = 1.0f / static_cast<float>(nt * nx);
    for (int x = 0; x < nx; x++) {
        float *tr = r + static_cast<std::ptrdiff_t>(x) * ldr;
        for (int j = 0; j < ldr; j++) tr[j] *= scl;
    }
    std::free(s);
}

void wkx2xtf(FloatComplex *c, float *r, int *nt, int *nx, int *ldc, int *ldr, int *xorig)
{
    wkx2xt(c, r, *nt, *nx, *ldc, *ldr, *xorig);
}
