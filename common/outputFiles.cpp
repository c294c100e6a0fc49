// Result files under temporary names, renamed when the run has succeeded.
//
// Every output of a run is written as "<name>.partial-XXXXXX" in the directory of its
// final name (so the rename is atomic), created by mkstemp so that two runs never share
// one, and given the permissions a plain fopen would have given it. The run's list of
// outputs lives here; the drivers rename them all at the end of a good run, and a fatal
// message names what was left behind.
#include "common.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Output {
    std::string name;   // the final name the caller asked for
    std::string temp;   // where the bytes are until the rename; empty: written in place
    FILE *fp;           // the open stream, or null
    bool committed;     // renamed (or written in place and closed)
};

std::vector<Output> outputs;  // every output of the run, in the order first opened
bool deferred = false;

// Longest file name component most file systems take.
constexpr size_t kNameMax = 255;
const char *const kSuffix = ".partial-XXXXXX";

Output *find(const char *name)
{
    for (auto &o : outputs)
        if (o.name == name) return &o;
    return nullptr;
}

Output *findStream(FILE *fp)
{
    if (!fp) return nullptr;
    for (auto &o : outputs)
        if (o.fp == fp) return &o;
    return nullptr;
}

// A name that exists as anything but a plain file of its own keeps being written
// through: a device or a pipe cannot be renamed over, and a link or a second hard link
// must show the new result under every name that showed the old one.
bool writtenInPlace(const char *name)
{
    struct stat st;
    if (lstat(name, &st) != 0) return false;
    return !(S_ISREG(st.st_mode) && st.st_nlink == 1);
}

std::string directoryOf(const std::string &name)
{
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

// The mkstemp template beside name; a final name too long for a temporary suffix is
// shortened in the temporary name only.
std::string tempTemplate(const std::string &name)
{
    const size_t slash = name.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string stem = name;
    const size_t room = kNameMax - std::strlen(kSuffix);
    if (name.size() - base > room) stem = name.substr(0, base + room);
    return stem + kSuffix;
}

mode_t fileMode(void)
{
    static mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return (mode_t)(0666 & ~mask);
    }();
    return mode;
}

// Creates a new temporary file for name and returns its path (and an open descriptor).
std::string createTemp(const std::string &name, int *fd)
{
    std::string path = tempTemplate(name);
    *fd = mkstemp(&path[0]);
    if (*fd < 0) return std::string();
    // mkstemp makes the file private to its owner; a result is as readable as any other
    // file the user creates.
    if (fchmod(*fd, fileMode()) != 0) { /* the file stays owner-only; nothing else depends on it */ }
    return path;
}

[[noreturn]] void cannotCreate(const char *name, int e)
{
    verr("cannot create output file %s (in directory %s): %s", name, directoryOf(name).c_str(),
         std::strerror(e));
}

void renameOne(Output &o)
{
    if (o.committed) return;
    o.committed = true;
    if (o.temp.empty()) return;
    // Renaming over an earlier result makes ext4 push the new file to disk before the
    // rename returns (its guard for programs that never sync), which costs as long as
    // writing it did; the name is absent only for the moment between the two calls.
    removeBeforeRewrite(o.name.c_str());
    if (std::rename(o.temp.c_str(), o.name.c_str()) != 0) {
        const int e = errno;
        o.committed = false;
        verr("cannot rename the finished output %s to its name %s: %s", o.temp.c_str(), o.name.c_str(),
             std::strerror(e));
    }
}

}  // namespace

