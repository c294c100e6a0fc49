// Receiver geometry and source signatures of tremora's set-up.
#ifndef TREMORA_SETUP_SOURCES_H
#define TREMORA_SETUP_SOURCES_H

#include "modelling.h"

// Lays out every receiver (circle or ellipse, rcv_txt file, xrcva/zrcva list, linear
// arrays, in that order) and allocates gridX, gridZ, posX, posZ of rec; positions are
// relative to (xmin, zmin) in metres, grid indices count interior samples. Returns 0.
int recvPar(ReceiverArray *rec, float xmin, float zmin, float dx, float dz, int nx, int nz);

// Fills the signature rows src_nwav (wav.nx rows allocated zero-filled by the caller,
// wav.nt floats apart for file signatures, nsamp[i] floats one after the other for
// random ones) at the modelling time step. reverse: grid_dir. Returns 0.
int defineSource(WaveletSpec wav, SourceArray src, ModelGrid mod, float **src_nwav,
                 int reverse, int verbose);

// One random band-limited signature of the source active from tbeg to tend [s] into row
// (at least wav.nt floats, zero-filled by the caller); draws from the 48-bit generator.
void randomWavelet(float *row, float tbeg, float tend, WaveletSpec wav);

// Writes n2 signature rows as SU traces of n1 samples: row i contributes its first
// min(wav.nsamp[i], n1) samples, zeros follow. wav.nsamp must hold n2 counts.
int writesufilesrcnwav(const char *filename, float **rows, WaveletSpec wav, int n1, int n2,
                       float f1, float f2, float d1, float d2);

// Gaussian bell exp(-(x-mu)^2/(2 sigma^2)) / (2 pi sigma^2), the factor rounded to float.
float normal(double x, double mu, double sigma);
// Ascending comparison for qsort: -1, 0, or 1 (also when either value is NaN).
int comp(const float *a, const float *b);

#endif
