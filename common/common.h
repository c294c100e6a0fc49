// Common utilities shared by tremora and ondulis: the name=value parameter
// package, number conversion, messages, self-documentation, SU panel writers,
// random numbers, the cubic spline, timing, output-name tagging, the per-thread
// affinity report and the floating-point mode of every thread.
//
// Everything here is single-threaded unless a line says otherwise; state lives
// in file statics of the source that owns it.
#ifndef TREMORA_COMMON_H
#define TREMORA_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <type_traits>

// ---------------------------------------------------------------------------
// Parameter package (getpars.cpp)
// ---------------------------------------------------------------------------

// The recorded argument count and vector; xargc is 0 until initargs.
// xargv[0] is the program name printed by every message.
extern int xargc;
extern char **xargv;

// Records argc/argv (the vector is never modified) and releases any table built
// from an earlier vector. Call it first; call it again at the end to free the table.
void initargs(int argc, char **argv);

// Queries of the last definition (command line overrides the parameter file).
// Each returns the number of comma-separated values stored, 0 when the name is
// absent or its value is empty; nothing is stored then, so defaults survive.
// The caller provides room for every value (size the array with countparval).
int getparint(const char *name, int *values);
int getparuint(const char *name, unsigned int *values);
int getparshort(const char *name, short *values);
int getparushort(const char *name, unsigned short *values);
int getparlong(const char *name, long *values);
int getparulong(const char *name, unsigned long *values);
int getparfloat(const char *name, float *values);
int getpardouble(const char *name, double *values);
// The value text itself (not split, not copied); valid until initargs is called
// again. Returns 1 whenever the name is defined, also for an empty value.
int getparstring(const char *name, char **value);
int getparstring(const char *name, const char **value);
// One malloc'ed, NUL-terminated copy per comma-separated value; the caller frees each.
int getparstringarray(const char *name, char **values);
int getparstringarray(const char *name, const char **values);

// Every numeric query reads each comma-separated value whole: a value that is not a
// decimal number of the type asked for (trailing text such as 0.0005abc, a fraction
// or an exponent for an integer, nan or inf, a number beyond the type's range) ends
// the program with a message naming the parameter and its value. Blanks around a
// value (a carriage return of a CR-LF parameter file among them) are allowed, and an
// empty value in a list is 0.

// One-value queries for settings that take a single number: like getparint and
// getparfloat, but a value that holds a list ends the program with a message
// naming the parameter, rather than storing values past the caller's variable.
// A trailing comma stores nothing more and is accepted.
int getparint1(const char *name, int *value);
int getparfloat1(const char *name, float *value);

// The same for the n-th definition in table order (file first, then command
// line); n = 0 means the last definition, a negative n finds nothing.
int getnparint(int n, const char *name, int *values);
int getnparuint(int n, const char *name, unsigned int *values);
int getnparshort(int n, const char *name, short *values);
int getnparushort(int n, const char *name, unsigned short *values);
int getnparlong(int n, const char *name, long *values);
int getnparulong(int n, const char *name, unsigned long *values);
int getnparfloat(int n, const char *name, float *values);
int getnpardouble(int n, const char *name, double *values);
int getnparstring(int n, const char *name, char **value);
int getnparstring(int n, const char *name, const char **value);
int getnparstringarray(int n, const char *name, char **values);
int getnparstringarray(int n, const char *name, const char **values);

// Generic forms: only the first character of type counts, one of
// i p h u l v f d s a (int, unsigned, short, ushort, long, ulong, float,
// double, string, string array). getPar is getpar under its other name.
int getpar(const char *name, const char *type, void *values);
int getnpar(int n, const char *name, const char *type, void *values);
int getPar(const char *name, const char *type, void *values);

// Warns once per name about every parameter that no query has read since the table
// was built: "parameter %s is not used by <program> (misspelt?)". A driver calls it at
// the end of its set-up; readLater (null-terminated, may be null) lists names that the
// program reads only after that point. A warning, not an error: parameter files that
// carry names for other runs keep working.
void reportUnusedParameters(const char *const *readLater);

// Number of values in the last (countparval) or n-th (countnparval, n = 0: last)
// definition: commas + 1, 0 when absent. countparname: number of definitions.
int countparval(const char *name);
int countnparval(int n, const char *name);
int countparname(const char *name);

