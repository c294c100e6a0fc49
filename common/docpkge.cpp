// Self-documentation: the program's sdoc lines through the pager.
#include "common.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

void requestdoc(int flag)
{
    bool show;
    switch (flag) {
    case 0: show = xargc == 1 && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); break;
    case 1: show = xargc == 1 && isatty(STDIN_FILENO); break;
    default: show = xargc <= flag; break;
    }
    if (show) pagedoc();
}

void pagedoc(void)
{
    fflush(stdout);
    // A user who quits the pager early closes the pipe; the remaining writes
    // must fail quietly rather than kill the program with a status of their own.
    signal(SIGPIPE, SIG_IGN);
    FILE *pager = popen("more -22 1>&2", "w");
    // Without a pager the text still reaches the user, unpaged.
    FILE *out = pager ? pager : stderr;
    for (const char **line = sdoc; *line; line++) {
        if (fputs(*line, out) == EOF || fputc('\n', out) == EOF) break;
    }
    if (pager) pclose(pager);
    else fflush(stderr);
    exit(1);
}
