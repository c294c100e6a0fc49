// Time-space panel to frequency-wavenumber panel, trace xorig at space position 0.
#include "common.h"
#include "fft.h"
#include "fft_internal.h"

#include <cstdio>
#include <cstdlib>

// Transforms the traces over time into a scratch panel, transposes that into frequency rows of c,
// ldc apart, and then transforms the rows over space in place with the opposite sign.
void xt2wkx(float *r, FloatComplex *c, int nt, int nx, int ldr, int ldc, int xorig)
{
    if (!((xorig >= 0) && (xorig < nx))) {
        std::fprintf(stderr, "xt2wkx: xorig=%d violates (xorig >= 0) && (xorig < nx) with nx=%d\n", xorig, nx);
        outputReportUnfinished();
        std::exit(1);
    }
    if (nt < 1) {
        std::fprintf(stderr, "xt2wkx: nt=%d, a panel needs at least one sample per trace\n", nt);
        outputReportUnfinished();
        std::exit(1);
    }
    // Bins from zero up to Nyquist, enough for a real trace: nt = 8 gives 5, nt = 7 gives 4.
    const int nf = (nt + 2) / 2;
    FloatComplex *s = static_cast<FloatComplex *>(
        fftlib::xalloc(sizeof(FloatComplex) * static_cast<std::size_t>(nx) * nf, "xt2wkx"));
    rcmfft(r, s, nt, nx, ldr, nf, -1);
    for (int f = 0; f < nf; f++) {
        FloatComplex *row = c + static_cast<std::ptrdiff_t>(f) * ldc;
        // Traces before xorig wrap to the row's end as negative positions: with nx = 5 and xorig =
        // 2, columns 0 to 4 take traces 2, 3, 4, 0, 1.
        for (int x = xorig; x < nx; x++) row[x - xorig] = s[static_cast<std::ptrdiff_t>(x) * nf + f];
        for (int x = 0; x < xorig; x++) row[nx - xorig + x] = s[static_cast<std::ptrdiff_t>(x) * nf + f];
    }
    std::free(s);
    ccmfft(c, nx, nf, ldc, +1);
}

void xt2wkxf(float *r, FloatComplex *c, int *nt, int *nx, int *ldr, int *ldc, int *xorig)
{
    xt2wkx(r, c, *nt, *nx, *ldr, *ldc, *xorig);
}
