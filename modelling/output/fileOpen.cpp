// The two helpers every SU writer of tremora goes through.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>
#include "common.h"
#include "output.h"

namespace {

// Names of the streams fileOpen handed out, so a failed write can say which file
// it was. Writers keep a few files open at a time; a reused stream address simply
// takes the newest name.
struct OpenFile {
    FILE *fp;
    std::string name;
};
std::vector<OpenFile> openFiles;

const char *nameOf(FILE *fp)
{
    for (auto it = openFiles.rbegin(); it != openFiles.rend(); ++it)
        if (it->fp == fp) return it->name.c_str();
    return "(unnamed output)";
}

}  // namespace

FILE *fileOpen(const char *base, const char *tag, int append)
{
    char name[NAME_EXT_BUFSIZE];
    if (!base || std::strlen(base) >= sizeof(name))
        verr("output file name is missing or longer than %d characters", (int)sizeof(name) - 1);
    std::strcpy(name, base);
    name_ext(name, sizeof(name), tag ? tag : "");
    if (!append) removeBeforeRewrite(name);
    FILE *fp = std::fopen(name, append ? "a" : "w");
    if (!fp) verr("cannot open output file %s: %s", name, std::strerror(errno));
    for (auto &of : openFiles)
        if (of.fp == fp) { of.name = name; return fp; }
    openFiles.push_back(OpenFile{fp, name});
    return fp;
}

int traceWrite(TraceHeader *hdr, float *data, int n, FILE *fp)
{
    if (std::fwrite(hdr, 1, sizeof(TraceHeader), fp) != sizeof(TraceHeader))
        verr("writing a trace header to %s failed: %s", nameOf(fp), std::strerror(errno));
    if (n > 0 && std::fwrite(data, sizeof(float), (size_t)n, fp) != (size_t)n)
        verr("writing %d samples to %s failed: %s", n, nameOf(fp), std::strerror(errno));
    return 0;
}

int fileClose(FILE *fp)
{
    if (!fp) return 0;
    const std::string name = nameOf(fp);
    const bool bad = std::ferror(fp) != 0;
    const int rc = std::fclose(fp);
    for (auto it = openFiles.begin(); it != openFiles.end(); ++it)
        if (it->fp == fp) { openFiles.erase(it); break; }
    if (bad || rc != 0) verr("writing %s failed: %s", name.c_str(), std::strerror(errno));
    return 0;
}
