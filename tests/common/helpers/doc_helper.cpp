// Runs the self-documentation logic the way a driver does. The mode comes
// from the real command line; the package then sees a vector of its own, so a
// run "without parameters" can be staged. Prints "continued" when the program
// goes on past requestdoc.
#include "common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

const char *sdoc[40002];

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "request0";
    static std::vector<std::string> lines;
    int nlines = strcmp(mode, "page-long") == 0 ? 40000 : 30;
    for (int i = 0; i < nlines; i++) lines.push_back("doc line " + std::to_string(i + 1));
    for (int i = 0; i < nlines; i++) sdoc[i] = lines[i].c_str();
    sdoc[nlines] = nullptr;

    static char name[] = "doc_helper", extra[] = "x";
    static char *bare[] = {name, nullptr};
    static char *withArg[] = {name, extra, nullptr};

    if (strcmp(mode, "page") == 0 || strcmp(mode, "page-long") == 0) {
        initargs(1, bare);
        pagedoc();
    }
    if (strcmp(mode, "request0") == 0 || strcmp(mode, "request1") == 0) {
        initargs(1, bare);
        requestdoc(mode[7] - '0');
    } else if (strcmp(mode, "request1-arg") == 0) {
        initargs(2, withArg);
        requestdoc(1);
    } else if (strcmp(mode, "request2-arg") == 0) {
        initargs(2, withArg);
        requestdoc(2);
    } else {
        fprintf(stderr, "doc_helper: unknown mode %s\n", mode);
        return 2;
    }
    printf("continued\n");
    return 0;
}
