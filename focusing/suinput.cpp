/*
 * Reads SU files trace by trace, either through a buffered stream or, in scans that want headers
 * only, through a mapped window. Opening fixes the samples per trace and the trace count, and all
 * later offsets are computed from them. Each header read is followed by reading or skipping that
 * trace's samples, and this second step is what advances the index. A skip leaves the stream where
 * it is, so later headers are fetched by offset until a sample read seeks the stream back into
 * step. Positioned reads of whole traces use neither the index nor the stream position.
 */
#include "suinput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

bool suOpen(SuInput *in, const char *name)
{
    // Only the pointer is kept, for later messages, so the caller's string must outlive the input.
    in->name = name;
    in->fp = std::fopen(name, "rb");
    if (!in->fp) return false;
    // Traces are a few kilobytes: with the default buffer every trace costs a read call or
    // two and every skipped one a seek; a large buffer turns a scan of R into few calls.
    std::setvbuf(in->fp, nullptr, _IOFBF, 1 << 22);
    if (fseeko(in->fp, 0, SEEK_END) != 0) verr("cannot seek in file %s: %s", name, std::strerror(errno));
    in->size = (long long)ftello(in->fp);
    std::rewind(in->fp);
    if (in->size < (long long)sizeof(TraceHeader))
        verr("file %s holds %lld bytes, less than one 240-byte SU trace header", name, in->size);
    TraceHeader h;
    if (std::fread(&h, sizeof h, 1, in->fp) != 1) verr("cannot read the first header of file %s", name);
    std::rewind(in->fp);
    if (h.ns == 0) verr("file %s: the first trace header gives ns = 0 samples", name);
    in->ns = h.ns;
    // With ns = 1000 a trace takes 240 + 4000 = 4240 bytes, so a file of 42400 bytes holds 10
    // traces and one of 42401 is refused.
    long long tb = (long long)sizeof(TraceHeader) + 4LL * in->ns;
    if (in->size % tb != 0)
        verr("file %s is truncated or malformed: %lld bytes is not a whole number of traces of "
             "%d samples (%lld bytes each)", name, in->size, in->ns, tb);
    in->ntraces = in->size / tb;
    in->next = 0;
    return true;
}

void suClose(SuInput *in)
{
    if (in->map) munmap((void *)in->map, (size_t)in->mapLength);
    in->map = nullptr;
    in->mapFailed = false;
    if (in->fp) std::fclose(in->fp);
    in->fp = nullptr;
}

namespace {

long long traceOffset(const SuInput *in, long long k)
{
    return k * ((long long)sizeof(TraceHeader) + 4LL * in->ns);
}

} // namespace

bool suReadHeader(SuInput *in, TraceHeader *h)
{
    // The index is not advanced here: the messages and the seek in suReadSamples still need it to
    // name this trace.
    if (in->next >= in->ntraces) return false;
    if (in->skipped) {
        // A scan that skips samples reads only the headers, not the whole file through the
        // stream's buffer: from a window of the file mapped in turn (so the scan never holds
        // more of the file in memory than the window), else one pread each.
        const long long at = traceOffset(in, in->next);
        // A header that straddles the window's end also forces a new window, since the copy below
        // needs all its bytes mapped.
        if (!in->mapFailed && (!in->map || at < in->mapStart ||
                               at + (long long)sizeof *h > in->mapStart + in->mapLength)) {
            if (in->map) munmap((void *)in->map, (size_t)in->mapLength);
            in->map = nullptr;
            const long long page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
            // mmap accepts only page-aligned offsets. With 4096-byte pages, a header at 10000
            // gives start 8192 and lies 1808 bytes into the window.
            const long long start = at / page * page;
            // At most 32 MiB, cut at the end of the file because touching mapped pages beyond it
            // would raise a signal.
            const long long length = std::min(in->size - start, (long long)32 << 20);
            void *m = length >= at - start + (long long)sizeof *h
                          ? mmap(nullptr, (size_t)length, PROT_READ, MAP_SHARED, fileno(in->fp), (off_t)start)
                          : MAP_FAILED;
            if (m == MAP_FAILED) {
                // Stays set until suClose, so one failed mapping sends the rest of the scan to
                // pread instead of retrying for each trace.
                in->mapFailed = true;
            } else {
                in->map = (const unsigned char *)m;
                in->mapStart = start;
                in->mapLength = length;
            }
        }
        if (in->map) {
            std::memcpy(h, in->map + (at - in->mapStart), sizeof *h);
        } else if (pread(fileno(in->fp), h, sizeof *h, (off_t)at) != (ssize_t)sizeof *h) {
            verr("file %s: short read of the header of trace %lld", in->name, in->next + 1);
        }
    } else if (std::fread(h, sizeof *h, 1, in->fp) != 1) {
        verr("file %s: short read of the header of trace %lld", in->name, in->next + 1);
    }
    if (h->ns != in->ns)
        verr("file %s: trace %lld has ns = %d samples, the first trace %d; every trace must hold "
             "the same number of samples", in->name, in->next + 1, (int)h->ns, in->ns);
    return true;
}

