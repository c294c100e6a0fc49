// Runs the self-documentation logic the way a driver does. The mode comes from the
// real command line: "page" or "requestN" (N the flag), with "-long" for a text of
// 40000 lines instead of 30. The package then sees a vector of its own, the helper's
// name followed by the remaining real arguments, so a run "without parameters" or
// with a help word among others can be staged. Prints "continued" when the program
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
    std::string mode = argc > 1 ? argv[1] : "request0";
    const std::string longSuffix = "-long";
    const bool isLong = mode.size() > longSuffix.size() &&
                        mode.compare(mode.size() - longSuffix.size(), longSuffix.size(), longSuffix) == 0;
    if (isLong) mode.resize(mode.size() - longSuffix.size());
    static std::vector<std::string> lines;
    const int nlines = isLong ? 40000 : 30;
    for (int i = 0; i < nlines; i++) lines.push_back("doc line " + std::to_string(i + 1));
    for (int i = 0; i < nlines; i++) sdoc[i] = lines[i].c_str();
    sdoc[nlines] = nullptr;

    static char name[] = "doc_helper";
    static std::vector<char *> staged;
    staged.push_back(name);
    for (int i = 2; i < argc; i++) staged.push_back(argv[i]);
    staged.push_back(nullptr);
    initargs((int)staged.size() - 1, staged.data());

    if (mode == "page") pagedoc();
    if (mode.compare(0, 7, "request") != 0 || mode.size() == 7) {
        fprintf(stderr, "doc_helper: unknown mode %s\n", argv[1]);
        return 2;
    }
    requestdoc(atoi(mode.c_str() + 7));
    printf("continued\n");
    return 0;
}
