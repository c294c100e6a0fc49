// SU panel writers: equal traces of a 2-D array, and signature rows padded
// with zeros to one length. A file that cannot be written whole ends the
// program: a short panel must never pass for a result.
#include "common.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

uint16_t su_dt_word(float d1)
{
    // Single-precision product as the header has always been formed; the rounding is
    // done in double so no integer type can overflow, whatever d1 holds.
    float us = d1 * 1.0e6f;
    double r = 0.0;
    if (std::isfinite(us))
        r = us > 0.0f ? std::trunc(static_cast<double>(us) + 0.5) : std::trunc(static_cast<double>(us) - 0.5);
    else
        r = -1.0;  // no count at all: refused like any interval that does not fit
    return su_dt_fit(r, "the sample interval d1", "d1 carries the interval");
}

uint16_t su_dt_fit(double us, const char *what, const char *carrier)
{
    if (us >= 0.0 && us <= 65535.0) return static_cast<uint16_t>(us);
    // One warning per kind of interval and run: a writer meets the same interval on
    // every trace.
    static std::vector<std::string> warned;
    const std::string key = what ? what : "";
    for (const auto &w : warned)
        if (w == key) return 0;
    warned.push_back(key);
    if (us >= 0.0)
        vwarn("%s (%.6g) does not fit the 16-bit dt word of the SU trace headers, which holds at most "
              "0.065535 s in microseconds: dt is written as 0 and %s", what, us * 1.0e-6, carrier);
    else
        vwarn("%s is negative or not a number: dt is written as 0 and %s", what, carrier);
    return 0;
}

namespace {

struct PanelFile {
    const char *name;
    FILE *fp;
};

PanelFile openPanel(const char *filename)
{
    if (!filename || !*filename) verr("SU output file has no name");
    return PanelFile{filename, outputOpen(filename, false)};
}

void writeOrDie(PanelFile &f, const void *buf, size_t bytes, const char *what, int trace)
{
    if (bytes == 0) return;
    if (fwrite(buf, 1, bytes, f.fp) != bytes)
        verr("write of the %s of trace %d to %s failed: %s", what, trace, f.name, strerror(errno));
}

int checkedNs(const char *filename, int n1, int n2)
{
    if (n1 < 0 || n2 < 0) verr("SU file %s: negative panel size n1=%d n2=%d", filename, n1, n2);
    if (n1 > USHRT_MAX) {
        vwarn("Output file %s: number of samples is truncated from %d to USHRT_MAX.", filename, n1);
        return USHRT_MAX;
    }
    return n1;
}

TraceHeader panelHeader(int ns, int n2, float f1, float f2, float d1, float d2)
{
    TraceHeader hdr;
    memset(&hdr, 0, sizeof hdr);
    hdr.ns = static_cast<uint16_t>(ns);
    hdr.dt = su_dt_word(d1);
    hdr.d1 = d1;
    hdr.f1 = f1;
    hdr.d2 = d2;
    hdr.f2 = f2;
    hdr.fldr = 1;
    hdr.trwf = static_cast<int16_t>(static_cast<uint16_t>(n2 & 0xffff));
    return hdr;
}

}  // namespace

int writesufile(const char *filename, float *data, int n1, int n2,
                float f1, float f2, float d1, float d2)
{
    int ns = checkedNs(filename, n1, n2);
    if (!data && ns > 0 && n2 > 0) verr("SU file %s: no samples to write", filename);
    PanelFile f = openPanel(filename);
    TraceHeader hdr = panelHeader(ns, n2, f1, f2, d1, d2);
    for (int j = 0; j < n2; j++) {
        hdr.tracl = j + 1;
        writeOrDie(f, &hdr, sizeof hdr, "header", j + 1);
        // The source advances by n1 per trace even when ns was cut.
        writeOrDie(f, data + static_cast<size_t>(j) * static_cast<size_t>(n1),
                   sizeof(float) * static_cast<size_t>(ns), "samples", j + 1);
    }
    outputClose(f.fp);
    return 0;
}

int writesufilesrcnwav(const char *filename, float **rows, const uint64_t *nsamp,
                       int n1, int n2, float f1, float f2, float d1, float d2)
{
    int ns = checkedNs(filename, n1, n2);
    if (n2 > 0 && (!rows || !nsamp)) verr("SU file %s: no signature rows to write", filename);
    PanelFile f = openPanel(filename);
    TraceHeader hdr = panelHeader(ns, n2, f1, f2, d1, d2);
    std::vector<float> work(static_cast<size_t>(n1));
    for (int i = 0; i < n2; i++) {
        std::fill(work.begin(), work.end(), 0.0f);
        // A count beyond the trace length must not read or write past a row.
        uint64_t len = nsamp[i] < static_cast<uint64_t>(n1) ? nsamp[i] : static_cast<uint64_t>(n1);
        if (len > 0 && !rows[i]) verr("SU file %s: signature row %d is missing", filename, i);
        if (len > 0) memcpy(work.data(), rows[i], sizeof(float) * static_cast<size_t>(len));
        hdr.tracl = i + 1;
        writeOrDie(f, &hdr, sizeof hdr, "header", i + 1);
        writeOrDie(f, work.data(), sizeof(float) * static_cast<size_t>(ns), "samples", i + 1);
    }
    outputClose(f.fp);
    return 0;
}
