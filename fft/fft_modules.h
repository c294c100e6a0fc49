// Small discrete Fourier transforms (the modules of the prime-factor and mixed-radix
// passes), written once for scalar floats and for SIMD vectors of floats. All compute
// y[k] = sum_l x[l] exp(+2 pi i k l / P); other roots are a permutation of the outputs.
#ifndef TREMORA_FFT_MODULES_H
#define TREMORA_FFT_MODULES_H

#include <cmath>

// Each build of the SIMD passes (see fft_simd_avx2.cpp) includes these with its own
// ABI name, so code compiled for different instruction sets never gets merged.
#ifndef FFT_MODULES_ABI
#define FFT_MODULES_ABI generic
#endif

namespace fftlib {
inline namespace FFT_MODULES_ABI {

template <class T>
struct CV {
    T re, im;
};

template <class T>
inline CV<T> add(CV<T> a, CV<T> b)
{
    return {a.re + b.re, a.im + b.im};
}
template <class T>
inline CV<T> sub(CV<T> a, CV<T> b)
{
    return {a.re - b.re, a.im - b.im};
}
template <class T>
inline CV<T> mulc(CV<T> a, float wr, float wi)
{
    return {a.re * wr - a.im * wi, a.re * wi + a.im * wr};
}
template <class T>
inline CV<T> muli(CV<T> a)  // i*a
{
    return {T{} - a.im, a.re};
}

// cos and sin of 2*pi*k/p, rounded to float, p = 1..16; exact at multiples of pi/4.
struct Roots {
    float c[16][16];
    float s[16][16];
    Roots()
    {
        static const float cr[8] = {1, 0.70710677f, 0, -0.70710677f, -1, -0.70710677f, 0, 0.70710677f};
        static const float sr[8] = {0, 0.70710677f, 1, 0.70710677f, 0, -0.70710677f, -1, -0.70710677f};
        for (int p = 1; p <= 16; p++)
            for (int k = 0; k < p; k++) {
                double a = 2.0 * M_PI * k / p;
                c[p - 1][k] = static_cast<float>(std::cos(a));
                s[p - 1][k] = static_cast<float>(std::sin(a));
                if ((8 * k) % p == 0) {
                    c[p - 1][k] = cr[(8 * k) / p];
                    s[p - 1][k] = sr[(8 * k) / p];
                }
            }
    }
};
// Built before main in every file that includes this (a namespace-scope constant), so
// reading it on a transform path needs no guard.
const Roots kRoots;
static inline const Roots &roots() { return kRoots; }

// Odd prime P: pairs (l, P-l) give sums and differences; the real-side terms come
// from the sums with cosines, the others from the differences with sines.
template <int P, class T>
inline void dft_prime(const CV<T> *x, CV<T> *y, const Roots &rt)
{
    constexpr int H = (P - 1) / 2;
    CV<T> S[H], D[H];
    CV<T> y0 = x[0];
#pragma GCC unroll 8
    for (int l = 1; l <= H; l++) {
        S[l - 1] = add(x[l], x[P - l]);
        D[l - 1] = sub(x[l], x[P - l]);
        y0 = add(y0, S[l - 1]);
    }
    y[0] = y0;
    const float *c = rt.c[P - 1];
    const float *s = rt.s[P - 1];
#pragma GCC unroll 8
    for (int k = 1; k <= H; k++) {
        CV<T> a = x[0];
        CV<T> b = {T{}, T{}};
#pragma GCC unroll 8
        for (int l = 1; l <= H; l++) {
            const int e = (k * l) % P;
            a.re = a.re + S[l - 1].re * c[e];
            a.im = a.im + S[l - 1].im * c[e];
            b.re = b.re + D[l - 1].re * s[e];
            b.im = b.im + D[l - 1].im * s[e];
        }
        y[k] = {a.re - b.im, a.im + b.re};
        y[P - k] = {a.re + b.im, a.im - b.re};
    }
}

template <int P, class T>
struct Dft;

template <class T>
struct Dft<2, T> {
    static void run(const CV<T> *x, CV<T> *y, const Roots &)
    {
        y[0] = add(x[0], x[1]);
        y[1] = sub(x[0], x[1]);
    }
};
template <class T>
struct Dft<4, T> {
    static void run(const CV<T> *x, CV<T> *y, const Roots &)
    {
        CV<T> a = add(x[0], x[2]), b = sub(x[0], x[2]);
        CV<T> c = add(x[1], x[3]), d = sub(x[1], x[3]);
        CV<T> id = muli(d);
        y[0] = add(a, c);
        y[2] = sub(a, c);
        y[1] = add(b, id);
        y[3] = sub(b, id);
    }
};
template <class T>
struct Dft<3, T> {
    static void run(const CV<T> *x, CV<T> *y, const Roots &rt) { dft_prime<3>(x, y, rt); }
};
template <class T>
struct Dft<5, T> {
    static void run(const CV<T> *x, CV<T> *y, const Roots &rt) { dft_prime<5>(x, y, rt); }
};
template <class T>
struct Dft<7, T> {
    static void run(const CV<T> *x, CV<T> *y, const Roots &rt) { dft_prime<7>(x, y, rt); }
};
template <class T>
struct Dft<11, T> {
    static void run(const CV<T> *x, CV<T> *y, const Roots &rt) { dft_prime<11>(x, y, rt); }
};
template <class T>
struct Dft<13, T> {
    static void run(const CV<T> *x, CV<T> *y, const Roots &rt) { dft_prime<13>(x, y, rt); }
};

// Composite P1*P2 by one Cooley-Tukey step: P2 transforms of P1 points, twiddles
// w_N^(n2*k1), then P1 transforms of P2 points.
template <int P1, int P2, class T>
inline void dft_ct(const CV<T> *x, CV<T> *y, const Roots &rt)
{
    constexpr int N = P1 * P2;
    CV<T> t[P2][P1];
#pragma GCC unroll 16
    for (int n2 = 0; n2 < P2; n2++) {
        CV<T> in[P1];
#pragma GCC unroll 16
        for (int n1 = 0; n1 < P1; n1++) in[n1] = x[P2 * n1 + n2];
        Dft<P1, T>::run(in, t[n2], rt);
#pragma GCC unroll 16
        for (int k1 = 1; k1 < P1; k1++) {
            const int e = (n2 * k1) % N;
            if (n2 != 0) t[n2][k1] = mulc(t[n2][k1], rt.c[N - 1][e], rt.s[N - 1][e]);
        }
    }
#pragma GCC unroll 16
    for (int k1 = 0; k1 < P1; k1++) {
        CV<T> in[P2], out[P2];
#pragma GCC unroll 16
        for (int n2 = 0; n2 < P2; n2++) in[n2] = t[n2][k1];
        Dft<P2, T>::run(in, out, rt);
#pragma GCC unroll 16
        for (int k2 = 0; k2 < P2; k2++) y[k1 + P1 * k2] = out[k2];
    }
}

template <class T>
struct Dft<8, T> {
    static void run(const CV<T> *x, CV<T> *y, const Roots &rt) { dft_ct<2, 4>(x, y, rt); }
};
template <class T>
struct Dft<9, T> {
    static void run(const CV<T> *x, CV<T> *y, const Roots &rt) { dft_ct<3, 3>(x, y, rt); }
};
template <class T>
struct Dft<16, T> {
    static void run(const CV<T> *x, CV<T> *y, const Roots &rt) { dft_ct<4, 4>(x, y, rt); }
};

}  // namespace FFT_MODULES_ABI
}  // namespace fftlib

#endif
