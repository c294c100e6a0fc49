// ondulis: focusing functions and Green's functions by iteration.
//
// Conventions of every entry point below:
//   Cubes of focal-point results are float [Nfoc][nxs][ntfft] (focal point, trace row,
//   sample). Row j of a result belongs to the used shot j, whose operator trace is
//   ixpossyn[j] and whose shot number is shotpossyn[j].
//   The band of R is stored in chunks of BAND_CHUNK bins, each chunk holding that piece of the
//   band for every receiver of the shot, so that the synthesis streams it contiguously:
//     reflSpectrum  FloatComplex, R of shot s, receiver i, bin nw_low + r at reflIndex(s, i, r)
//     of nshots*nx*synthesisBandStride(nw) values; the bins past nw of the last chunk are 0.
//   operatorSpectrum is the synthesis' work space of Nfoc*nxs*synthesisBandStride(nw) values,
//   rebuilt by every call in a layout of its own.
//   Time reversal of a row x of n samples: x(-t)[0] = x[0], x(-t)[t] = x[n-t].
//   The driver owns every array; the functions here fill or read them and free nothing.
//   Bad input ends the program through verr (exit status 1) with a sentence naming it.
#ifndef ONDULIS_FOCUSING_H
#define ONDULIS_FOCUSING_H

#include <cstdio>
#include <string>

#include "common.h"
#include "fft.h"

enum { BAND_CHUNK = 16 };

// nw rounded up to whole chunks.
inline int synthesisBandStride(int nw) { return (nw + BAND_CHUNK - 1) / BAND_CHUNK * BAND_CHUNK; }

inline size_t reflIndex(int s, int i, int r, int nx, int nw)
{
    const size_t nchunk = (size_t)synthesisBandStride(nw) / BAND_CHUNK;
    return (((size_t)s * nchunk + (size_t)(r / BAND_CHUNK)) * nx + i) * BAND_CHUNK + r % BAND_CHUNK;
}

// Wavelet settings of the modelled direct arrival, filled by the driver and passed by
// value through readTinvData to freqwave.
struct WaveletOptions {
    int nt;               // samples (ntfft)
    int shift;            // 1: delay the wavelet until it is causal (replaces t0)
    int inv;              // 1: stabilised inverse, 2: minimum phase
    int scfft;            // inverse-transform scale when scale = 0: 0 -> 1/nt, else df
    int cm;               // Neidell exponent cm
    int cn;               // Neidell exponent cn
    int wav;              // non-zero: model the direct arrival with this wavelet
    float dt;             // time step [s]
    float fp;             // peak frequency [Hz]; negative: searched from fmax and db
    float fmin;           // flat band: lowest frequency [Hz]
    float flef;           // flat band: left corner [Hz]
    float frig;           // flat band: right corner [Hz]
    float fmax;           // maximum frequency [Hz]
    float t0;             // time shift [s]
    float db;             // attenuation at fmax [dB]
    float scale;          // non-zero: the largest sample becomes this value
    float eps;            // stabilisation of the inverse
    char w[12];           // type text, at most 11 characters
    const char *file_wav; // wavelet file, or null
};

// ---- driver ---------------------------------------------------------------------------------
// The whole program: reads the name=value arguments, runs, writes the results. Returns 0
// after a normal run; every fatal condition exits with status 1 inside verr.
int ondulisMain(int argc, char **argv);

// At verbose >= 2: the driver's settings, then the wavelet options, as "setting name=value"
// lines on standard error.
void reportSettings(int verbose, std::initializer_list<RunSetting> settings, WaveletOptions wo);

// Lateral taper of n traces with ntap cosine traces at each side (t[0] = 0, not mirrored).
void lateralTaper(float *taper, int n, int ntap);

// ---- gather readers -------------------------------------------------------------------------
// Geometry scan of the whole file (every call reads every header; ngath is output only).
// n1 samples, n2 traces in the largest gather, ngath gathers, d1/f1 time axis, d2 trace step
// of the first gather, f2 of the first header, xmin/xmax offset range, scl coordinate scale,
// ntraces total traces.
// Returns -1 (and n1 = n2 = 0) for a null name, else 0.
int getFileInfo(const char *file_name, int *n1, int *n2, int *ngath, float *d1, float *d2,
                float *f1, float *f2, float *xmin, float *xmax, float *scl, int *ntraces);

// Direct arrivals, one gather per focal point, time-reversed over ntfft samples (mode -1),
// with the first-arrival sample of every trace; or modelled from ray times and a wavelet.
int readTinvData(const char *file_tinv, const char *file_ray, const char *file_amp,
                 float *operatorXrcv, float *focalX, float *focalZ, WaveletOptions wavopt,
                 int *focalTraceCount, int Nfoc, int nxs, int ntfft, int mode, int *arrivalSample,
                 float *G_d, int hw, int verbose, float dt);

// Reflection response, one gather per shot: gains, transform, band rows nw_low..nw_low+nw-1.
// dt is the run's sample interval (the gains use it).
int readShotData(const char *file_shot, float *shotXrcv, float *shotXsrc, float *shotZsrc,
                 int *shotTraceCount, FloatComplex *reflSpectrum, float weight, float tsq,
                 float Q, float f0, int nw, int nw_low, int nshots, int nx, int nxrcv, int ntfft,
                 int mode, int verbose, float dt);