FILE *outputOpen(const char *name, bool append)
{
    if (!name || !*name) verr("an output file has no name");
    Output *o = find(name);
    if (o && o->fp) verr("output file %s is opened twice at once", name);
    if (o && o->committed) {
        if (append) {
            // Renamed already (renames not deferred): later appends go to the file itself.
            o->temp.clear();
            o->committed = false;
        } else {
            outputs.erase(outputs.begin() + (o - outputs.data()));
            o = nullptr;
        }
    }
    FILE *fp = nullptr;
    if (o) {
        // Written before in this run: in place, or its temporary file again (a fresh start
        // truncates it).
        fp = std::fopen(o->temp.empty() ? name : o->temp.c_str(), append ? "a" : "w");
        if (!fp) cannotCreate(name, errno);
    } else if (writtenInPlace(name)) {
        fp = std::fopen(name, append ? "a" : "w");
        if (!fp) cannotCreate(name, errno);
        outputs.push_back(Output{name, std::string(), nullptr, false});
        o = &outputs.back();
    } else {
        struct stat st;
        // A write-protected result is kept, as it always has been, not replaced by the rename.
        if (stat(name, &st) == 0 && access(name, W_OK) != 0) cannotCreate(name, errno);
        int fd = -1;
        const std::string temp = createTemp(name, &fd);
        if (fd < 0) cannotCreate(name, errno);
        fp = fdopen(fd, append ? "a" : "w");
        if (!fp) {
            const int e = errno;
            close(fd);
            std::remove(temp.c_str());
            cannotCreate(name, e);
        }
        outputs.push_back(Output{name, temp, nullptr, false});
        o = &outputs.back();
    }
    o->fp = fp;
    return fp;
}

const char *outputName(FILE *fp)
{
    const Output *o = findStream(fp);
    return o ? o->name.c_str() : "(unnamed output)";
}

void outputClose(FILE *fp)
{
    if (!fp) return;
    Output *o = findStream(fp);
    const std::string name = o ? o->name : std::string("(unnamed output)");
    const bool bad = std::ferror(fp) != 0;
    errno = 0;
    const int flushed = std::fflush(fp);
    const int flushErr = errno;
    errno = 0;
    const int closed = std::fclose(fp);
    const int closeErr = errno;
    if (o) o->fp = nullptr;
    if (bad || flushed != 0 || closed != 0) {
        const int e = flushed != 0 ? flushErr : closeErr;
        verr("writing output file %s failed: %s", name.c_str(),
             e ? std::strerror(e) : "an earlier write to it failed");
    }
    if (o && !deferred) renameOne(*o);
}

void outputDeferCommit(void) { deferred = true; }

void outputCommitAll(void)
{
    for (auto &o : outputs) {
        if (o.fp) verr("output file %s is still open at the end of the run", o.name.c_str());
        renameOne(o);
    }
}

void outputNameGiven(const char *param, const char *name, const char *def)
{
    if (name && *name) return;
    if (def)
        verr("%s= is empty: give the output a file name or leave %s out for %s", param, param, def);
    verr("%s= is empty: give the output a file name or leave %s out", param, param);
}

void outputCheck(const char *name, const char *what)
{
    if (!name || !*name) verr("the %s has an empty name", what);
    struct stat st;
    if (stat(name, &st) == 0) {
        if (S_ISDIR(st.st_mode)) verr("%s %s is a directory, not a file name", what, name);
        if (access(name, W_OK) != 0) verr("cannot write %s %s: %s", what, name, std::strerror(errno));
        if (writtenInPlace(name)) return;
    } else if (errno != ENOENT) {
        verr("cannot write %s %s: %s", what, name, std::strerror(errno));
    }
    // The very operation the write will make: a temporary file beside the final name.
    int fd = -1;
    const std::string probe = createTemp(name, &fd);
    if (fd < 0)
        verr("cannot create %s %s (in directory %s): %s", what, name, directoryOf(name).c_str(),
             std::strerror(errno));
    close(fd);
    std::remove(probe.c_str());
}

// Called by verr, err and syserr before the program ends: the results of a failed run
// stay under their temporary names, and the user learns where.
void outputReportUnfinished(void)
{
    for (const auto &o : outputs) {
        if (o.committed || o.temp.empty()) continue;
        if (o.fp) std::fflush(o.fp);
        std::fprintf(stderr, "    %s: incomplete output %s is left as %s\n",
                     (xargv && xargc > 0 && xargv[0]) ? xargv[0] : "(program)", o.name.c_str(),
                     o.temp.c_str());
    }
}
