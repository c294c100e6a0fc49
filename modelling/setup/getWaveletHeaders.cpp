// Source and receiver coordinates of every trace of a multi-trace signature file.
#include "setup.h"
#include "setup_internal.h"

#include <sys/types.h>

// Scale word of an SU header as a factor: a negative s divides, a positive one
// multiplies, 0 leaves the value alone.
static double scaleFactor(int s)
{
    if (s < 0) return 1.0 / (double)(-s);
    if (s > 0) return (double)s;
    return 1.0;
}

int getWaveletHeaders(const char *file_src, int n1, int n2, float *gx, float *sx,
                      float *gelev, float *selev)
{
    if (!file_src) return 0;

    SuReader su;
    suOpen(&su, file_src, "file_src");
    if (su.ns != n1 || su.ntraces < n2)
        verr("file_src %s holds %d traces of %d samples, expected %d traces of %d samples",
             file_src, su.ntraces, su.ns, n2, n1);
    float scl = (float)scaleFactor(su.first.scalco);
    double sclel = scaleFactor(su.first.scalel);

    long long tracebytes = 240LL + 4LL * n1;
    TraceHeader hdr;
    for (int i = 0; i < n2; i++) {
        if (fseeko(su.fp, (off_t)(i * tracebytes), SEEK_SET) != 0)
            verr("file_src %s: cannot position at trace %d", file_src, i);
        if (fread(&hdr, 1, sizeof(hdr), su.fp) != sizeof(hdr))
            verr("file_src %s: the header of trace %d is cut short", file_src, i);
        if (hdr.ns != su.first.ns)
            verr("file_src %s: trace %d has ns=%d but the first trace ns=%d; every trace must "
                 "have the same length", file_src, i, (int)hdr.ns, (int)su.first.ns);
        gx[i] = (float)hdr.gx * scl;
        sx[i] = (float)hdr.sx * scl;
        // Elevations are positive upwards; the callers want depths.
        gelev[i] = (float)(-(double)hdr.gelev * sclel);
        selev[i] = (float)(-(double)hdr.selev * sclel);
    }
    suClose(&su);
    return 0;
}