// nsnaps*nx traces of exactly nz samples; data[s][ix-sx][iz-sz] for the window
// sx <= ix < ex, sz <= iz < ez. hdrs receives nsnaps*nx headers.
int readSnapData(const char *file_name, float *data, TraceHeader *hdrs, int nsnaps, int nx, int nz,
                 int sx, int ex, int sz, int ez);

// One gather from an open stream: at most maxtraces traces of n1 samples (n1 = 0: ns of the
// first header). Returns the traces read; the stream is left at the next gather.
int readData(FILE *fp, float *data, TraceHeader *hdrs, int n1, int maxtraces);
int disp_fileinfo(const char *file, int n1, int n2, const TraceHeader *hdr, float f1, float f2,
                  float d1, float d2);
int compare(const void *a, const void *b);

// ---- synthesis ------------------------------------------------------------------------------
// Applies R to the operator of every focal point: result row j = (dt/ntfft)*dx * inverse
// transform of sum_i R[shot j][i] * O[ixrcv(shot j, i)] over the band, for the used shots.
// gridOrder: 1 when the operator rows are grid traces (the first call of a scale pass),
// 0 when row j belongs to grid trace ixpossyn[j]. mode -1 conjugates the operator spectrum.
// Every (shot, focal point) pair is an independent task, so the result does not depend on
// the number of threads.
void synthesis(const FloatComplex *reflSpectrum, FloatComplex *operatorSpectrum,
               const float *oper, float *result, int nx, int nt, float dt, float fxse, float fxsb,
               float dxs, float dxsrc, float dx, int nxs, int nts, const float *focalX, int Nfoc,
               const float *shotXrcv, const float *shotXsrc, int ixa, int ixb, int ntfft, int nw,
               int nw_low, int nw_high, int mode, int reciprocity, int nshots,
               const int *ixpossyn, int npossyn, double *tfft, int verbose, int gridOrder,
               const int *shotTraceCount, const int *shotpossyn);

// Chooses the used shots: ixpossyn[j] its operator trace, shotpossyn[j] its shot number.
// Every source and receiver position is checked against the grid 0 <= index < nxs; a shot
// outside is left out with a warning naming it, and the search goes on with the next.
// Returns the number of shots left out for lying outside the grid.
int synthesisPosistions(int nx, int nt, int nxs, int ntfft, const float *focalX, int Nfoc,
                         float dt, float fxse, float fxsb, float dxs, float dxsrc, float dx,
                         const float *shotXrcv, const float *shotXsrc, int ixa, int ixb,
                         int reciprocity, int nshots, int *ixpossyn, int *npossyn, int verbose,
                         const int *shotTraceCount, int *shotpossyn);

// ---- mutes ----------------------------------------------------------------------------------
// Window relative to tm = mute[l*nxs + ixpos[j]] on every row j < npos, in place.
// mode 1 above, 0 around, -1 below, 2 amplitude window, 4 Green's functions, other: nothing.
void applyMute(float *data, const int *mute, int smooth, int mode, int Nfoc, int nxs, int nt,
               const int *ixpos, int npos, int shift, int pad, int nts);
// The cosine taper of the mute edges, s values, m[0] just below 1 and m[s-1] = 0.
void muteTaper(float *m, int s);
int findShotInMute(const float *x, int n, int *index, float x0);

// ---- writers --------------------------------------------------------------------------------
// n2 traces: header hdrs[i] then n1 samples of data + i*n1. 0, or -1 on a short write.
int writeData(FILE *fp, const float *data, const TraceHeader *hdrs, int n1, int n2);
// Per-iteration file "<base>_%03d" (iter + 1): per focal point npos traces, trace i the row
// of used shot i, rotated so that time zero is at sample n1/2. Written as a result of the
// run (outputOpen), so it keeps a temporary name until the run has succeeded.
int writeDataIter(const char *file_iter, const float *data, TraceHeader *hdrs, int n1, int n2,
                  float d2, float f2, int Nfoc, const float *xsrc, const float *zsrc,
                  const int *ixpos, int npos, int iter);
// The name writeDataIter gives the file of iteration iter (from 0) of base name file_iter.
std::string iterFileName(const char *file_iter, int iter);
// In place: [x[n/2] .. x[n-1], x[0] .. x[n/2-1]].
void rotateHalf(float *x, int n);

// ---- scale scan and amplitude estimation ----------------------------------------------------
void Cost(const float *f1plus, const float *G_d, const float *Gmin, const float *firstGmin,
          double *J, int Nfoc, int nxs, int ntfft, const int *ixpos, int npos);
void AmpEst(const float *G_d, const float *Gwin, float *ampFactor, int Nfoc, int nxs, int ntfft,
            const int *ixpos, int npos, const char *file_wav);
// Signed value of the element of largest magnitude (the first of equal magnitudes),
// truncated toward zero.
int maxest(const float *x, int n);

// ---- wavelets and the complex transform ------------------------------------------------------
void freqwave(float *wavelet, int nt, float dt, float fp, float fmin, float flef, float frig,
              float fmax, float t0, float db, int shift, int cm, int cn, const char *w,
              float scale, int scfft, int inv, float eps, int verbose);
float gauss2time(float t, float fp);
float gauss1time(float t, float fp);
float gauss0time(float t, float fp);
float gauss2freq(float f, float fp);
float gauss1freq(float f, float fp);
float gauss0freq(float f, float fp);
void hilbertTrans(float *data, int nsam);
void cc1fft(FloatComplex *z, int n, int sign);
void Rcc1fft(FloatComplex *z, int n, int sign);
void cc1fft_(FloatComplex *z, int *n, int *sign);

#endif
