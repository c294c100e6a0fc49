// The two helpers every SU writer of tremora goes through. The files themselves are
// results of the run: they are written under temporary names until the run commits them.
#include <cerrno>
#include <cstring>
#include "common.h"
#include "output.h"

FILE *fileOpen(const char *base, const char *tag, int append)
{
    char name[NAME_EXT_BUFSIZE];
    if (!base || std::strlen(base) >= sizeof(name))
        verr("output file name is missing or longer than %d characters", (int)sizeof(name) - 1);
    std::strcpy(name, base);
    name_ext(name, sizeof(name), tag ? tag : "");
    return outputOpen(name, append != 0);
}

int traceWrite(TraceHeader *hdr, float *data, int n, FILE *fp)
{
    if (std::fwrite(hdr, 1, sizeof(TraceHeader), fp) != sizeof(TraceHeader))
        verr("writing a trace header to %s failed: %s", outputName(fp), std::strerror(errno));
    if (n > 0 && std::fwrite(data, sizeof(float), (size_t)n, fp) != (size_t)n)
        verr("writing %d samples to %s failed: %s", n, outputName(fp), std::strerror(errno));
    return 0;
}

int fileClose(FILE *fp)
{
    outputClose(fp);
    return 0;
}
