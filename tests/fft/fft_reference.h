// Reference transforms for the FFT tests: the definition summed in long double,
// with angles reduced exactly ((j*k) mod n in 64-bit integers).
#ifndef TREMORA_TEST_FFT_REFERENCE_H
#define TREMORA_TEST_FFT_REFERENCE_H

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "fft.h"

using cld = std::complex<long double>;

inline std::vector<cld> ref_dft(const std::vector<cld> &x, int sign)
{
    const int n = static_cast<int>(x.size());
    std::vector<cld> w(n);
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int k = 0; k < n; k++) {
        long double a = 2.0L * pi * k / n;
        w[k] = cld(std::cos(a), sign * std::sin(a));
    }
    std::vector<cld> out(n);
    for (int k = 0; k < n; k++) {
        cld s = 0;
        std::int64_t e = 0;
        for (int j = 0; j < n; j++) {
            s += x[j] * w[e];
            e += k;
            if (e >= n) e -= n;
        }
        out[k] = s;
    }
    return out;
}

inline std::vector<float> random_reals(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto &x : v) x = u(gen);
    return v;
}

inline std::vector<FloatComplex> random_complex(int n, unsigned seed)
{
    std::vector<float> v = random_reals(2 * n, seed);
    std::vector<FloatComplex> z(n);
    for (int i = 0; i < n; i++) z[i] = {v[2 * i], v[2 * i + 1]};
    return z;
}

// Largest deviation of a float spectrum from the reference, relative to the input's
// L2 norm (the size of a typical output value): float rounding keeps this near 1e-7.
inline double rel_err(const FloatComplex *got, const std::vector<cld> &want, int count, double norm)
{
    double e = 0;
    for (int k = 0; k < count; k++) {
        double d = std::abs(std::complex<double>(got[k].re, got[k].im) -
                            std::complex<double>(static_cast<double>(want[k].real()),
                                                 static_cast<double>(want[k].imag())));
        if (d > e) e = d;
    }
    return e / (norm > 0 ? norm : 1.0);
}

template <class T>
double l2(const std::vector<T> &v)
{
    long double s = 0;
    for (const auto &x : v) s += std::norm(std::complex<long double>(x));
    return std::sqrt(static_cast<double>(s));
}

inline double l2c(const std::vector<FloatComplex> &v)
{
    long double s = 0;
    for (const auto &x : v) s += static_cast<long double>(x.re) * x.re + static_cast<long double>(x.im) * x.im;
    return std::sqrt(static_cast<double>(s));
}

#endif
