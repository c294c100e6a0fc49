/*
 * Gives the fuzz targets scratch files, argument vectors for the parameter package, and a way to
 * survive a parser that calls exit. In the libFuzzer build the linker sends malloc, fopen, exit
 * and their relatives to the wrappers here: while an Input lives they record what is opened or
 * allocated, and inside guarded an exit with status 1 becomes an exception that guarded turns into
 * false. The Input destructor then releases whatever is still recorded. In the other build guarded
 * is a plain call and exit ends the process.
 */
#include "fuzz_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <mutex>
#include <set>
#include <unistd.h>

#include "common.h"

namespace fuzz {

bool skipKnownFaults = true;

namespace {
// Never deleted, so the list is still intact when removeScratch reads it during exit.
std::vector<std::string> &scratchNames()
{
    static std::vector<std::string> *names = new std::vector<std::string>();
    return *names;
}

std::vector<std::string> &scratchDirs()
{
    static std::vector<std::string> *names = new std::vector<std::string>();
    return *names;
}

// Directories are emptied before rmdir, which refuses a directory with entries; skipping names
// that start with a dot leaves out . and .. as well.
void removeScratch()
{
    for (const std::string &n : scratchNames()) unlink(n.c_str());
    for (const std::string &d : scratchDirs()) {
        if (DIR *dp = opendir(d.c_str())) {
            while (dirent *e = readdir(dp))
                if (e->d_name[0] != '.') unlink((d + "/" + e->d_name).c_str());
            closedir(dp);
        }
        rmdir(d.c_str());
    }
}

const char *scratchRoot() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }
} // namespace

std::string scratchDir(const char *tag)
{
    std::string name = std::string(scratchRoot()) + "/tremora_fuzz_" + std::to_string(getpid()) + "_" + tag;
    if (mkdir(name.c_str(), 0700) != 0 && errno != EEXIST) { perror(name.c_str()); abort(); }
    // Both lists must still be empty here, so this test comes before the push: it registers
    // removeScratch once, whichever of scratchDir and scratchFile runs first.
    if (scratchNames().empty() && scratchDirs().empty()) atexit(removeScratch);
    scratchDirs().push_back(name);
    return name;
}

std::string scratchFile(const char *tag, const uint8_t *data, size_t size)
{
    std::string name = std::string(scratchRoot()) + "/tremora_fuzz_" + std::to_string(getpid()) + "_" + tag;
    bool known = false;
    for (const std::string &n : scratchNames()) known = known || n == name;
    if (!known) {
        if (scratchNames().empty() && scratchDirs().empty()) atexit(removeScratch);
        scratchNames().push_back(name);
    }
    // Truncation matters because the name is reused: a 10-byte input after a 50-byte one would
    // otherwise keep 40 old bytes.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) { perror(name.c_str()); abort(); }
    size_t done = 0;
    while (done < size) {
        ssize_t w = write(fd, data + done, size - done);
        if (w <= 0) { perror(name.c_str()); abort(); }
        done += (size_t)w;
    }
    close(fd);
    return name;
}

void setArgs(const std::vector<std::string> &args, const char *program)
{
    static std::vector<std::string> *store = new std::vector<std::string>();
    static std::vector<char *> *argv = new std::vector<char *>();
    initargs(1, nullptr); // releases the table before its strings go
    *store = args;
    store->insert(store->begin(), program);
    argv->clear();
    // Pointers are taken only after the program name is inserted, since the insertion moves the
    // strings. For the single argument a=3 the count is 2; the closing null is not counted.
    for (std::string &s : *store) argv->push_back(&s[0]);
    argv->push_back(nullptr);
    initargs((int)store->size(), argv->data());
}

void resetArgs()
{
    static char name[] = "tremora";
    static char *argv[] = {name, nullptr};
    initargs(1, argv);
}

} // namespace fuzz

#ifdef TREMORA_FUZZ_BUILD

// ---- libFuzzer build: exit throws, and what a rejected parser held is released ----

