// Shared between the steps of getParameters: the grid and time steps
// (getParameters.cpp) hand these values on to the shot/source step and to the
// snapshot/beam/receiver step, which live in files of their own.
#ifndef TREMORA_SETUP_INTERNAL_H
#define TREMORA_SETUP_INTERNAL_H

#include "modelling.h"

#include <climits>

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

#endif
