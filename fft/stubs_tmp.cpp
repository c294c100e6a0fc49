// Placeholder bodies so that dependants link while the transforms are written.
#include "fft.h"
// The empty bodies write nothing, so output arrays keep what they held before the call.
void rc1_fft(float *, FloatComplex *, int, int) {}
void cr1_fft(FloatComplex *, float *, int, int) {}
void rcm_fft(float *, FloatComplex *, int, int, int, int, int) {}
void crm_fft(FloatComplex *, float *, int, int, int, int, int) {}
void ccm_fft(FloatComplex *, int, int, int, int) {}
void cc1_fft(FloatComplex *, int, int) {}
void ccdft(FloatComplex *, int, int) {}
void rcdft(float *, FloatComplex *, int, int) {}
void crdft(FloatComplex *, float *, int, int) {}
// Many names from here on are also defined in pfafft.cpp, optnumber.cpp, xt2wkx.cpp and
// wkx2xt.cpp. A program may hold only one definition of each, so this file cannot be linked
// together with those.
const int kfax[10] = {16, 13, 11, 9, 8, 7, 5, 4, 3, 2};
// Every row is zero, so a search for a length of 1 or more would find nothing; the length
// functions below return their argument instead of reading the table.
const NctabRow nctab[240] = {};
int npfa(int n) { return n; }
int npfar(int n) { return n; }
int npfao(int nmin, int) { return nmin; }
int npfaro(int nmin, int) { return nmin; }
int optncc(int n) { return n; }
int optnccf(int *n) { return optncc(*n); }
int optncr(int n) { return n; }
int optncrf(int *n) { return optncr(*n); }
void pfacc(int, int, FloatComplex *) {}
void pfamcc(int, int, int, int, int, FloatComplex *) {}
void pfa2cc(int, int, int, int, FloatComplex *) {}
void pfarc(int, int, float *, FloatComplex *) {}
void pfacr(int, int, FloatComplex *, float *) {}
void pfa2rc(int, int, int, int, float *, FloatComplex *) {}
void pfa2cr(int, int, int, int, FloatComplex *, float *) {}
void fht(double *, int) {}
void realfft(int, double *) {}
void realifft(int, double *) {}
void fft(int, double *, double *) {}
void ifft(int, double *, double *) {}
void xt2wkx(float *, FloatComplex *, int, int, int, int, int) {}
void xt2wkxf(float *, FloatComplex *, int *, int *, int *, int *, int *) {}
void wkx2xt(FloatComplex *, float *, int, int, int, int, int) {}
void wkx2xtf(FloatComplex *, float *, int *, int *, int *, int *, int *) {}
