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

void vmess(const char *fmt, ...)
{
    flushFirst(stderr, "\nvmess: fflush failed on stderr");
    fprintf(stderr, "    %s: ", progname());
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    fputc('\n', stderr);
}

void vwarn(const char *fmt, ...)
{
    flushFirst(stderr, "\nvwarn: fflush failed on stderr");
    fprintf(stderr, "    Warning in %s: ", progname());
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    fputc('\n', stderr);
}

void verr(const char *fmt, ...)
{
    flushFirst(stderr, "\nverr: fflush failed on stderr");
    fprintf(stderr, "    Error in %s: ", progname());
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    fputc('\n', stderr);
    exit(1);
}

void warn(const char *fmt, ...)
{
    flushFirst(stdout, "\nwarn: fflush failed on stdout");
    fprintf(stderr, "\n%s: ", progname());
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    fputc('\n', stderr);
}

void err(const char *fmt, ...)
{
    flushFirst(stdout, "\nerr: fflush failed on stdout");
    fprintf(stderr, "\n%s: ", progname());
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    fputc('\n', stderr);
    exit(1);
}

void syserr(const char *fmt, ...)
{
    int saved = errno;  // the flush and the prefix may overwrite it
    flushFirst(stdout, "\nsyserr: fflush failed on stdout");
    fprintf(stderr, "\n%s: ", progname());
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    fprintf(stderr, " (%s)\n", strerror(saved));
    exit(1);
}
