// FFT library: one-dimensional transforms of one or many traces, the choice of
// transform lengths, and the time-space <-> frequency-wavenumber panel transforms.
//
// Conventions shared by every transform below:
//   X[k] = sum_j x[j] * exp(sign * 2*pi*i * j*k / n), sign = -1 or +1, never normalised
//   (only wkx2xt scales). Real data: n floats <-> n/2+1 FloatComplex values
//   (the non-negative half spectrum). Lengths and strides count elements, not bytes.
//   Callers own every array; the library keeps no pointer after a call, leaves its
//   inputs unchanged and writes nothing beyond the n/2+1 values (or n samples) of a trace.
//   Any length is accepted; lengths from optncr (real) / optncc (complex) are the fast ones.
//   Every entry point may be called from many threads at once on distinct arrays.
//
// Paths: powers of two and prime-factor table lengths (twice one for real data) run on
// SIMD passes in single precision; other lengths up to 128 on the direct sums, longer
// ones on a chirp-z convolution over powers of two (O(n log n)). Every path equals the
// definition within single-precision rounding. Multi-trace calls made outside a
// parallel region share large panels among the threads, with identical results.
#ifndef TREMORA_FFT_H
#define TREMORA_FFT_H

struct FloatComplex {
    float re;
    float im;
};

// ---- entry points: one trace ------------------------------------------------------------
// r[0..n-1] -> c[0..n/2]
void rc1fft(float *r, FloatComplex *c, int n, int sign);
void Rrc1fft(float *r, FloatComplex *c, int n, int sign);
void rc1fftf(float *r, FloatComplex *c, int *n, int *sign);
// c[0..n/2] (read as a Hermitian half spectrum) -> r[0..n-1]
void cr1fft(FloatComplex *c, float *r, int n, int sign);
void Rcr1fft(FloatComplex *c, float *r, int n, int sign);
void cr1fftf(FloatComplex *c, float *r, int *n, int *sign);

// ---- entry points: many traces (trace t at r + t*ldr, c + t*ldc, z + t*ldz) ----------------
void rcmfft(float *r, FloatComplex *c, int n, int ntrc, int ldr, int ldc, int sign);
void rcmfftf(float *r, FloatComplex *c, int *n, int *ntrc, int *ldr, int *ldc, int *sign);
void crmfft(FloatComplex *c, float *r, int n, int ntrc, int ldc, int ldr, int sign);
void crmfftf(FloatComplex *c, float *r, int *n, int *ntrc, int *ldc, int *ldr, int *sign);
// ntrc complex traces of n values, each transformed in place
void ccmfft(FloatComplex *z, int n, int ntrc, int ldz, int sign);
void ccmfftf(FloatComplex *z, int *n, int *ntrc, int *ldz, int *sign);

// ---- dispatchers (power of two or table length -> SIMD passes, else direct or chirp-z) -----
void rc1_fft(float *r, FloatComplex *c, int n, int sign);
void cr1_fft(FloatComplex *c, float *r, int n, int sign);
void rcm_fft(float *r, FloatComplex *c, int n, int ntrc, int ldr, int ldc, int sign);
void crm_fft(FloatComplex *c, float *r, int n, int ntrc, int ldc, int ldr, int sign);
void ccm_fft(FloatComplex *z, int n, int ntrc, int ldz, int sign);
// One complex trace in place. The focusing program's own entry points
// (cc1fft, Rcc1fft, cc1fft_) live with that program and call this.
void cc1_fft(FloatComplex *z, int n, int sign);

// ---- direct transforms (definition, table cached per thread and per kind) -------------------
// who: the name an allocation failure is reported under (the dispatcher that called).
void ccdft(FloatComplex *z, int n, int sign, const char *who = "ccdft");
void rcdft(float *r, FloatComplex *c, int n, int sign, const char *who = "rcdft");
void crdft(FloatComplex *c, float *r, int n, int sign, const char *who = "crdft");

// ---- transform lengths -----------------------------------------------------------------------
struct NctabRow {
    int n;       // a valid prime-factor length of complex data
    double cost; // relative cost; only npfao/npfaro read it
};
extern const int kfax[10];          // 16, 13, 11, 9, 8, 7, 5, 4, 3, 2
extern const NctabRow nctab[240];   // sorted by n, 1 .. 720720

int npfa(int n);                 // smallest table length >= n (720720 beyond 360360)
int npfar(int n);                // 2 * npfa-like length >= n for real data (even)
int npfao(int nmin, int nmax);   // cheapest table length in [nmin, nmax]
int npfaro(int nmin, int nmax);  // twice the cheapest one in [(nmin+1)/2, (nmax+1)/2]
int optncc(int n);               // fast length >= n for complex transforms
int optnccf(int *n);
int optncr(int n);               // fast length >= n for real transforms
int optncrf(int *n);

// ---- prime-factor transforms (valid at table lengths; 2*table length for real data) --------
void pfacc(int isign, int n, FloatComplex *z);
// nt transforms in place; element j of transform t is z[j*k + t*kt]
void pfamcc(int isign, int n, int nt, int k, int kt, FloatComplex *z);
// z as n2 rows of n1: idim 1 transforms the rows, any other idim the columns
void pfa2cc(int isign, int idim, int n1, int n2, FloatComplex *z);
void pfarc(int isign, int n, float *r, FloatComplex *c);
void pfacr(int isign, int n, FloatComplex *c, float *r);
// r as n2 rows of n1: idim 1 -> n2 rows of n1/2+1 values; else n2/2+1 rows of n1 values
void pfa2rc(int isign, int idim, int n1, int n2, float *r, FloatComplex *c);
void pfa2cr(int isign, int idim, int n1, int n2, FloatComplex *c, float *r);

// ---- Hartley transform (double precision, n a power of two, in place) ----------------------
void fht(double *x, int n);
// x -> x[k] = Re X[k] (k = 0..n/2), x[n-k] = Im X[k] (k = 1..n/2-1), X with sign +1
void realfft(int n, double *x);
// inverse packing of realfft -> real sequence, transform with sign -1
void realifft(int n, double *x);
void fft(int n, double *re, double *im);   // complex transform, sign -1
void ifft(int n, double *re, double *im);  // complex transform, sign +1

// ---- time-space <-> frequency-wavenumber panels ---------------------------------------------
// r: nx traces of nt samples (trace x at r + x*ldr); c: (nt+2)/2 rows of nx wavenumbers
// (row f at c + f*ldc). Trace xorig is space position 0 (traces taken cyclically).
// Time with sign -1, space with sign +1; wkx2xt scales by 1/(nt*nx) and overwrites c.
void xt2wkx(float *r, FloatComplex *c, int nt, int nx, int ldr, int ldc, int xorig);
void xt2wkxf(float *r, FloatComplex *c, int *nt, int *nx, int *ldr, int *ldc, int *xorig);
void wkx2xt(FloatComplex *c, float *r, int nt, int nx, int ldc, int ldr, int xorig);
void wkx2xtf(FloatComplex *c, float *r, int *nt, int *nx, int *ldc, int *ldr, int *xorig);

#endif
