/*
 * Loads a file of nsnaps x nx traces of nz samples, refusing any other shape, and packs only the
 * window sx..ex-1 by sz..ez-1 into data while keeping every trace header.
 */
#include <vector>

#include "focusing.h"
#include "suinput.h"

// Ray times, amplitudes and wavelets are fixed-size tables: a file of any other shape is a
// different geometry, and reading it anyway would silently misplace every value.
int readSnapData(const char *file_name, float *data, TraceHeader *hdrs, int nsnaps, int nx, int nz,
                 int sx, int ex, int sz, int ez)
{
    SuInput in;
    if (!file_name || !suOpen(&in, file_name)) {
        std::fprintf(stderr, "input file %s has an error\n", file_name ? file_name : "(none)");
        std::perror("error in opening file: ");
        std::fflush(stderr);
        verr("file %s cannot be opened", file_name ? file_name : "(none)");
    }
    if (sx < 0 || ex > nx || sx > ex || sz < 0 || ez > nz || sz > ez)
        verr("readSnapData: window %d..%d x %d..%d lies outside %d traces of %d samples", sx, ex, sz,
             ez, nx, nz);
    // x below is sized by nz, so this must hold before samples are read into it.
    if (in.ns != nz)
        verr("file %s: traces hold %d samples, expected %d", file_name, in.ns, nz);
    long long want = (long long)nsnaps * nx;
    if (in.ntraces != want)
        verr("file %s holds %lld traces, expected exactly %lld", file_name, in.ntraces, want);
    std::vector<float> x((size_t)nz);
    const int wz = ez - sz, wx = ex - sx;
    for (int s = 0; s < nsnaps; s++) {
        for (int ix = 0; ix < nx; ix++) {
            TraceHeader *h = hdrs + (size_t)s * nx + ix;
            suReadHeader(&in, h);
            suReadSamples(&in, x.data());
            // Tested before the window skip: a bad sample outside the window still stops the run.
            suCheckFinite(file_name, (long long)s * nx + ix, x.data(), nz);
            if (ix < sx || ix >= ex) continue;
            // With sx=2, ex=5, sz=10, ez=14 a snap takes 12 values; s=1, ix=3, iz=12 lands at
            // 12+4+2 = 18.
            for (int iz = sz; iz < ez; iz++)
                data[(size_t)s * wz * wx + (size_t)(ix - sx) * wz + (iz - sz)] = x[iz];
        }
    }
    suClose(&in);
    return 0;
}
