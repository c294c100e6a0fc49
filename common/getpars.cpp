// The name=value parameter package.
//
// All tokens live in one buffer, argstr: a NUL, the parameter file's bytes, a
// NUL, then a NUL-terminated copy of every command-line argument. targv points
// at each token (file tokens first, then the arguments) and argtbl splits every
// token holding "=" into name and value, both pointing into argstr. Lookups of
// the last definition scan argtbl backwards, so the command line overrides the
// file and a later argument overrides an earlier one.
#include "common.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

int xargc = 0;
char **xargv = nullptr;

namespace {

struct ArgEntry {
    char *name;
    char *value;
};

int tabled = 0;
char *argstr = nullptr;
char *pfname = nullptr;
int pfargc = 0;
int targc = 0;
char **targv = nullptr;
ArgEntry *argtbl = nullptr;
int nargs = 0;

const char *const srcname = "getpars";

void *zalloc(size_t n, size_t size)
{
    void *p = calloc(n ? n : 1, size ? size : 1);
    if (!p) err("%s: out of memory (%zu bytes)", srcname, n * size);
    return p;
}

// Reads the whole parameter file. The size is not taken from a seek: pipes,
// /dev/stdin and other streams report none, so the bytes are read to end of
// file into a growing buffer. Directories and read errors are refused.
char *readParFile(const char *name, size_t *size)
{
    FILE *fp = fopen(name, "r");
    if (!fp) err("%s: cannot open parameter file %s (%s)", srcname, name, strerror(errno));
    struct stat st;
    if (fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(fp);
        err("%s: parameter file %s is a directory", srcname, name);
    }
    size_t cap = 4096, len = 0;
    char *buf = static_cast<char *>(malloc(cap));
    if (!buf) err("%s: out of memory reading %s", srcname, name);
    for (;;) {
        if (len == cap) {
            if (cap > SIZE_MAX / 2) err("%s: parameter file %s is too large", srcname, name);
            cap *= 2;
            char *grown = static_cast<char *>(realloc(buf, cap));
            if (!grown) err("%s: out of memory reading %s", srcname, name);
            buf = grown;
        }
        size_t got = fread(buf + len, 1, cap - len, fp);
        len += got;
        if (got == 0) break;
    }
    if (ferror(fp)) {
        int e = errno;
        fclose(fp);
        err("%s: read error after %zu bytes of %s (%s)", srcname, len, name, strerror(e));
    }
    fclose(fp);
    *size = len;
    return buf;
}

bool isBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n'; }

// Splits the file text at argstr[1 .. size] into tokens in place. Every byte of
// the file belongs to the text (a last line without a newline keeps its last
// character); argstr[size + 1] is already NUL and bounds every scan.
void tokeniseFile(size_t size)
{
    char *t = argstr;
    // Blanks outside quotes separate tokens.
    bool quoting = false;
    for (size_t i = 1; i <= size; i++) {
        if (t[i] == '"') quoting = !quoting;
        else if (!quoting && isBlank(t[i])) t[i] = '\0';
    }
    // Remove the quotes: the quoted text moves one place to the left and the
    // freed place plus the closing quote become NUL, which ends the token.
    size_t i = 1;
    while (i <= size) {
        if (t[i] != '"') {
            i++;
            continue;
        }
        if (i + 1 <= size && t[i + 1] == '"') {
            t[i] = t[i + 1] = '\0';
            i += 2;
            continue;
        }
        size_t j = i;
        for (;;) {
            size_t k = j + 1;
            if (k > size) {  // quote left open: runs to the end of the file
                t[j] = '\0';
                i = k;
                break;
            }
            if (t[k] == '"') {
                t[j] = t[k] = '\0';
                i = k + 1;
                break;
            }
            t[j++] = t[k];
        }
    }
}

void freeTable(void)
{
    free(argstr);
    free(targv);
    free(argtbl);
    argstr = nullptr;
    targv = nullptr;
    argtbl = nullptr;
    pfname = nullptr;
    pfargc = targc = nargs = 0;
}

void getparinit(void)
{
    tabled = 1;
    if (xargc == 0) err("%s: xargc=%d -- not initiated in main", srcname, xargc);

    size_t arglen = 0;
    for (int i = 1; i < xargc; i++) arglen += strlen(xargv[i]) + 1;

    // Only the last "par=" argument with a name after it is read.
    pfname = nullptr;
    for (int i = xargc - 1; i >= 1; i--) {
        if (strncmp(xargv[i], "par=", 4) == 0 && strlen(xargv[i]) > 4) {
            pfname = xargv[i] + 4;
            break;
        }
    }

    size_t size = 0;
    char *filetext = nullptr;
    if (pfname) filetext = readParFile(pfname, &size);

    argstr = static_cast<char *>(zalloc(size + arglen + 2, 1));
    if (filetext) memcpy(argstr + 1, filetext, size);
    free(filetext);

    // Upper bound of the tokens: at most one per two bytes of the file.
    size_t maxTokens = size / 2 + 1 + static_cast<size_t>(xargc);
    targv = static_cast<char **>(zalloc(maxTokens, sizeof(char *)));

    pfargc = 0;
    if (pfname) {
        tokeniseFile(size);
        for (size_t p = 1; p <= size; p++)
            if (argstr[p] != '\0' && argstr[p - 1] == '\0') targv[pfargc++] = argstr + p;
    }

    char *dst = argstr + size + 2;
    targc = pfargc;
    for (int i = 1; i < xargc; i++) {
        size_t len = strlen(xargv[i]);
        memcpy(dst, xargv[i], len + 1);
        targv[targc++] = dst;
        dst += len + 1;
    }

    argtbl = static_cast<ArgEntry *>(zalloc(static_cast<size_t>(targc), sizeof(ArgEntry)));
    nargs = 0;
    for (int i = 0; i < targc; i++) {
        char *eq = strchr(targv[i], '=');
        if (!eq) continue;
        *eq = '\0';
        argtbl[nargs].name = targv[i];
        argtbl[nargs].value = eq + 1;
        nargs++;
    }
}

// Common start of every query: nothing to find without arguments; the table
// is built on the first query after initargs.
bool tableReady(void)
{
    if (xargc == 1) return false;
    if (!tabled) getparinit();
    return true;
}

// The entry of the n-th definition of name (n = 0: the last), or null.
ArgEntry *findEntry(int n, const char *name)
{
    if (n < 0) return nullptr;
    if (n == 0) {
        for (int i = nargs - 1; i >= 0; i--)
            if (strcmp(argtbl[i].name, name) == 0) return &argtbl[i];
        return nullptr;
    }
    int seen = 0;
    for (int i = 0; i < nargs; i++)
        if (strcmp(argtbl[i].name, name) == 0 && ++seen == n) return &argtbl[i];
    return nullptr;
}

int convertValues(const char *value, char type, void *out)
{
    int count = 0;
    const char *p = value;
    for (;;) {
        switch (type) {
        case 'i': static_cast<int *>(out)[count] = eatoi(p); break;
        case 'p': static_cast<unsigned int *>(out)[count] = eatop(p); break;
        case 'h': static_cast<short *>(out)[count] = eatoh(p); break;
        case 'u': static_cast<unsigned short *>(out)[count] = eatou(p); break;
        case 'l': static_cast<long *>(out)[count] = eatol(p); break;
        case 'v': static_cast<unsigned long *>(out)[count] = eatov(p); break;
        case 'f': static_cast<float *>(out)[count] = eatof(p); break;
        case 'd': static_cast<double *>(out)[count] = eatod(p); break;
        case 'a': {
            size_t len = strcspn(p, ",");
            char *copy = static_cast<char *>(zalloc(strlen(p) + 1, 1));
            memcpy(copy, p, len);
            static_cast<char **>(out)[count] = copy;
            break;
        }
        }
        count++;
        const char *comma = strchr(p, ',');
        if (!comma || comma[1] == '\0') return count;
        p = comma + 1;
    }
}

int countCommas(const char *s)
{
    int n = 0;
    for (; *s; s++)
        if (*s == ',') n++;
    return n;
}

}  // namespace

