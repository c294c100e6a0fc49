// The helpers every SU writer of tremora goes through. The files themselves are
// results of the run: they are written under temporary names until the run commits them.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "common.h"
#include "output.h"
#include "output_files.h"

void outputBase(char *name, const char *base, const char *param, int ifile)
{
    // The longest accepted base is one character below NAME_EXT_BUFSIZE, leaving room for the
    // terminating zero; name must hold that many bytes.
    if (!base || std::strlen(base) >= NAME_EXT_BUFSIZE)
        verr("%s is missing or longer than %d characters", param, (int)NAME_EXT_BUFSIZE - 1);
    std::strcpy(name, base);
    // Number 0 keeps the plain base; 7 gives _007 and 1000 gives _1000, since three digits are
    // only a minimum.
    if (ifile != 0) {
        char number[32];
        std::snprintf(number, sizeof(number), "_%03d", ifile);
        name_ext(name, NAME_EXT_BUFSIZE, number);
    }
}

std::string outputTagged(const char *base, const char *tag)
{
    char name[NAME_EXT_BUFSIZE];
    if (!base || std::strlen(base) >= sizeof(name))
        verr("output file name is missing or longer than %d characters", (int)sizeof(name) - 1);
    std::strcpy(name, base);
    // Edits the local copy, so callers can reuse base for the next tag.
    name_ext(name, sizeof(name), tag ? tag : "");
    return std::string(name);
}

int headerWord(double v, const char *word)
{
    const double t = std::trunc(v);
    // The negated test also rejects NaN, which fails both comparisons. Truncating first lets
    // 2147483647.9 pass as 2147483647.
    if (!(t >= -2147483648.0 && t <= 2147483647.0))
        verr("the %s word of an SU trace header cannot hold %.10g (a 32-bit integer; positions are in "
             "millimetres): move the model origin or the positions closer to 0",
             word, v);
    return (int)t;
}

FILE *fileOpen(const char *base, const char *tag, int append)
{
    return outputOpen(outputTagged(base, tag).c_str(), append != 0);
}

int traceWrite(TraceHeader *hdr, float *data, int n, FILE *fp)
{
    if (std::fwrite(hdr, 1, sizeof(TraceHeader), fp) != sizeof(TraceHeader))
        verr("writing a trace header to %s failed: %s", outputName(fp), std::strerror(errno));
    // With n of 0 or less the header goes out alone and data is not read.
    if (n > 0 && std::fwrite(data, sizeof(float), (size_t)n, fp) != (size_t)n)
        verr("writing %d samples to %s failed: %s", n, outputName(fp), std::strerror(errno));
    return 0;
}

// writeBeams calls this with null for fields it did not select, and outputClose receives that
// null.
int fileClose(FILE *fp)
{
    outputClose(fp);
    return 0;
}
