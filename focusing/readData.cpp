/*
 * Reads one gather per call from an open SU stream, a gather being the run of consecutive traces
 * that share sx and fldr, and adds two small helpers.
 */
#include <vector>

#include "focusing.h"
#include "suinput.h"

int readData(FILE *fp, float *data, TraceHeader *hdrs, int n1, int maxtraces)
{
    TraceHeader h;
    if (std::fread(&h, sizeof h, 1, fp) != 1) return 0;
    if (n1 == 0) n1 = h.ns;
    if (n1 <= 0) verr("readData: trace header gives ns = 0 samples");
    const int sx = h.sx, fldr = h.fldr;
    int n = 0;
    for (;;) {
        // Checked before anything is stored, so hdrs takes at most maxtraces entries and data at
        // most maxtraces * n1 floats.
        if (n >= maxtraces) verr("readData: the gather holds more than %d traces", maxtraces);
        hdrs[n] = h;
        if (std::fread(data + (size_t)n * n1, sizeof(float), (size_t)n1, fp) != (size_t)n1)
            verr("readData: short read of trace %d", n + 1);
        n++;
        size_t got = std::fread(&h, 1, sizeof h, fp);
        if (got == 0) return n;
        if (got != sizeof h) verr("readData: a trace header of %zu bytes, fewer than 240", got);
        if (h.sx != sx || h.fldr != fldr) {
            // This header already belongs to the next gather: stepping back over it lets the next
            // call start there.
            fseeko(fp, -(off_t)sizeof h, SEEK_CUR);
            return n;
        }
    }
}

int disp_fileinfo(const char *file, int n1, int n2, const TraceHeader *hdr, float f1, float f2,
                  float d1, float d2)
{
    vmess("file %s contains", file);
    vmess("*** n1 = %d n2 = %d ntftt=%d", n1, n2, optncr(n1));
    vmess("*** d1 = %.5f d2 = %.5f", d1, d2);
    vmess("*** f1 = %.5f f2 = %.5f", f1, f2);
    vmess("*** fldr = %d sx = %d", hdr->fldr, hdr->sx);
    return 0;
}

int compare(const void *a, const void *b)
{
    return (int)(*(const float *)b - *(const float *)a);
}