void initargs(int argc, char **argv)
{
    xargc = argc;
    xargv = argv;
    if (tabled) freeTable();
    tabled = 0;
}

int getnpar(int n, const char *name, const char *type, void *values)
{
    if (!tableReady()) return 0;
    ArgEntry *e = findEntry(n, name);
    if (!e) return 0;
    if (type[0] == 's') {
        *static_cast<char **>(values) = e->value;
        return 1;
    }
    if (e->value[0] == '\0') return 0;
    if (!strchr("ipuhlvfda", type[0]) || type[0] == '\0')
        err("%s: invalid parameter type = %s", srcname, type);
    return convertValues(e->value, type[0], values);
}

int getpar(const char *name, const char *type, void *values) { return getnpar(0, name, type, values); }
int getPar(const char *name, const char *type, void *values) { return getnpar(0, name, type, values); }

int countnparval(int n, const char *name)
{
    if (!tableReady()) return 0;
    ArgEntry *e = findEntry(n, name);
    return e ? countCommas(e->value) + 1 : 0;
}

int countparval(const char *name) { return countnparval(0, name); }

int countparname(const char *name)
{
    if (!tableReady()) return 0;
    int count = 0;
    for (int i = 0; i < nargs; i++)
        if (strcmp(argtbl[i].name, name) == 0) count++;
    return count;
}