namespace {
struct Rejected {
    int status;
};

bool inCall = false;
bool tracking = false;
std::mutex lock;
std::set<void *> &liveBlocks()
{
    static std::set<void *> *s = new std::set<void *>();
    return *s;
}
std::set<FILE *> &liveFiles()
{
    static std::set<FILE *> *s = new std::set<FILE *>();
    return *s;
}
} // namespace

extern "C" {
void *__real_malloc(size_t);
void *__real_calloc(size_t, size_t);
void *__real_realloc(void *, size_t);
void __real_free(void *);
FILE *__real_fopen(const char *, const char *);
int __real_fclose(FILE *);
[[noreturn]] void __real_exit(int);

void *__wrap_malloc(size_t n)
{
    void *p = __real_malloc(n);
    if (p && tracking) {
        std::lock_guard<std::mutex> g(lock);
        liveBlocks().insert(p);
    }
    return p;
}
void *__wrap_calloc(size_t n, size_t s)
{
    void *p = __real_calloc(n, s);
    if (p && tracking) {
        std::lock_guard<std::mutex> g(lock);
        liveBlocks().insert(p);
    }
    return p;
}
void *__wrap_realloc(void *old, size_t n)
{
    void *p = __real_realloc(old, n);
    // A failed realloc leaves the old block valid, so the set stays as it is; with n of 0 a null
    // result is not taken as failure and old is dropped.
    if (tracking && (p || n == 0)) {
        std::lock_guard<std::mutex> g(lock);
        if (old) liveBlocks().erase(old);
        if (p) liveBlocks().insert(p);
    }
    return p;
}
void __wrap_free(void *p)
{
    if (p) {
        std::lock_guard<std::mutex> g(lock);
        // Dropped before the real free: afterwards another thread could be given the same address,
        // and its new entry would be erased.
        liveBlocks().erase(p);
    }
    __real_free(p);
}
FILE *__wrap_fopen(const char *name, const char *mode)
{
    FILE *fp = __real_fopen(name, mode);
    if (fp && tracking) {
        std::lock_guard<std::mutex> g(lock);
        liveFiles().insert(fp);
    }
    return fp;
}
int __wrap_fclose(FILE *fp)
{
    {
        std::lock_guard<std::mutex> g(lock);
        liveFiles().erase(fp);
    }
    return __real_fclose(fp);
}
[[noreturn]] void __wrap_exit(int status)
{
    if (inCall) {
        if (status != 1) {
            // Only status 1 is a refusal; anything else from a parser is a fault.
            fprintf(stderr, "parser ended with status %d\n", status);
            abort();
        }
        throw Rejected{status};
    }
    __real_exit(status);
}
} // extern "C"

namespace fuzz {

// The earlier flag is put back, so a nested call leaves exit throwing for the outer one.
bool guarded(void (*fn)(void *), void *ctx)
{
    bool nested = inCall;
    inCall = true;
    bool ok = true;
    try {
        fn(ctx);
    } catch (const Rejected &) {
        ok = false;
    }
    inCall = nested;
    return ok;
}

Input::Input() { tracking = true; }

Input::~Input()
{
    // The input is done with: release the table, then every file and block the
    // parsers still hold (the records' arrays are never freed by design).
    resetArgs();
    tracking = false;
    std::set<FILE *> files;
    std::set<void *> blocks;
    {
        std::lock_guard<std::mutex> g(lock);
        // Swapping empties both sets for the next input, and the __real_ calls below need neither
        // the sets nor the lock.
        files.swap(liveFiles());
        blocks.swap(liveBlocks());
    }
    for (FILE *fp : files) __real_fclose(fp);
    for (void *p : blocks) __real_free(p);
}

} // namespace fuzz

#else

namespace fuzz {
bool guarded(void (*fn)(void *), void *ctx)
{
    fn(ctx);
    return true;
}
Input::Input() {}
Input::~Input() { resetArgs(); }
} // namespace fuzz

#endif
