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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

int xargc = 0;
char **xargv = nullptr;

namespace {

struct ArgEntry {
    char *name;
    char *value;
    bool used;  // some query has asked for this name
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
        // The argument that named the parameter file has done its work.
        argtbl[nargs].used = std::strcmp(targv[i], "par") == 0;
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

// Every query of a name counts as a read of it, found or not, whatever n it asks for.
void markUsed(const char *name)
{
    for (int i = 0; i < nargs; i++)
        if (!argtbl[i].used && strcmp(argtbl[i].name, name) == 0) argtbl[i].used = true;
}

// The entry of the n-th definition of name (n = 0: the last), or null.
ArgEntry *findEntry(int n, const char *name)
{
    markUsed(name);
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

bool isBlankText(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; }

// The text of one comma-separated value without the blanks around it.
std::string elementText(const char *p)
{
    const char *end = p + strcspn(p, ",");
    while (p < end && isBlankText(*p)) p++;
    while (end > p && isBlankText(end[-1])) end--;
    return std::string(p, end);
}

[[noreturn]] void refuse(const char *name, const char *value, const std::string &element, const char *why)
{
    if (element == value) verr("%s=%s %s", name, value, why);
    verr("%s=%s: the value %s %s", name, value, element.c_str(), why);
}

bool hasHexOrWord(const std::string &t)
{
    for (char ch : t)
        if (ch == 'x' || ch == 'X' || ch == 'n' || ch == 'N' || ch == 'i' || ch == 'I') return true;
    return false;
}

// Whether the whole text is a decimal floating-point number.
bool decimalNumber(const std::string &t)
{
    if (t.empty() || hasHexOrWord(t)) return false;
    char *end = nullptr;
    errno = 0;
    (void)strtod(t.c_str(), &end);
    return end == t.c_str() + t.size();
}

// Text that holds no integer: a decimal number that is not written as one (3.7, 1e3), or
// no number at all.
[[noreturn]] void refuseNonInteger(const char *name, const char *value, const std::string &t)
{
    if (decimalNumber(t)) refuse(name, value, t, "is not an integer: this parameter takes a whole number written with digits only");
    refuse(name, value, t, "is not a number");
}

// A decimal integer in [lo, hi]: digits with an optional sign and nothing else.
long long integerValue(const char *name, const char *value, const std::string &t, long long lo, long long hi,
                       const char *kind)
{
    if (t.empty()) return 0;  // an empty place in a list reads as 0
    char *end = nullptr;
    errno = 0;
    const long long v = strtoll(t.c_str(), &end, 10);
    if (end != t.c_str() + t.size() || t.find_first_of("0123456789") == std::string::npos)
        refuseNonInteger(name, value, t);
    if (errno == ERANGE || v < lo || v > hi) {
        char why[160];
        snprintf(why, sizeof why, "is out of range: %s takes %s from %lld to %lld", name, kind, lo, hi);
        refuse(name, value, t, why);
    }
    return v;
}

unsigned long long unsignedValue(const char *name, const char *value, const std::string &t, unsigned long long hi,
                                 const char *kind)
{
    if (t.empty()) return 0;
    if (t[0] == '-') refuse(name, value, t, "is negative: this parameter takes a value of 0 or more");
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = strtoull(t.c_str(), &end, 10);
    if (end != t.c_str() + t.size() || t.find_first_of("0123456789") == std::string::npos)
        refuseNonInteger(name, value, t);
    if (errno == ERANGE || v > hi) {
        char why[160];
        snprintf(why, sizeof why, "is out of range: %s takes %s from 0 to %llu", name, kind, hi);
        refuse(name, value, t, why);
    }
    return v;
}

// A finite decimal number. Single precision is refused where the value rounds to
// infinity; values too small for the type become 0 or subnormal, as they always have.
double realValue(const char *name, const char *value, const std::string &t, bool single)
{
    if (t.empty()) return 0.0;
    char *end = nullptr;
    errno = 0;
    const double v = strtod(t.c_str(), &end);
    const bool whole = end == t.c_str() + t.size();
    if (whole && !std::isfinite(v) && !hasHexOrWord(t)) refuse(name, value, t, "is out of the range of a number");
    if (whole && !std::isfinite(v)) refuse(name, value, t, "is not a finite number");
    if (!whole) refuse(name, value, t, "is not a number");
    if (hasHexOrWord(t)) refuse(name, value, t, "is not a decimal number");
    if (errno == ERANGE && std::fabs(v) > 1.0) refuse(name, value, t, "is out of the range of a number");
    // FLT_MAX + half an ulp and beyond round to infinity in single precision.
    if (single && std::fabs(v) >= 0x1.ffffffp127) {
        refuse(name, value, t, "is out of the range of a single-precision number (about 3.4e38)");
    }
    return v;
}

int convertValues(const char *name, const char *value, char type, void *out)
{
    int count = 0;
    const char *p = value;
    for (;;) {
        const std::string t = type == 'a' ? std::string() : elementText(p);
        switch (type) {
        case 'i': static_cast<int *>(out)[count] = (int)integerValue(name, value, t, INT_MIN, INT_MAX, "an integer"); break;
        case 'p': static_cast<unsigned int *>(out)[count] = (unsigned int)unsignedValue(name, value, t, UINT_MAX, "an unsigned integer"); break;
        case 'h': static_cast<short *>(out)[count] = (short)integerValue(name, value, t, SHRT_MIN, SHRT_MAX, "a short integer"); break;
        case 'u': static_cast<unsigned short *>(out)[count] = (unsigned short)unsignedValue(name, value, t, USHRT_MAX, "an unsigned short integer"); break;
        case 'l': static_cast<long *>(out)[count] = (long)integerValue(name, value, t, LONG_MIN, LONG_MAX, "a long integer"); break;
        case 'v': static_cast<unsigned long *>(out)[count] = (unsigned long)unsignedValue(name, value, t, ULONG_MAX, "an unsigned long integer"); break;
        case 'f': static_cast<float *>(out)[count] = static_cast<float>(realValue(name, value, t, true)); break;
        case 'd': static_cast<double *>(out)[count] = realValue(name, value, t, false); break;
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
    return convertValues(name, e->value, type[0], values);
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
    markUsed(name);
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

void reportUnusedParameters(const char *const *readLater)
{
    if (!tableReady()) return;
    const char *prog = xargv && xargv[0] ? xargv[0] : "this program";
    if (const char *slash = strrchr(prog, '/')) prog = slash + 1;
    for (int i = 0; i < nargs; i++) {
        const ArgEntry &e = argtbl[i];
        if (e.used) continue;
        bool later = false;
        for (const char *const *r = readLater; r && *r && !later; r++) later = strcmp(*r, e.name) == 0;
        bool seen = false;  // one warning per name
        for (int k = 0; k < i && !seen; k++) seen = strcmp(argtbl[k].name, e.name) == 0;
        if (!later && !seen) vwarn("parameter %s is not used by %s (misspelt?)", e.name, prog);
    }
}