// ---------------------------------------------------------------------------
// Program entry (runProgram.cpp)
// ---------------------------------------------------------------------------

// Runs a program's main function so that no exception ever leaves the program: a
// std::bad_alloc ends it with an out-of-memory message, any other exception with its
// text, both through verr (exit status 1). An exception that cannot reach this frame
// (thrown inside a parallel region) ends the program the same way from the terminate
// handler.
int runProgram(int (*programMain)(int, char **), int argc, char **argv);

// ---------------------------------------------------------------------------
// Number conversion (atopkge.cpp): decimal text to a number; a value outside the
// type's range (and NaN for the floating types) ends the program with
// "atopkge: eatoX: overflow". Text with no number gives 0; trailing text is ignored.
// ---------------------------------------------------------------------------
short eatoh(const char *s);
unsigned short eatou(const char *s);
int eatoi(const char *s);
unsigned int eatop(const char *s);
long eatol(const char *s);
unsigned long eatov(const char *s);
float eatof(const char *s);
double eatod(const char *s);

// ---------------------------------------------------------------------------
// Messages (verbosepkg.cpp), all on standard error, prefixed by xargv[0].
// Program forms: "    %s: ", "    Warning in %s: ", "    Error in %s: " + text + newline.
// Library forms: "\n%s: " + text + newline (syserr adds " (strerror(errno))").
// verr, err and syserr end the program with exit status 1.
// ---------------------------------------------------------------------------
void vmess(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void vwarn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void verr(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void warn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void err(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void syserr(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Self-documentation (docpkge.cpp)
// ---------------------------------------------------------------------------

// Each program defines its own text, ended by a null pointer, exactly as
//     const char *sdoc[] = { "line", ..., nullptr };
// (an array of pointers to const char, with external linkage).
extern const char *sdoc[];

// flag 0: show when there are no parameters and stdin and stdout are terminals;
// flag 1: no parameters and stdin is a terminal; n > 1: when xargc <= n.
// Whatever the flag, an argument "--help", "-h" or "help" anywhere on the command
// line shows the text: paged when stdout is a terminal, else written in full to
// stdout. Showing the text ends the program with exit status 1.
void requestdoc(int flag);
// Pipes sdoc through "more -22 1>&2" and exits with status 1; never returns.
[[noreturn]] void pagedoc(void);

// One effective setting of a run under the name of the parameter that set it.
struct RunSetting {
    const char *name;
    enum Kind { INT, REAL, TEXT } kind;
    int i;
    double x;
    const char *text;
    RunSetting(const char *n, int v) : name(n), kind(INT), i(v), x(0.0), text(nullptr) {}
    RunSetting(const char *n, double v) : name(n), kind(REAL), i(0), x(v), text(nullptr) {}
    RunSetting(const char *n, const char *v) : name(n), kind(TEXT), i(0), x(0.0), text(v ? v : "") {}
};
// Each as "setting name=value" through vmess: the uniform form in which both programs
// list, at verbose=2, what each documented parameter came to, so that the text's
// defaults can be held against the set-up. Inline, so that code without a text of its
// own (the set-up's tests) can use it.
inline void reportsettings(std::initializer_list<RunSetting> settings)
{
    for (const RunSetting &s : settings) {
        if (s.kind == RunSetting::INT) vmess("setting %s=%d", s.name, s.i);
        else if (s.kind == RunSetting::REAL) vmess("setting %s=%g", s.name, s.x);
        else vmess("setting %s=%s", s.name, s.text);
    }
}

// ---------------------------------------------------------------------------
// SU trace format (writesufile.cpp)
// ---------------------------------------------------------------------------

// The 240-byte trace header ahead of every trace: the SEG-Y trace header
// (bytes 0-179) and the SU extension (180-239), in the machine's byte order.
// Writers start from a zeroed header.
struct TraceHeader {
    int32_t tracl;    //   0 trace sequence number, from 1
    int32_t tracr;    //   4 sequence number within the reel
    int32_t fldr;     //   8 field record: shot, snapshot or focal point from 1
    int32_t tracf;    //  12 trace number within the record, from 1
    int32_t ep;       //  16 energy source point
    int32_t cdp;      //  20 ensemble number
    int32_t cdpt;     //  24 trace within the ensemble
    int16_t trid;     //  28 trace identification (1 seismic, 130 depth samples)
    int16_t nvs;      //  30 vertically summed traces
    int16_t nhs;      //  32 horizontally stacked traces
    int16_t duse;     //  34 data use
    int32_t offset;   //  36 source-receiver distance [m]
    int32_t gelev;    //  40 receiver elevation, scaled by scalel
    int32_t selev;    //  44 source elevation, scaled by scalel
    int32_t sdepth;   //  48 source depth, scaled by scalel
    int32_t gdel;     //  52 datum elevation at the receiver
    int32_t sdel;     //  56 datum elevation at the source
    int32_t swdep;    //  60 water depth at the source
    int32_t gwdep;    //  64 water depth at the receiver
    int16_t scalel;   //  68 scale of elevations and depths (<0 divide, >0 multiply, 0 = 1)
    int16_t scalco;   //  70 scale of coordinates
    int32_t sx;       //  72 source x, scaled by scalco
    int32_t sy;       //  76 source y
    int32_t gx;       //  80 receiver x, scaled by scalco
    int32_t gy;       //  84 receiver y
    int16_t counit;   //  88 coordinate units
    int16_t wevel;    //  90 weathering velocity
    int16_t swevel;   //  92 subweathering velocity
    int16_t sut;      //  94 uphole time at the source
    int16_t gut;      //  96 uphole time at the receiver
    int16_t sstat;    //  98 source static
    int16_t gstat;    // 100 receiver static
    int16_t tstat;    // 102 total static
    int16_t laga;     // 104 lag time A
    int16_t lagb;     // 106 lag time B
    int16_t delrt;    // 108 delay recording time [ms]: time of the first sample
    int16_t muts;     // 110 mute start
    int16_t mute;     // 112 mute end
    uint16_t ns;      // 114 samples in this trace
    uint16_t dt;      // 116 sample interval [us]
    int16_t gain;     // 118 gain type
    int16_t igc;      // 120 instrument gain constant
    int16_t igi;      // 122 instrument early gain
    int16_t corr;     // 124 correlated
    int16_t sfs;      // 126 sweep frequency at start
    int16_t sfe;      // 128 sweep frequency at end
    int16_t slen;     // 130 sweep length
    int16_t styp;     // 132 sweep type
    int16_t stas;     // 134 sweep taper at start
    int16_t stae;     // 136 sweep taper at end
    int16_t tatyp;    // 138 taper type
    int16_t afilf;    // 140 alias filter frequency
    int16_t afils;    // 142 alias filter slope
    int16_t nofilf;   // 144 notch filter frequency
    int16_t nofils;   // 146 notch filter slope
    int16_t lcf;      // 148 low cut frequency
    int16_t hcf;      // 150 high cut frequency
    int16_t lcs;      // 152 low cut slope
    int16_t hcs;      // 154 high cut slope
    int16_t year;     // 156
    int16_t day;      // 158
    int16_t hour;     // 160
    int16_t minute;   // 162
    int16_t sec;      // 164
    int16_t timbas;   // 166 time basis code
    int16_t trwf;     // 168 traces in the panel, shot or focal point
    int16_t grnors;   // 170 geophone group number of roll switch position one
    int16_t grnofr;   // 172 geophone group number of the first trace
    int16_t grnlof;   // 174 geophone group number of the last trace
    int16_t gaps;     // 176 gap size
    int16_t otrav;    // 178 overtravel
    float d1;         // 180 sample spacing [s or m]
    float f1;         // 184 first sample's time or depth
    float d2;         // 188 trace spacing [m]
    float f2;         // 192 first trace's position [m]
    float ungpow;     // 196 (snapshot writer: time of the first snapshot)
    float unscale;    // 200
    int32_t ntr;      // 204 number of traces
    int16_t mark;     // 208
    int16_t shortpad; // 210
    int16_t unass[14];// 212 unassigned
};

static_assert(sizeof(TraceHeader) == 240, "SU trace header is 240 bytes");
static_assert(std::is_trivially_copyable<TraceHeader>::value, "header is plain bytes");
static_assert(offsetof(TraceHeader, fldr) == 8, "fldr");
static_assert(offsetof(TraceHeader, trid) == 28, "trid");
static_assert(offsetof(TraceHeader, offset) == 36, "offset");
static_assert(offsetof(TraceHeader, scalel) == 68, "scalel");
static_assert(offsetof(TraceHeader, scalco) == 70, "scalco");
static_assert(offsetof(TraceHeader, sx) == 72, "sx");
static_assert(offsetof(TraceHeader, gx) == 80, "gx");
static_assert(offsetof(TraceHeader, delrt) == 108, "delrt");
static_assert(offsetof(TraceHeader, ns) == 114, "ns");
static_assert(offsetof(TraceHeader, dt) == 116, "dt");
static_assert(offsetof(TraceHeader, timbas) == 166, "timbas");
static_assert(offsetof(TraceHeader, trwf) == 168, "trwf");
static_assert(offsetof(TraceHeader, d1) == 180, "d1");
static_assert(offsetof(TraceHeader, f2) == 192, "f2");
static_assert(offsetof(TraceHeader, ungpow) == 196, "ungpow");
static_assert(offsetof(TraceHeader, ntr) == 204, "ntr");
static_assert(offsetof(TraceHeader, unass) == 212, "unass");

// The 16-bit dt word of a header for a sample interval d1 [s]: NINT(d1*1e6) with
// the product in single precision. An interval that does not fit the word (above
// 65535 us, negative or not finite) is written as 0 and reported once per run, since
// d1 then carries the interval for every reader.
uint16_t su_dt_word(float d1);

// The dt word for an interval a writer has already rounded to whole microseconds the
// way its files have always held it: us itself when it fits 0..65535, else 0, with one
// warning per run and per `what` (say "the receiver sample interval") that names the
// interval in seconds and says where the interval is kept instead (`carrier`, say
// "d1 carries the interval").
uint16_t su_dt_fit(double us, const char *what, const char *carrier);

// ---------------------------------------------------------------------------
// Result files under temporary names (outputFiles.cpp). Main thread only.
//
// A result is written under a temporary name beside its final one,
// "<name>.partial-XXXXXX", and renamed to its final name only when the run has
// succeeded, so a failed or killed run never leaves a file under a final name that
// looks finished, and two runs writing one name never interleave: the last to finish
// leaves its whole file. A name that is not a plain file of its own (a device such as
// /dev/null, a pipe, a symbolic link, a file with a second hard link) is written in
// place, as ever. Until outputDeferCommit is called each file is renamed as soon as
// it is closed; a driver defers every rename to outputCommitAll at the end of its run.
// When the program ends through verr, err or syserr with results still under their
// temporary names, the message is followed by one line per file naming both names.
// ---------------------------------------------------------------------------

// Opens output `name` for writing. append: add to what this run has already written
// to it (the first open of a name in a run starts it empty either way). A failure to
// create the file ends the program naming the file and the system's reason.
FILE *outputOpen(const char *name, bool append);
// Closes a stream of outputOpen; a failed write, flush or close ends the program
// naming the file and the reason. Renames the file unless renames are deferred.
void outputClose(FILE *fp);
// The final name of a stream of outputOpen (for messages), or "(unnamed output)".
const char *outputName(FILE *fp);
// From now on closed outputs keep their temporary names until outputCommitAll.
void outputDeferCommit(void);
// Renames every output of the run to its final name, in the order first opened.
void outputCommitAll(void);
// Writes, for every output still under its temporary name, a line naming both names
// (verr, err and syserr call it before they end the program; so does any other fatal
// path, such as the transform library's).
void outputReportUnfinished(void);
// Checks before any work that `name` can be written as a result: not a directory, not
// a write-protected file, and its directory exists and takes a new file. A failure
// ends the program naming `what` (say "receiver file"), the name and the reason.
void outputCheck(const char *name, const char *what);
// Ends the run when the output named by parameter param is given as an empty value
// (param=): the names made from it would be no name or tags alone. def, when not null, is
// the name used when param is left out.
void outputNameGiven(const char *param, const char *name, const char *def);

// An earlier result is removed before a finished output takes its name when it is a plain
// file of its own (not a link, a device or a pipe). Truncating a file and writing it anew,
// or renaming a new file over it, makes ext4 push the new data to disk before the call
// returns, its guard for programs that never sync: with results of hundreds of megabytes
// that wait took longer than the computation. A fresh name keeps the file in the page
// cache like any other write (removeBeforeRewrite.cpp).
void removeBeforeRewrite(const char *name);

// Writes n2 traces of n1 samples; trace j is data[j*n1 .. j*n1+n1-1]. Traces
// longer than 65535 samples are cut (with a warning). Header: ns, dt, d1, f1,
// d2, f2, fldr = 1, tracl = j+1, trwf = n2. Any failure to create, write, flush
// or close the file ends the program through verr naming the file. Returns 0.
int writesufile(const char *filename, float *data, int n1, int n2,
                float f1, float f2, float d1, float d2);

// Signature rows: trace i holds the first min(nsamp[i], n1) samples of rows[i]
// and zeros after them. nsamp holds at least n2 per-row sample counts (the
// modelling code's overload taking its WaveletSpec forwards wav.nsamp here).
int writesufilesrcnwav(const char *filename, float **rows, const uint64_t *nsamp,
                       int n1, int n2, float f1, float f2, float d1, float d2);

// ---------------------------------------------------------------------------
// Random numbers and cubic spline (gaussGen.cpp, CMWC4096.cpp, spline3.cpp).
// All draw from process-wide state: call them from one thread only.
// ---------------------------------------------------------------------------

// Standard normal deviate from drand48 (polar method, first variate; two draws per try).
float gaussGen(void);
// Normal deviate of standard deviation sigma (polar method, second variate).
float gaussian(float sigma);

// Coefficients of y = a x^3 + b x^2 + c x + d with y(x1) = y1, y(x2) = y2,
// y'(x1) = dy1, y'(x2) = dy2. With x1 == x2 a line when the two ends agree,
// otherwise the outputs are left untouched.
void spline3(float x1, float x2, float y1, float y2, float dy1, float dy2,
             float *a, float *b, float *c, float *d);

// Complementary multiply-with-carry generator with a 4096-word lag table.
void seedCMWC4096(void);       // fills the table with 4096 lrand48 draws
uint64_t CMWC4096(void);       // next word
double dcmwc4096(void);        // next word times 2^-64, in [0, 1)
// Five-word xorshift generator.
uint64_t xorshift(void);

// ---------------------------------------------------------------------------
// Timing, output names, affinity, floating-point mode
// ---------------------------------------------------------------------------

// Seconds since the first call (which returns 0.0), microsecond resolution.
double wallclock_time(void);

// Size of the buffers that output names are built in.
enum { NAME_EXT_BUFSIZE = 1024 };

// Inserts tag before the extension of the last path component of filename
// (".su", else ".segy", ".mat", ".hdf", else the last dot; the extension
// becomes ".su" when none of those is present), in place. The two-argument
// form assumes a buffer of NAME_EXT_BUFSIZE bytes; a name that would not fit
// ends the program through verr rather than being cut.
void name_ext(char *filename, const char *tag);
void name_ext(char *filename, size_t bufsize, const char *tag);

// Reports host, thread number and the processors the calling thread may run on,
// one line per thread (safe to call from every thread of a parallel region).
void threadAffinity(void);

// The machine's load (machineLoad.cpp). coresLeftFree: the online processors less
// the tasks of the whole machine that run or wait for a processor and are not among
// the `own` threads of the caller that run now, at least 1; 0 when the kernel does
// not say.
int coresLeftFree(int own);

// The cores left free as a program follows them: the median of the last three
// readings, so that a process that runs for a moment does not move it. Made empty,
// it gives its first median at the third reading; made with a count, it starts from
// three readings of it.
struct FreeCoreReadings {
    int seen[3] = {0, 0, 0};
    int count = 0;  // readings so far, up to 3
    int next = 0;   // the slot of the next reading
    FreeCoreReadings() = default;
    explicit FreeCoreReadings(int cores) : seen{cores, cores, cores}, count(3) {}
    // Takes a reading (own: as for coresLeftFree) and returns the median, at most
    // `cap`; 0 while fewer than three readings are in or when the load is unknown.
    int read(int own, int cap);
};

// Flush-to-zero and denormals-are-zero in the calling thread's floating-point
// control (x86 MXCSR); a no-op elsewhere. Call it on every thread.
void setFlushToZero(void);

#endif
