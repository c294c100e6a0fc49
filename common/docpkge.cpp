// Self-documentation: the program's sdoc lines through the pager, or in full on
// standard output when the user asks for them and that is not a terminal.
#include "common.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Anywhere on the command line: none of these words holds "=", so none of them was
// ever a parameter, and a user who adds one to a half-typed command wants the text,
// not a run that ignores the word.
bool helpAsked()
{
    for (int i = 1; i < xargc; i++) {
        const char *a = xargv[i];
        if (a && (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0 || strcmp(a, "help") == 0)) return true;
    }
    return false;
}

// A reader that quits early closes the pipe; the remaining writes must fail quietly
// rather than kill the program with a status of its own.
void writeLines(FILE *out)
{
    signal(SIGPIPE, SIG_IGN);
    for (const char **line = sdoc; *line; line++) {
        if (fputs(*line, out) == EOF || fputc('\n', out) == EOF) break;
    }
}

// For a pipe or a file the whole text, unpaged, where the user sent the output.
[[noreturn]] void printdoc()
{
    writeLines(stdout);
    fflush(stdout);
    exit(1);
}

}  // namespace

void requestdoc(int flag)
{
    if (helpAsked()) {
        if (isatty(STDOUT_FILENO)) pagedoc();
        printdoc();
    }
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
    signal(SIGPIPE, SIG_IGN);
    FILE *pager = popen("more -22 1>&2", "w");
    // Without a pager the text still reaches the user, unpaged.
    FILE *out = pager ? pager : stderr;
    writeLines(out);
    if (pager) pclose(pager);
    else fflush(stderr);
    exit(1);
}
