// Messages on standard error. The program forms (vmess, vwarn, verr) are
// indented so they read as a report; the library forms (warn, err, syserr)
// start on a fresh line so they stand apart from half-written standard output.
#include "common.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// err may be reached before initargs (a query issued too early); the name
// place then says so instead of dereferencing a missing vector.
static const char *progname(void)
{
    if (xargv && xargc > 0 && xargv[0]) return xargv[0];
    return "(program name not recorded)";
}

static void flushFirst(FILE *stream, const char *note)
{
    if (fflush(stream) != 0) fputs(note, stderr);
}

// One message: flush `flushed` (noting a failure), write the prefix with the
// program's name, then the caller's text; the caller ends the line.
static void report(FILE *flushed, const char *flushNote, const char *prefix, const char *fmt,
                   va_list args)
{
    flushFirst(flushed, flushNote);
    fprintf(stderr, prefix, progname());
    vfprintf(stderr, fmt, args);
}

#define REPORT(flushed, note, prefix)              \
    do {                                           \
        va_list args;                              \
        va_start(args, fmt);                       \
        report(flushed, note, prefix, fmt, args);  \
        va_end(args);                              \
    } while (0)

void vmess(const char *fmt, ...)
{
    REPORT(stderr, "\nvmess: fflush failed on stderr", "    %s: ");
    fputc('\n', stderr);
}

void vwarn(const char *fmt, ...)
{
    REPORT(stderr, "\nvwarn: fflush failed on stderr", "    Warning in %s: ");
    fputc('\n', stderr);
}

void verr(const char *fmt, ...)
{
    REPORT(stderr, "\nverr: fflush failed on stderr", "    Error in %s: ");
    fputc('\n', stderr);
    outputReportUnfinished();
    exit(1);
}

void warn(const char *fmt, ...)
{
    REPORT(stdout, "\nwarn: fflush failed on stdout", "\n%s: ");
    fputc('\n', stderr);
}

void err(const char *fmt, ...)
{
    REPORT(stdout, "\nerr: fflush failed on stdout", "\n%s: ");
    fputc('\n', stderr);
    outputReportUnfinished();
    exit(1);
}

void syserr(const char *fmt, ...)
{
    int saved = errno;  // the flush and the prefix may overwrite it
    REPORT(stdout, "\nsyserr: fflush failed on stdout", "\n%s: ");
    fprintf(stderr, " (%s)\n", strerror(saved));
    outputReportUnfinished();
    exit(1);
}
