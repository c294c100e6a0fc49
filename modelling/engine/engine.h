// Time stepping of tremora: the per-step parallel section, the acoustic kernels,
// source injection and the save/restore of source points on free and rigid edges.
//
// Every routine here (except the driver and the slot allocation) is entered by
// every thread of the per-step parallel section, shares its loops and ends with a
// barrier, so callers may rely on all threads being synchronised on return.
// Records arrive by value: a routine that narrows a bound does so on its own copy.
// Grid arrays are paddedNz x paddedNx floats in column order (see idx()).
#ifndef TREMORA_ENGINE_H
#define TREMORA_ENGINE_H

#include "modelling.h"

// Run state and every array of one run, shared by address with the per-step
// section. Arrays a scheme or a flag does not need are null.
struct StepContext {
    ModelGrid mod;
    ReceiverArray rec;
    SnapshotPlan sna;
    WaveletSpec wav;
    SourceArray src;
    ShotTable shot;
    BoundaryConditions bnd;
    int verbose;

    int ishot, ixsrc, izsrc, itime;
    int firstStep, endStep, direction;  // 0, nt, +1
    int ifile;                          // receiver files already written in this shot
    int isam;                           // last receiver sample stored
    int nrecorded;                      // receiver samples stored in this shot (0: none yet)
    int nonFinite;                      // set when the wavefield held NaN or Inf at a check
    int badStep;                        // the step of that check
    double setupTime;                   // seconds of set-up, for the time estimate
    double t1, t2, perShot;             // scratch of the time estimate

    float **src_nwav;
    float *vx, *vz, *tzz, *txx, *txz;
    float *buoyVx, *buoyVz, *modP, *modLambda, *modMu;
    float *relaxSigma, *relaxEpsP, *relaxEpsS;
    float *memoryP, *memoryTxx, *memoryTzz, *memoryTxz;
    float *recVx, *recVz, *recP, *recTxx, *recTzz, *recTxz, *recPp, *recSs;
    float *recUdP, *recUdVz;
    float *beamVx, *beamVz, *beamP, *beamTxx, *beamTzz, *beamTxz, *beamPp, *beamSs;
};

// The tremora program: returns the exit status (fatal errors end the process).
int tremoraMain(int argc, char **argv);

// Body of the parallel section of one time step: the kernel on every thread, then
// recording on the master thread, closed by a barrier. Must be called by every
// thread of the team (the driver keeps one team for all steps of a shot). When
// the wavefield is found non-finite it sets ctx->nonFinite and ctx->badStep and
// records nothing; every thread sees the flag on return.
void timeStepRegion(StepContext *ctx, int itime);

// Zeroes a grid array in the kernels' static column blocks (first touch); inside a
// parallel region every thread of the team must call it.
void zeroGrid(const ModelGrid &mod, float *f);

// Acoustic kernels of order 2, 4 and 6: one step of vx, vz and the pressure p.
int acoustic2(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd, int itime,
              int ixsrc, int izsrc, float **src_nwav, float *vx, float *vz, float *p,
              float *buoyVx, float *buoyVz, float *modP, int verbose);
int acoustic4(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd, int itime,
              int ixsrc, int izsrc, float **src_nwav, float *vx, float *vz, float *p,
              float *buoyVx, float *buoyVz, float *modP, int verbose);
int acoustic6(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd, int itime,
              int ixsrc, int izsrc, float **src_nwav, float *vx, float *vz, float *p,
              float *buoyVx, float *buoyVz, float *modP, int verbose);

// Adds every active source of the shot at step itime. Acoustic schemes pass the
// pressure as tzz and null txx, txz. Returns 0.
int applySource(ModelGrid mod, SourceArray src, WaveletSpec wav, BoundaryConditions bnd, int itime,
                int ixsrc, int izsrc, float *vx, float *vz, float *tzz, float *txx, float *txz,
                float *buoyVx, float *buoyVz, float *modP, float **src_nwav, int verbose);

// Save slots of the injection points of sources on free or rigid edges.
void allocStoreSourceOnSurface(SourceArray src);  // once, before readModel
void freeStoreSourceOnSurface();                  // once, at the end
// Paired around boundariesV: save, then write back, the injection points.
int storeSourceOnSurface(ModelGrid mod, SourceArray src, BoundaryConditions bnd, int ixsrc, int izsrc,
                         float *vx, float *vz, float *tzz, float *txx, float *txz, int verbose);
int reStoreSourceOnSurface(ModelGrid mod, SourceArray src, BoundaryConditions bnd, int ixsrc, int izsrc,
                           float *vx, float *vz, float *tzz, float *txx, float *txz, int verbose);

#endif
