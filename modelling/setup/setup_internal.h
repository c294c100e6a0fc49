// Shared between the steps of getParameters: the grid and time steps
// (getParameters.cpp) hand these values on to the shot/source step and to the
// snapshot/beam/receiver step, which live in files of their own.
#ifndef TREMORA_SETUP_INTERNAL_H
#define TREMORA_SETUP_INTERNAL_H

#include "modelling.h"

struct SetupContext {
    int verbose;        // report level read by getParameters
    int disable_check;  // checks warn but do not end the program
    float zmax, xmax;   // last model depth and x: zmin+(nz-1)dz, xmin+(nx-1)dx (single precision)
    float rdt;          // 1/dt formed once in single precision; serves every step count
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
