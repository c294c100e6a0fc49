// Helpers shared by the transform sources of this library only.
#ifndef TREMORA_FFT_INTERNAL_H
#define TREMORA_FFT_INTERNAL_H

#include <cstddef>

#include "fft.h"

namespace fftlib {

// Writes "<who>: memory allocation error" and ends the program with status 1:
// a transform that cannot get its scratch has no result to give.
[[noreturn]] void alloc_fail(const char *who);

// malloc that never returns null (64-byte aligned, so no two threads share a line).
void *xalloc(std::size_t bytes, const char *who);

// A growable scratch array owned by one thread; it lives until the thread ends,
// so repeated transforms allocate only when they need more room than before.
struct ThreadBuffer {
    void *p = nullptr;
    std::size_t cap = 0;
    ~ThreadBuffer();
    void *get(std::size_t bytes, const char *who);
};

// SIMD transforms in single precision for n a power of two or a prime-factor table
// length (complex), and n a power of two or twice a table length (real): complex in
// place, real to complex (c[0..n/2]) and complex to real; scratch and twiddles per thread.
void simd_cc(FloatComplex *z, int n, int sign, const char *who);
void simd_rc(const float *r, FloatComplex *c, int n, int sign, const char *who);
void simd_cr(const FloatComplex *c, float *r, int n, int sign, const char *who);
// Sign -1 transform of split arrays in place, n as for simd_cc; (wr, wi) is work space.
void simd_forward_split(int n, float *re, float *im, float *wr, float *wi, const char *who);

}  // namespace fftlib

#endif
