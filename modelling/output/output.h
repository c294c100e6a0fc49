// Recording of tremora: receiver sampling and receiver files, and the two file
// helpers shared by every writer (receivers, snapshots, beams).
// The driver owns every buffer; these routines fill or read them and free nothing.
#ifndef TREMORA_OUTPUT_H
#define TREMORA_OUTPUT_H

#include <cstdio>
#include "modelling.h"

struct TraceHeader;

// Stores sample isam (0 .. rec_ntsam-1) of every recorded field at every receiver;
// receiver trace i of a buffer starts at i*rec_ntsam. Master thread only. Returns 0.
int getRecTimes(ModelGrid mod, ReceiverArray rec, BoundaryConditions bnd, int itime, int isam,
                float *vx, float *vz, float *tzz, float *txx, float *txz, float *modP,
                float *buoyVx, float *buoyVz, float *recVx, float *recVz, float *recTxx,
                float *recTzz, float *recTxz, float *recP, float *recPp, float *recSs,
                float *recUdP, float *recUdVz, int verbose);

// Writes nsam samples of every receiver trace, one SU file per field; shot 0
// creates the files, later shots append; ifile != 0 numbers the file "_%03d".
int writeRec(ReceiverArray rec, ModelGrid mod, BoundaryConditions bnd, WaveletSpec wav, int ixsrc,
             int izsrc, int nsam, int ishot, int ifile, float *recVx, float *recVz, float *recTxx,
             float *recTzz, float *recTxz, float *recP, float *recPp, float *recSs, float *recUdP,
             float *recUdVz, int verbose);

// Opens base with tag inserted before its extension, for appending when append != 0.
// A failed open ends the program.
FILE *fileOpen(const char *base, const char *tag, int append);

// Writes the 240 header bytes and n samples; a short write ends the program.
int traceWrite(TraceHeader *hdr, float *data, int n, FILE *fp);

// Closes a stream of fileOpen; a failed flush or close ends the program naming the file.
int fileClose(FILE *fp);

// Header of receiver trace i of shot ishot (all fields of a receiver file).
void recTraceHeader(TraceHeader *hdr, ReceiverArray rec, ModelGrid mod, int ixsrc, int izsrc, int nsam,
                    int ishot, int i);

// Up/down decomposed pressure at the first receiver's depth, files "_ru" and "_rd"
// next to the receiver files of base (already numbered); append as in writeRec.
int writeRecUpDown(ReceiverArray rec, ModelGrid mod, BoundaryConditions bnd, WaveletSpec wav,
                   int ixsrc, int izsrc, int nsam, int ishot, const char *base, float *recUdP,
                   float *recUdVz, int verbose);

// Snapshots, beams and position files (writeSnapTimes.cpp, getBeamTimes.cpp,
// writeSrcRecPos.cpp).
int writeSnapTimes(ModelGrid mod, SnapshotPlan sna, BoundaryConditions bnd, int ixsrc, int izsrc,
                   int itime, float *vx, float *vz, float *tzz, float *txx, float *txz, int verbose);
int getBeamTimes(ModelGrid mod, SnapshotPlan sna, BoundaryConditions bnd, float *vx, float *vz,
                 float *tzz, float *txx, float *txz, float *beamVx, float *beamVz, float *beamTxx,
                 float *beamTzz, float *beamTxz, float *beamP, float *beamPp, float *beamSs);
// getBeamTimes over the beam traces i0 <= i < i1 only, so that the threads of a step can each
// take their own traces.
int getBeamTimesColumns(ModelGrid mod, SnapshotPlan sna, BoundaryConditions bnd, int i0, int i1,
                        float *vx, float *vz, float *tzz, float *txx, float *txz, float *beamVx,
                        float *beamVz, float *beamTxx, float *beamTzz, float *beamTxz, float *beamP,
                        float *beamPp, float *beamSs);
int writeBeams(ModelGrid mod, SnapshotPlan sna, int ixsrc, int izsrc, int ishot, int ifile,
               float *beamVx, float *beamVz, float *beamTxx, float *beamTzz, float *beamTxz,
               float *beamP, float *beamPp, float *beamSs, int verbose);
int writeSrcRecPos(ModelGrid *mod, ReceiverArray *rec, SourceArray *src, ShotTable *shot);

// Before any modelling: every file the run will write (receiver, up/down, snapshot and
// beam files, and the diagnostics of the verbose levels) can be created under its name;
// one that cannot ends the program naming the file and the reason.
void checkOutputs(ModelGrid mod, ReceiverArray rec, SnapshotPlan sna, SourceArray src, ShotTable shot,
                  int verbose);

#endif
