// Fast Hartley transform in double precision for power-of-two lengths, and the
// linear passes that turn Hartley values into Fourier values.
//
// Radix-4 passes after an 8- or 4-point first pass. The trigonometric values of a
// pass come from the level tables and the midpoint rule (the sine or cosine halfway
// between two known angles is their sum times the half secant of half the gap), so a
// transform calls no sin or cos. The level tables run to level 31, far beyond the
// deepest level (log2(n) - 2) that any int length can reach, so every power of two
// returned by the length functions is served.
#include "fft.h"
#include "fft_internal.h"

#include <cstdlib>

#include <utility>

namespace {

constexpr int kLevels = 32;

// Level k holds cos and sin of pi/2^(k+1); halsec[k] = 0.5/cos(pi/2^(k+1)) from level 2.
static const double costab[kLevels] = {
    0.0, 0.7071067811865476, 0.9238795325112867, 0.9807852804032304,
    0.9951847266721969, 0.9987954562051724, 0.9996988186962042, 0.9999247018391445,
    0.9999811752826011, 0.9999952938095762, 0.9999988234517019, 0.9999997058628822,
    0.9999999264657179, 0.9999999816164293, 0.9999999954041073, 0.9999999988510269,
    0.9999999997127567, 0.9999999999281892, 0.9999999999820472, 0.9999999999955118,
    0.999999999998878, 0.9999999999997194, 0.9999999999999298, 0.9999999999999825,
    0.9999999999999957, 0.9999999999999989, 0.9999999999999998, 0.9999999999999999,
    1.0, 1.0, 1.0, 1.0,
};
static const double sintab[kLevels] = {
    1.0, 0.7071067811865476, 0.3826834323650898, 0.19509032201612825,
    0.0980171403295606, 0.049067674327418015, 0.024541228522912288, 0.012271538285719925,
    0.006135884649154475, 0.003067956762965976, 0.0015339801862847655, 0.0007669903187427045,
    0.00038349518757139556, 0.0001917475973107033, 9.587379909597734e-05, 4.793689960306688e-05,
    2.396844980841822e-05, 1.1984224905069705e-05, 5.9921124526424275e-06, 2.996056226334661e-06,
    1.4980281131690111e-06, 7.490140565847157e-07, 3.7450702829238413e-07, 1.8725351414619535e-07,
    9.362675707309808e-08, 4.681337853654909e-08, 2.340668926827455e-08, 1.1703344634137277e-08,
    5.8516723170686385e-09, 2.9258361585343192e-09, 1.4629180792671596e-09, 7.314590396335798e-10,
};
static const double halsec[kLevels] = {
    0.0, 0.0, 0.541196100146197, 0.5097955791041592,
    0.5024192861881557, 0.5006029982351963, 0.500150636020651, 0.5000376519155477,
    0.5000094125358878, 0.500002353106286, 0.5000005882748412, 0.5000001470686022,
    0.5000000367671438, 0.5000000091917856, 0.5000000022979464, 0.5000000005744866,
    0.5000000001436217, 0.5000000000359054, 0.5000000000089764, 0.5000000000022441,
    0.500000000000561, 0.5000000000001403, 0.5000000000000351, 0.5000000000000088,
    0.5000000000000022, 0.5000000000000006, 0.5000000000000001, 0.5000000000000001,
    0.5, 0.5, 0.5, 0.5,
};

constexpr double kSqrt2 = 1.4142135623730951;

// The sines and cosines of one pass, per thread (q/2 values each, q < n).
struct TrigScratch {
    double *p = nullptr;
    std::size_t cap = 0;
    ~TrigScratch() { std::free(p); }
    double *get(int half)
    {
        const std::size_t need = 2 * static_cast<std::size_t>(half);
        if (need > cap) {
            std::free(p);
            p = static_cast<double *>(fftlib::xalloc(sizeof(double) * need, "fht"));
            cap = need;
        }
        return p;
    }
};
thread_local TrigScratch trig;

int log2_exact(int n)
{
    int m = 0;
    while ((1 << m) < n) m++;
    return m;
}

}  // namespace