void suReadSamples(SuInput *in, float *x)
{
    if (in->skipped) {
        // The header came from the map or pread, so the stream must jump past it. After the read
        // below it stands at the next header, and sequential reading can resume.
        if (fseeko(in->fp, (off_t)(traceOffset(in, in->next) + (long long)sizeof(TraceHeader)), SEEK_SET) != 0)
            verr("file %s: cannot seek to the samples of trace %lld", in->name, in->next + 1);
        in->skipped = false;
    }
    if (std::fread(x, sizeof(float), (size_t)in->ns, in->fp) != (size_t)in->ns)
        verr("file %s: short read of the samples of trace %lld", in->name, in->next + 1);
    in->next++;
}

namespace {

// False when the file ends early or the read fails.
bool preadFull(int fd, void *buf, size_t n, long long at)
{
    auto *b = static_cast<unsigned char *>(buf);
    while (n > 0) {
        const ssize_t got = pread(fd, b, n, (off_t)at);
        // A signal that interrupts the call before any byte arrives is no fault; a partial count
        // is handled by advancing and asking for the rest.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        b += got;
        n -= (size_t)got;
        at += got;
    }
    return true;
}

} // namespace

bool suReadTracesAt(const SuInput *in, long long k, long long count, unsigned char *buf)
{
    if (count <= 0) return true;
    if (k < 0 || k + count > in->ntraces) return false;
    return preadFull(fileno(in->fp), buf, (size_t)count * suTraceBytes(in), traceOffset(in, k));
}

void suReportFault(const SuInput *in, const SuVisitFault &fault)
{
    // Kind 0 matches neither test and the function simply returns. Traces are stored from 0 and
    // printed from 1.
    if (fault.kind == 1)
        verr("file %s: short read of traces %lld to %lld (the file changed or cannot be read)", in->name,
             fault.first + 1, fault.last + 1);
    if (fault.kind == 2)
        verr("out of memory for the buffers that read traces %lld to %lld of file %s", fault.first + 1,
             fault.last + 1, in->name);
}

void suRefuseSample(const char *file, long long trace, int sample, float value)
{
    verr("file %s: sample %d of trace %lld is %g; every sample must be a finite number", file, sample + 1,
         trace + 1, (double)value);
}

void suCheckFinite(const char *file, long long trace, const float *x, int n)
{
    const int i = suFirstNonFinite(x, n);
    if (i >= 0) suRefuseSample(file, trace, i, x[i]);
}

void suSkipSamples(SuInput *in)
{
    in->skipped = true;
    in->next++;
}

void suRewind(SuInput *in)
{
    // Stream, index and flag must go back together, or the next header would come from the wrong
    // place. The mapped window is kept for a later scan.
    std::rewind(in->fp);
    in->next = 0;
    in->skipped = false;
}