int getparint(const char *name, int *v) { return getpar(name, "i", v); }
int getparuint(const char *name, unsigned int *v) { return getpar(name, "p", v); }
int getparshort(const char *name, short *v) { return getpar(name, "h", v); }
int getparushort(const char *name, unsigned short *v) { return getpar(name, "u", v); }
int getparlong(const char *name, long *v) { return getpar(name, "l", v); }
int getparulong(const char *name, unsigned long *v) { return getpar(name, "v", v); }
int getparfloat(const char *name, float *v) { return getpar(name, "f", v); }
int getpardouble(const char *name, double *v) { return getpar(name, "d", v); }
int getparstring(const char *name, char **v) { return getpar(name, "s", v); }
int getparstring(const char *name, const char **v) { return getpar(name, "s", v); }
int getparstringarray(const char *name, char **v) { return getpar(name, "a", v); }
int getparstringarray(const char *name, const char **v) { return getpar(name, "a", v); }
int getnparint(int n, const char *name, int *v) { return getnpar(n, name, "i", v); }
int getnparuint(int n, const char *name, unsigned int *v) { return getnpar(n, name, "p", v); }
int getnparshort(int n, const char *name, short *v) { return getnpar(n, name, "h", v); }
int getnparushort(int n, const char *name, unsigned short *v) { return getnpar(n, name, "u", v); }
int getnparlong(int n, const char *name, long *v) { return getnpar(n, name, "l", v); }
int getnparulong(int n, const char *name, unsigned long *v) { return getnpar(n, name, "v", v); }
int getnparfloat(int n, const char *name, float *v) { return getnpar(n, name, "f", v); }
int getnpardouble(int n, const char *name, double *v) { return getnpar(n, name, "d", v); }
int getnparstring(int n, const char *name, char **v) { return getnpar(n, name, "s", v); }
int getnparstring(int n, const char *name, const char **v) { return getnpar(n, name, "s", v); }
int getnparstringarray(int n, const char *name, char **v) { return getnpar(n, name, "a", v); }
int getnparstringarray(int n, const char *name, const char **v) { return getnpar(n, name, "a", v); }

namespace {
// Values the conversion would store from the last definition: a trailing comma
// ends the list without adding one.
int storedValues(const char *name)
{
    const char *text = nullptr;
    if (!getparstring(name, &text) || !text || !*text) return 0;
    int n = 1;
    for (const char *p = strchr(text, ','); p && p[1] != '\0'; p = strchr(p + 1, ',')) n++;
    return n;
}

void requireOneValue(const char *name)
{
    int n = storedValues(name);
    if (n > 1) {
        const char *text = nullptr;
        getparstring(name, &text);
        verr("parameter %s takes one value, not the list of %d values %s=%s", name, n, name, text);
    }
}
} // namespace

int getparint1(const char *name, int *v)
{
    requireOneValue(name);
    return getparint(name, v);
}

int getparfloat1(const char *name, float *v)
{
    requireOneValue(name);
    return getparfloat(name, v);
}
