// Shared between the steps of getParameters: the grid and time steps
// (getParameters.cpp) hand these values on to the shot/source step and to the
// snapshot/beam/receiver step, which live in files of their own.
#ifndef TREMORA_SETUP_INTERNAL_H
#define TREMORA_SETUP_INTERNAL_H

#include "modelling.h"

#include "common.h"

#include <climits>
#include <cstdio>

// Rounding to the nearest integer: 0.5 is added to a positive value (subtracted
// from any other) in double precision, then the sum is truncated toward zero.
// Values beyond the int range are clamped, so no conversion is ever undefined;
// the set-up refuses the inputs that could get there before it relies on them.
inline int NINT(double x)
{
    double r = x > 0 ? x + 0.5 : x - 0.5;
    if (!(r == r)) return 0;
    if (r >= 2147483647.0) return INT_MAX;
    if (r <= -2147483648.0) return INT_MIN;
    return (int)r;
}
inline int NINT(float x) { return NINT((double)x); }

// Samples per trace of a file signature of ns samples at fileDt once it is brought to
// the modelling step dt: its transform length stretched by the exact ratio of the two
// intervals, before rounding (the caller checks that the count fits).
double resampledSignatureLength(int ns, float fileDt, float dt);

// Sequential reader of an SU file in which every trace must carry the sample count
// of the first header. Every defect (missing file, short header, ns of 0, a size
// that is not a whole number of traces, a trace cut short, a trace of another
// length) ends the program through verr with a message naming `what` and the file.
struct SuReader {
    FILE *fp;
    const char *name;   // file name
    const char *what;   // role in messages, e.g. "file_cp"
    int ns;             // samples per trace (first header)
    int ntraces;        // whole traces in the file (size / (240 + 4 ns))
    TraceHeader first;  // first trace header
};
// Opens the file, reads and checks the first header and the file size; the file is
// left positioned at the samples of trace 0.
void suOpen(SuReader *r, const char *file, const char *what);
// Reads the ns samples of trace itrace (the header already read) into buf.
void suReadSamples(SuReader *r, float *buf, int itrace);
// Reads the header of trace itrace; 0 at the end of the file, else 1.
int suNextHeader(SuReader *r, TraceHeader *hdr, int itrace);
void suClose(SuReader *r);

// A spacing or origin of the first header of a probed file (`what` names the file in the
// message) that is not a finite number ends the program.
void requireFinite(const char *what, const char *file, const char *field, float v);

// What the samples of a model file stand for; each quantity refuses the values no
// medium can hold (Unchecked refuses none).
enum class ModelQuantity { Unchecked, PVelocity, Density, SVelocity, Quality };

// Result of probing a model file: its grid, spacing, origin and value range.
struct ModelInfo {
    int nz, nx;            // samples per trace, traces
    float d1, d2, f1, f2;  // spacings [m] (both dx= when the file gives none) and origins [m]
    float min, max;        // smallest (zero_skip: smallest non-zero) and largest sample
    int axis;              // 1 when the first trid is 130 (samples along depth)
    bool spacingFromDx;    // the dx parameter stood in for the file's spacings
};
// Probes a model file as getModelInfo does; `what` names it in messages ("file_cp").
// Spacings and origins must be finite, and every sample a value the quantity can
// take: the first one that is not, in storage order, ends the program naming the
// file, the trace and the sample.
ModelInfo probeModelFile(const char *file, const char *what, ModelQuantity quantity, int zero_skip,
                         int verbose);

struct SetupContext {
    int verbose;        // report level read by getParameters
    int disable_check;  // checks warn but do not end the program
    float zmax, xmax;   // last model depth and x: zmin+(nz-1)dz, xmin+(nx-1)dx (single precision)
    float rdt;          // 1/dt formed once in single precision; serves every step count
    float fmaxEstimate; // frequency estimate of file_src, or the fmax used without a file [Hz]
    // Further fields may be appended by either side; keep them plain values.
};

// Shots, sources, signatures and their report (run as step 10 of getParameters).
int getSourceSettings(const SetupContext *ctx, ModelGrid *mod, WaveletSpec *wav,
                      SourceArray *src, ShotTable *shot, BoundaryConditions *bnd);

// Snapshots and beams, receiver settings, recvPar, receiver flags and the receiver
// report (run as step 11 of getParameters).
int getRecordingSettings(const SetupContext *ctx, ModelGrid *mod, ReceiverArray *rec,
                         SnapshotPlan *sna, WaveletSpec *wav, SourceArray *src,
                         ShotTable *shot, BoundaryConditions *bnd);

// At verbose >= 2: every setting the records hold, as "setting name=value" lines on
// standard error (run last in getParameters).
void reportSettings(SetupContext ctx, ModelGrid mod, ReceiverArray rec, SnapshotPlan sna, WaveletSpec wav,
                    SourceArray src, ShotTable shot, BoundaryConditions bnd);

#endif
