// Output names: a field or number tag goes in front of the extension of the
// file's own name. Only the last path component is searched, so a dot in a
// directory name ("runs.sub/recv.su") never moves the output to another
// directory; the extension becomes ".su" unless a known one is present.
#include "common.h"

#include <cstdio>
#include <cstring>
#include <string>

void name_ext(char *filename, size_t bufsize, const char *tag)
{
    std::string name(filename);
    size_t base = name.rfind('/');
    base = base == std::string::npos ? 0 : base + 1;

    static const char *const known[] = {".su", ".segy", ".mat", ".hdf"};
    size_t cut = std::string::npos;
    const char *ext = ".su";
    for (const char *k : known) {
        size_t at = name.find(k, base);
        if (at != std::string::npos) {
            cut = at;
            ext = k;
            break;
        }
    }
    if (cut == std::string::npos) {
        size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot >= base) cut = dot;
    }
    // Anything after a recognised extension (a compression suffix) is dropped.
    std::string out = name.substr(0, cut) + tag + ext;
    if (out.size() + 1 > bufsize)
        verr("output name %s%s%s is longer than %zu characters", name.substr(0, cut).c_str(), tag, ext,
             bufsize - 1);
    memcpy(filename, out.c_str(), out.size() + 1);
}

void name_ext(char *filename, const char *tag) { name_ext(filename, NAME_EXT_BUFSIZE, tag); }
