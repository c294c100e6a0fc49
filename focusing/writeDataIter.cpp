/*
 * Writes one iteration's result to its own file, as a header plus n1 samples for each position of
 * each focal point. Samples are rotated in a scratch copy, so data stays unchanged. The caller's
 * headers are edited in place and reused, so they end up holding the last focal point's values.
 */
#include <cerrno>
#include <cstring>
#include <vector>

#include "focusing.h"
#include "suinput.h"

std::string iterFileName(const char *file_iter, int iter)
{
    // An empty base would still give names ("_001.su"), but not ones anybody asked for.
    outputNameGiven("file_iter", file_iter, nullptr);
    char name[NAME_EXT_BUFSIZE];
    if (std::snprintf(name, sizeof name, "%s", file_iter) >= (int)sizeof name)
        verr("file_iter name %s is too long", file_iter);
    char tag[32];
    // The zero-based iter is written one-based, so iter 0 gives "_001".
    std::snprintf(tag, sizeof tag, "_%03d", iter + 1);
    name_ext(name, sizeof name, tag);
    return name;
}

int writeDataIter(const char *file_iter, const float *data, TraceHeader *hdrs, int n1, int n2,
                  float d2, float f2, int Nfoc, const float *xsrc, const float *zsrc,
                  const int * /*ixpos*/, int npos, int iter)
{
    const std::string name = iterFileName(file_iter, iter);
    FILE *fp = outputOpen(name.c_str(), false);
    std::vector<float> trace((size_t)n1);
    int tracf = 1;
    bool ok = true;
    for (int l = 0; l < Nfoc && ok; l++) {
        // Focal points lie n2 rows apart in data, but just the first npos rows of each are
        // written.
        for (int i = 0; i < npos && ok; i++) {
            TraceHeader &h = hdrs[i];
            h.fldr = l + 1;
            h.tracf = tracf++;
            h.sx = nint(1000.0 * (double)xsrc[l]);
            h.offset = nint((double)(f2 - xsrc[l] + (float)i * d2));
            h.selev = nint(1000.0 * (double)zsrc[l]);
            h.sdepth = nint(-1000.0 * (double)zsrc[l]);
            // Matches the rotation below: n1=1000 and h.d1=0.004 start the axis at -2.0, putting
            // time zero at sample 500.
            h.f1 = -0.5f * (float)n1 * h.d1;
            // Row i is the synthesis result of used shot i.
            const float *row = data + ((size_t)l * n2 + i) * n1;
            std::copy(row, row + n1, trace.begin());
            rotateHalf(trace.data(), n1);
            // Cleared so that a short write which sets no errno is not reported with a stale
            // cause.
            errno = 0;
            ok = std::fwrite(&h, sizeof h, 1, fp) == 1 &&
                 std::fwrite(trace.data(), sizeof(float), (size_t)n1, fp) == (size_t)n1;
        }
    }
    if (!ok) {
        const int why = errno;
        verr("error on writing output file %s: %s", name.c_str(), why ? std::strerror(why) : "a short write");
    }
    outputClose(fp);
    return 0;
}