void fht(double *x, int n)
{
    if (n <= 1) return;
    if (n == 2) {
        double a = x[0], b = x[1];
        x[0] = a + b;
        x[1] = a - b;
        return;
    }

    // Bit-reversal permutation with a reversed counter.
    for (int i = 1, r = 0; i < n; i++) {
        int c = n >> 1;
        r ^= c;
        while (!(r & c)) {
            c >>= 1;
            r ^= c;
        }
        if (r < i) std::swap(x[i], x[r]);
    }

    const int m = log2_exact(n);
    int L;
    if (m & 1) {
        for (int g = 0; g < n; g += 8) {
            double *y = x + g;
            double t = y[3] + y[2], u = y[1] + y[0], v = y[5] + y[4], w = y[7] + y[6];
            double a = y[0] - y[1], b = y[2] - y[3];
            double c = (y[4] - y[5]) * kSqrt2, d = (y[6] - y[7]) * kSqrt2;
            y[0] = t + u + (v + w);
            y[4] = t + u - (v + w);
            y[2] = u - t + (v - w);
            y[6] = u - t - (v - w);
            y[1] = a + b + c;
            y[5] = a + b - c;
            y[3] = a - b + d;
            y[7] = a - b - d;
        }
        L = 3;
    } else {
        for (int g = 0; g < n; g += 4) {
            double *y = x + g;
            double s0 = y[0] + y[1], d0 = y[0] - y[1], s1 = y[2] + y[3], d1 = y[2] - y[3];
            y[0] = s0 + s1;
            y[2] = s0 - s1;
            y[1] = d0 + d1;
            y[3] = d0 - d1;
        }
        L = 2;
    }
    if (n < 16) return;

    // Working copies live on the stack: they carry nothing between passes or calls,
    // so every thread has its own without any shared state.
    double coswrk[kLevels], sinwrk[kLevels];
    for (; (1 << L) < n; L += 2) {
        const int q = 1 << L;
        const int step = 4 * q;
        for (int g = 0; g < n; g += step) {
            double a = x[g], b = x[g + q], c = x[g + 2 * q], d = x[g + 3 * q];
            x[g] = (b + a) + (c + d);
            x[g + 2 * q] = (b + a) - (c + d);
            x[g + q] = (a - b) + (c - d);
            x[g + 3 * q] = (a - b) - (c - d);
            int h = g + q / 2;
            a = x[h];
            b = x[h + q];
            c = x[h + 2 * q] * kSqrt2;
            d = x[h + 3 * q] * kSqrt2;
            x[h] = (b + a) + c;
            x[h + 2 * q] = (b + a) - c;
            x[h + q] = (a - b) + d;
            x[h + 3 * q] = (a - b) - d;
        }
        for (int k = 0; k <= L; k++) {
            coswrk[k] = costab[k];
            sinwrk[k] = sintab[k];
        }
        // The angles of the pass first (the midpoint rule, in order of i), then the
        // butterflies group by group, so that a group's values are visited while in cache.
        double *s1v = trig.get(q / 2), *c1v = s1v + q / 2;
        for (int i = 1; i < q / 2; i++) {
            int j = __builtin_ctz(static_cast<unsigned>(i));
            int lv = L - j;
            s1v[i] = sinwrk[lv];
            c1v[i] = coswrk[lv];
            if (lv > 1) {
                int bt = j + 2;
                while (i & (1 << bt)) bt++;
                sinwrk[lv] = (sinwrk[L - bt] + sinwrk[lv - 1]) * halsec[lv];
                coswrk[lv] = (coswrk[L - bt] + coswrk[lv - 1]) * halsec[lv];
            }
        }
        for (int g = 0; g < n; g += step) {
            for (int i = 1; i < q / 2; i++) {
                const double s1 = s1v[i], c1 = c1v[i];
                const double s2 = 2.0 * s1 * c1, c2 = c1 * c1 - s1 * s1;
                int mi = g + i, o = g + q - i;
                double B = x[mi], P = x[mi + q], D = x[mi + 2 * q], C = x[mi + 3 * q];
                double T = x[o], Q = x[o + q], E = x[o + 2 * q], R = x[o + 3 * q];
                double F = Q * s2 + P * c2, U = P * s2 - Q * c2;
                double G = C * s2 - R * c2, W = R * s2 + C * c2;
                double H = (E - G) * s1 + (W + D) * c1, I = (W + D) * s1 - (E - G) * c1;
                double J = (D - W) * c1 + (G + E) * s1, K = (G + E) * c1 - (D - W) * s1;
                x[mi] = B + F + H;
                x[mi + 2 * q] = B + F - H;
                x[mi + q] = B - F + K;
                x[mi + 3 * q] = B - F - K;
                x[o] = T + U + J;
                x[o + 2 * q] = T + U - J;
                x[o + q] = T - U + I;
                x[o + 3 * q] = T - U - I;
            }
        }
    }
}

void realfft(int n, double *x)
{
    fht(x, n);
    for (int k = 1; k < n / 2; k++) {
        double a = x[k], b = x[n - k];
        x[k] = (a + b) * 0.5;
        x[n - k] = (a - b) * 0.5;
    }
}

void realifft(int n, double *x)
{
    for (int k = 1; k < n / 2; k++) {
        double a = x[k], b = x[n - k];
        x[k] = a + b;
        x[n - k] = a - b;
    }
    fht(x, n);
}

void fft(int n, double *re, double *im)
{
    for (int k = 1; k < n / 2; k++) {
        double a = re[k], b = re[n - k], c = im[k], d = im[n - k];
        re[k] = ((a + b) + (c - d)) * 0.5;
        re[n - k] = ((a + b) - (c - d)) * 0.5;
        im[k] = ((c + d) - (a - b)) * 0.5;
        im[n - k] = ((c + d) + (a - b)) * 0.5;
    }
    fht(re, n);
    fht(im, n);
}

void ifft(int n, double *re, double *im)
{
    fht(re, n);
    fht(im, n);
    for (int k = 1; k < n / 2; k++) {
        double a = re[k], b = re[n - k], c = im[k], d = im[n - k];
        re[k] = ((a + b) - (c - d)) * 0.5;
        re[n - k] = ((a + b) + (c - d)) * 0.5;
        im[k] = ((c + d) + (a - b)) * 0.5;
        im[n - k] = ((c + d) - (a - b)) * 0.5;
    }
}
