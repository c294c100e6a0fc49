// Prime-factor transforms in single precision for the lengths of the nctab table.
//
// The length is split into mutually prime factors; one pass per factor applies a
// small transform to groups chosen by an index map that needs no twiddle factors
// between passes and leaves the result in place and in natural order, so the
// complex transforms need no scratch. Every small transform is computed with the
// +1 root of unity; the pass's rotation mu (and the sign) only permutes its outputs.
#include "fft.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "fft_internal.h"
#include "fft_modules.h"

// pfamcc tries each factor once in this order, so the larger powers must come first: 48 splits
// into 16 and 3, while 2 tried first would leave an even 24 and factors that are not mutually
// prime.
const int kfax[10] = {16, 13, 11, 9, 8, 7, 5, 4, 3, 2};

// Every product of mutually prime factors from kfax, ascending, with a relative cost.
const NctabRow nctab[240] = {
    {1, 5.2e-05}, {2, 6.1e-05}, {3, 3e-05}, {4, 5.3e-05},
    {5, 6.6e-05}, {6, 6.7e-05}, {7, 7.1e-05}, {8, 6.2e-05},
    {9, 7.9e-05}, {10, 8e-05}, {11, 5.2e-05}, {12, 6.9e-05},
    {13, 0.000103}, {14, 5.16587e-05}, {15, 4.98557e-05}, {16, 8.6e-05},
    {18, 5.40252e-05}, {20, 5.7747e-05}, {21, 6.60113e-05}, {22, 6.57616e-05},
    {24, 6.1332e-05}, {26, 7.7447e-05}, {28, 7.99509e-05}, {30, 8.22701e-05},
    {33, 8.93002e-05}, {35, 0.000103014}, {36, 8.63947e-05}, {39, 0.00010803},
    {40, 9.67658e-05}, {42, 0.000120326}, {44, 0.000112177}, {45, 0.000114127},
    {48, 0.000101528}, {52, 0.000137858}, {55, 0.000149676}, {56, 0.000146526},
    {60, 0.000149396}, {63, 0.000174014}, {65, 0.000185116}, {66, 0.000177956},
    {70, 0.000248}, {72, 0.000163832}, {77, 0.000230194}, {78, 0.00022142},
    {80, 0.00017937}, {84, 0.000232658}, {88, 0.000221019}, {90, 0.000238879},
    {91, 0.000286255}, {99, 0.0002656}, {104, 0.000278011}, {105, 0.000317027},
    {110, 0.000320326}, {112, 0.000286756}, {117, 0.000333758}, {120, 0.00030589},
    {126, 0.000377067}, {130, 0.000401589}, {132, 0.00036118}, {140, 0.000424363},
    {143, 0.000447567}, {144, 0.000327326}, {154, 0.000504398}, {156, 0.000455639},
    {165, 0.00049795}, {168, 0.000489782}, {176, 0.000450039}, {180, 0.000496576},
    {182, 0.000631536}, {195, 0.000626608}, {198, 0.000595754}, {208, 0.000572352},
    {210, 0.00070667}, {220, 0.000672595}, {231, 0.000789089}, {234, 0.000751266},
    {240, 0.000634758}, {252, 0.000796099}, {260, 0.000848247}, {264, 0.000779576},
    {273, 0.00098964}, {280, 0.000913828}, {286, 0.0010076}, {308, 0.00106994},
    {312, 0.0009867}, {315, 0.00109453}, {330, 0.00113012}, {336, 0.00102833},
    {360, 0.00108377}, {364, 0.0013434}, {385, 0.00146263}, {390, 0.00142063},
    {396, 0.00127666}, {420, 0.00150993}, {429, 0.00158807}, {440, 0.00146734},
    {455, 0.00183038}, {462, 0.00178602}, {468, 0.00161198}, {495, 0.00175936},
    {504, 0.00173865}, {520, 0.00185022}, {528, 0.00165517}, {546, 0.00223504},
    {560, 0.00193638}, {572, 0.00216155}, {585, 0.00221191}, {616, 0.00233218},
    {624, 0.00209659}, {630, 0.00248756}, {660, 0.0024326}, {693, 0.00278054},
    {715, 0.00294809}, {720, 0.00231182}, {728, 0.00292499}, {770, 0.00330601},
    {780, 0.00305602}, {792, 0.00280549}, {819, 0.00347859}, {840, 0.00329813},
    {858, 0.004354}, {880, 0.00312644}, {910, 0.00412398}, {924, 0.00383861},
    {936, 0.00353447}, {990, 0.00401381}, {1001, 0.00460434}, {1008, 0.00370508},
    {1040, 0.00393961}, {1092, 0.00479841}, {1144, 0.00472158}, {1155, 0.00521067},
    {1170, 0.00502441}, {1232, 0.00496163}, {1260, 0.00535463}, {1287, 0.00561449},
    {1320, 0.00532775}, {1365, 0.00649216}, {1386, 0.00629}, {1430, 0.00665409},
    {1456, 0.0062167}, {1540, 0.00709846}, {1560, 0.00667588}, {1584, 0.00599281},
    {1638, 0.00783813}, {1680, 0.00702067}, {1716, 0.00774785}, {1820, 0.00884136},
    {1848, 0.00836465}, {1872, 0.00753842}, {1980, 0.00865146}, {2002, 0.0103161},
    {2145, 0.0104787}, {2184, 0.0104311}, {2288, 0.0100464}, {2310, 0.0117026},
    {2340, 0.0108083}, {2520, 0.0116694}, {2574, 0.0126536}, {2640, 0.0113509},
    {2730, 0.0145274}, {2772, 0.0135052}, {2860, 0.0142727}, {3003, 0.0162035},
    {3080, 0.0154102}, {3120, 0.0142003}, {3276, 0.0167986}, {3432, 0.016845},
    {3465, 0.0181975}, {3640, 0.0191494}, {3696, 0.0177653}, {3960, 0.0188532},
    {4004, 0.0220521}, {4095, 0.022571}, {4290, 0.023438}, {4368, 0.0221218},
    {4620, 0.0250403}, {4680, 0.0234894}, {5005, 0.0295156}, {5040, 0.0247794},
    {5148, 0.0271149}, {5460, 0.0310317}, {5544, 0.0292763}, {5720, 0.0309026},
    {6006, 0.0359947}, {6160, 0.032649}, {6435, 0.0364087}, {6552, 0.0363298},
    {6864, 0.0357158}, {6930, 0.0405258}, {7280, 0.040515}, {7920, 0.0400212},
    {8008, 0.0475369}, {8190, 0.0500997}, {8580, 0.0500445}, {9009, 0.0558242},
    {9240, 0.0540331}, {9360, 0.0497839}, {10010, 0.0652174}, {10296, 0.0586043},
    {10920, 0.068182}, {11088, 0.0619569}, {11440, 0.0653538}, {12012, 0.07661},
    {12870, 0.0807407}, {13104, 0.0767779}, {13860, 0.0863441}, {15015, 0.101912},
    {16016, 0.100273}, {16380, 0.106577}, {17160, 0.10769}, {18018, 0.123062},
    {18480, 0.114033}, {20020, 0.138443}, {20592, 0.123785}, {21840, 0.14085},
    {24024, 0.164235}, {25740, 0.171655}, {27720, 0.185323}, {30030, 0.22347},
    {32760, 0.228338}, {34320, 0.226867}, {36036, 0.260897}, {40040, 0.295883},
    {45045, 0.345413}, {48048, 0.345221}, {51480, 0.367505}, {55440, 0.384615},
    {60060, 0.454545}, {65520, 0.517241}, {72072, 0.556765}, {80080, 0.62077},
    {90090, 0.842105}, {102960, 0.789474}, {120120, 1.0054}, {144144, 1.153846},
    {180180, 1.58664}, {240240, 2.10333}, {360360, 3.75}, {720720, 7.5},
};

// Takes the first length not below n: 17 gives 18. Above 720720 it still returns 720720, which is
// shorter than n, so callers must compare, as choose does.
int npfa(int n)
{
    if (n > nctab[238].n) return nctab[239].n;
    for (int i = 0; i < 239; i++)
        if (nctab[i].n >= n) return nctab[i].n;
    return nctab[239].n;
}

// Searches with half of n, rounded up, and doubles the result, which is therefore even as pfarc
// and pfacr need. For n = 37, half is 19, the table gives 20 and the result is 40.
int npfar(int n)
{
    int half = (n + 1) / 2;
    if (half > nctab[238].n) return 2 * nctab[239].n;
    for (int i = 0; i < 239; i++)
        if (nctab[i].n >= half) return 2 * nctab[i].n;
    return 2 * nctab[239].n;
}

// Compares costs from the first length not below nmin up to nmax: for 13 and 16 the winner is 15.
// The first candidate stands even above nmax, so 17 and 17 give 18; on equal cost the shorter
// length stays.
int npfao(int nmin, int nmax)
{
    int i = 0;
    while (i < 239 && nctab[i].n < nmin) i++;
    if (i == 239) return nctab[239].n;
    int best = i;
    for (int j = i + 1; j <= 238 && nctab[j].n <= nmax; j++)
        if (nctab[j].cost < nctab[best].cost) best = j;
    return nctab[best].n;
}

// 25 and 32 become 13 and 16, npfao picks 15 and the result is 30.
int npfaro(int nmin, int nmax)
{
    return 2 * npfao((nmin + 1) / 2, (nmax + 1) / 2);
}

namespace {

using fftlib::CV;
using Cpx = CV<float>;


// One pass of factor P over nt transforms of length n (element j of transform t at
// z[j*k + t*kt]): m = n/P groups, each at P pointers that rotate and advance by k.
template <int P>
void pass(int isign, int n, int nt, std::ptrdiff_t k, std::ptrdiff_t kt, Cpx *z)
{
    const int m = n / P;
    // mu becomes the inverse of m modulo P, which exists only if m and P share no factor. For n =
    // 15 and P = 3, m is 5, mu is 2 and mm is 10, which is 1 modulo 3 and 0 modulo 5.
    int mu = 1;
    while (mu < P && (static_cast<long long>(mu) * m) % P != 1) mu++;
    const long long mm = static_cast<long long>(mu) * m;
    // Comes after mm, because the sign may change only the output order, not the grouping. Outputs
    // of the +1 transform read at negated frequencies are those of the -1 transform. In the
    // example perm is 0, 2, 1 for +1 and 0, 1, 2 for -1.
    if (isign < 0) mu = P - mu;
    int perm[P];
    for (int q = 0; q < P; q++) perm[q] = (mu * q) % P;

    const std::ptrdiff_t jinc = static_cast<std::ptrdiff_t>(mm) * k;
    const std::ptrdiff_t jmax = static_cast<std::ptrdiff_t>(n) * k;
    std::ptrdiff_t ptr[P];
    ptr[0] = 0;
    // mm is below n, so one subtraction wraps: 0, 10, 20 becomes 0, 10, 5.
    for (int q = 1; q < P; q++) {
        ptr[q] = ptr[q - 1] + jinc;
        if (ptr[q] >= jmax) ptr[q] -= jmax;
    }
    const fftlib::Roots &rt = fftlib::roots();
    for (int g = 0; g < m; g++) {
        for (int t = 0; t < nt; t++) {
            Cpx *zt = z + t * kt;
            Cpx x[P], y[P];
            for (int q = 0; q < P; q++) x[q] = zt[ptr[q]];
            fftlib::Dft<P, float>::run(x, y, rt);
            // Slot q holds an index equal to q modulo P, and the value that belongs there is
            // output mu * q. x and y keep the data apart while the same P places are overwritten.
            for (int q = 0; q < P; q++) zt[ptr[q]] = y[perm[q]];
        }
        // The rotation keeps slot q on indices equal to q modulo P: 0, 10, 5 becomes 6, 1, 11. No
        // wrap is needed, since each group holds the indices with one remainder modulo m and n - 1
        // falls in the last group.
        std::ptrdiff_t last = ptr[P - 1];
        for (int q = P - 1; q > 0; q--) ptr[q] = ptr[q - 1] + k;
        ptr[0] = last + k;
    }
}

}  // namespace

// Transforms in place nt sequences with elements k apart and starts kt apart. n must be a length
// from nctab; otherwise factors are left over or are not mutually prime, and the result is not the
// transform.
void pfamcc(int isign, int n, int nt, int k, int kt, FloatComplex *zc)
{
    Cpx *z = reinterpret_cast<Cpx *>(zc);
    int nleft = n;
    for (int f = 0; f < 10; f++) {
        const int p = kfax[f];
        if (nleft % p != 0) continue;
        // nleft only tracks what is still to be split; each pass takes the whole n because it
        // covers all n elements. 720 gives 16 with 45 left, 9 with 5 left, then 5.
        nleft /= p;
        switch (p) {
        case 16: pass<16>(isign, n, nt, k, kt, z); break;
        case 13: pass<13>(isign, n, nt, k, kt, z); break;
        case 11: pass<11>(isign, n, nt, k, kt, z); break;
        case 9: pass<9>(isign, n, nt, k, kt, z); break;
        case 8: pass<8>(isign, n, nt, k, kt, z); break;
        case 7: pass<7>(isign, n, nt, k, kt, z); break;
        case 5: pass<5>(isign, n, nt, k, kt, z); break;
        case 4: pass<4>(isign, n, nt, k, kt, z); break;
        case 3: pass<3>(isign, n, nt, k, kt, z); break;
        case 2: pass<2>(isign, n, nt, k, kt, z); break;
        }
    }
}

void pfacc(int isign, int n, FloatComplex *z) { pfamcc(isign, n, 1, 1, 0, z); }

// idim 1 transforms the n2 rows of n1 adjacent values; otherwise the n1 columns, with elements n1
// apart and starts 1 apart.
void pfa2cc(int isign, int idim, int n1, int n2, FloatComplex *z)
{
    if (idim == 1)
        pfamcc(isign, n1, n2, 1, n1, z);
    else
        pfamcc(isign, n2, n1, n1, 1, z);
}

namespace {

// cos and sin of 2*pi*k/n for k = 0..n/4, per thread, for the last real length used.
// Taken in double and rounded once: a float recurrence over n/4 steps drifts by tens
// of ulps at the largest lengths.
struct HalfTwiddles {
    int n = 0;
    float *w = nullptr;  // pairs (cos, sin)
    ~HalfTwiddles() { std::free(w); }
};
thread_local HalfTwiddles half_twiddles;

// Rebuilds the table only when n changes. The pointer is valid until the same thread asks for
// another n, so it must not be kept across transforms.
const float *twiddles_for(int n, const char *who)
{
    HalfTwiddles &t = half_twiddles;
    if (t.n != n) {
        std::free(t.w);
        t.w = nullptr;
        t.n = 0;
        // Both readers run up to and including k = n/4, hence q + 1 pairs: for n = 8 the angles 0,
        // 45 and 90 degrees.
        const int q = n / 4;
        float *w = static_cast<float *>(fftlib::xalloc(sizeof(float) * 2 * (q + 1), who));
        for (int k = 0; k <= q; k++) {
            double a = 2.0 * M_PI * static_cast<double>(k) / n;
            w[2 * k] = static_cast<float>(std::cos(a));
            w[2 * k + 1] = static_cast<float>(std::sin(a));
        }
        t.w = w;
        t.n = n;
    }
    return t.w;
}

// Split the half-length transform held in c[0..N] into the real transform, for
// ntr rows that lie ldc values apart.
void rc_finish(int isign, int n, int ntr, std::ptrdiff_t ldc, Cpx *c, const char *who)
{
    const int N = n / 2;
    for (int t = 0; t < ntr; t++) {
        Cpx *ct = c + t * ldc;
        // Element 0 holds half the sum of the even samples and half that of the odd ones, so
        // values 0 and N both come from it. Samples 3, 1 arrive as 1.5, 0.5 and give 4 and 2. Each
        // row needs room for N + 1 values.
        float a = ct[0].re, b = ct[0].im;
        ct[N] = {2.0f * (a - b), 0.0f};
        ct[0] = {2.0f * (a + b), 0.0f};
    }
    const float *tw = twiddles_for(n, who);
    const float ws = isign < 0 ? -1.0f : 1.0f;
    for (int k = 1; k <= n / 4; k++) {
        const float wr = tw[2 * k], wi = ws * tw[2 * k + 1];
        for (int t = 0; t < ntr; t++) {
            Cpx *ct = c + t * ldc;
            // Both old values are copied first, since k and N - k are replaced together. If 4
            // divides n, the last k equals N - k and the two writes agree up to rounding, because
            // the cosine there is nearly 0.
            Cpx h1 = ct[k], h2 = ct[N - k];
            float sm = h2.im + h1.im, df = h1.re - h2.re;
            float A = sm * wr + df * wi;
            float B = sm * wi - df * wr;
            ct[k] = {A + (h2.re + h1.re), B + (h1.im - h2.im)};
            ct[N - k] = {(h2.re + h1.re) - A, B - (h1.im - h2.im)};
        }
    }
}

// Fold c[0..N] into the half-length complex sequence for the complex-to-real
// transform; y rows lie ldy values apart, c rows ldc values apart.
void cr_prepare(int isign, int n, int ntr, const Cpx *c, std::ptrdiff_t ldc, Cpx *y, std::ptrdiff_t ldy,
                const char *who)
{
    const int N = n / 2;
    for (int t = 0; t < ntr; t++) {
        const Cpx *ct = c + t * ldc;
        Cpx *yt = y + t * ldy;
        for (int k = 1; k < N; k++) yt[k] = ct[k];
        // Values 0 and N are taken as real and share element 0; their imaginary parts are ignored.
        // 4, 2 becomes 6, 2, which is n = 2 times the samples 3, 1: nothing is scaled.
        yt[0] = {ct[0].re + ct[N].re, ct[0].re - ct[N].re};
    }
    const float *tw = twiddles_for(n, who);
    // For isign 1 and -1 this is opposite to rc_finish, so a transform with -1 and the return with
    // +1 use the same wi.
    const float ws = isign >= 1 ? -1.0f : 1.0f;
    for (int k = 1; k <= n / 4; k++) {
        const float wr = tw[2 * k], wi = ws * tw[2 * k + 1];
        for (int t = 0; t < ntr; t++) {
            Cpx *yt = y + t * ldy;
            Cpx h1 = yt[k], h2 = yt[N - k];
            float df = h1.re - h2.re, sm = h2.im + h1.im;
            float A = df * wi - sm * wr;
            float B = df * wr + sm * wi;
            yt[k] = {A + (h2.re + h1.re), B + (h1.im - h2.im)};
            yt[N - k] = {(h2.re + h1.re) - A, B - (h1.im - h2.im)};
        }
    }
}

}  // namespace

// Even samples become the real parts and odd ones the imaginary parts of n/2 complex values, which
// are transformed in cc. n must be even with n/2 in nctab, and cc needs n/2 + 1 values.
void pfarc(int isign, int n, float *r, FloatComplex *cc)
{
    float *cf = reinterpret_cast<float *>(cc);
    // rc_finish adds pairs without a factor 1/2, so the samples are halved here.
    for (int j = 0; j < n; j++) cf[j] = 0.5f * r[j];
    pfacc(isign, n / 2, cc);
    rc_finish(isign, n, 1, 0, reinterpret_cast<Cpx *>(cc), "rc1_fft");
}

// r has exactly the room for n/2 complex values, so the fold and the transform both run in it. The
// real and imaginary parts come out as the even and odd samples, already in order.
void pfacr(int isign, int n, FloatComplex *c, float *r)
{
    Cpx *y = reinterpret_cast<Cpx *>(r);
    cr_prepare(isign, n, 1, reinterpret_cast<const Cpx *>(c), 0, y, 0, "cr1_fft");
    pfacc(isign, n / 2, reinterpret_cast<FloatComplex *>(y));
}

void pfa2rc(int isign, int idim, int n1, int n2, float *r, FloatComplex *cc)
{
    if (idim == 1) {
        const int N = n1 / 2;
        float *cf = reinterpret_cast<float *>(cc);
        const std::size_t total = static_cast<std::size_t>(n1) * n2;
        for (std::size_t j = 0; j < total; j++) cf[j] = 0.5f * r[j];
        pfamcc(isign, N, n2, 1, N, cc);
        // Spread the rows from N to N+1 values, last row first so nothing is overwritten.
        Cpx *c = reinterpret_cast<Cpx *>(cc);
        // Row 0 stays. With N = 4 row 1 moves from 4 to 5 and overlaps its old place, so k must
        // run downwards too.
        for (int t = n2 - 1; t > 0; t--) {
            Cpx *src = c + static_cast<std::ptrdiff_t>(t) * N;
            Cpx *dst = c + static_cast<std::ptrdiff_t>(t) * (N + 1);
            for (int k = N - 1; k >= 0; k--) dst[k] = src[k];
        }
        // Must follow the spreading: it writes element N of each row, which in the packed layout
        // is the start of the next row.
        rc_finish(isign, n1, n2, N + 1, c, "rcm_fft");
        return;
    }
    // Columns: each column of n2 samples (stride n1) to n2/2+1 values, row f of the
    // result at cc + f*n1. Gathered through a column buffer.
    const int nf = n2 / 2 + 1;
    float *col = static_cast<float *>(fftlib::xalloc(sizeof(float) * n2, "pfa2rc"));
    FloatComplex *spectrum = static_cast<FloatComplex *>(fftlib::xalloc(sizeof(FloatComplex) * nf, "pfa2rc"));
    for (int i = 0; i < n1; i++) {
        for (int j = 0; j < n2; j++) col[j] = r[static_cast<std::ptrdiff_t>(j) * n1 + i];
        pfarc(isign, n2, col, spectrum);
        for (int f = 0; f < nf; f++) cc[static_cast<std::ptrdiff_t>(f) * n1 + i] = spectrum[f];
    }
    std::free(col);
    std::free(spectrum);
}

void pfa2cr(int isign, int idim, int n1, int n2, FloatComplex *cc, float *r)
{
    if (idim == 1) {
        const int N = n1 / 2;
        Cpx *y = reinterpret_cast<Cpx *>(r);
        // Rows of N + 1 values are read and rows of N written, so the fold also packs them and
        // nothing has to be moved afterwards.
        cr_prepare(isign, n1, n2, reinterpret_cast<const Cpx *>(cc), N + 1, y, N, "crm_fft");
        pfamcc(isign, N, n2, 1, N, reinterpret_cast<FloatComplex *>(y));
        return;
    }
    const int nf = n2 / 2 + 1;
    float *col = static_cast<float *>(fftlib::xalloc(sizeof(float) * n2, "pfa2cr"));
    FloatComplex *spectrum = static_cast<FloatComplex *>(fftlib::xalloc(sizeof(FloatComplex) * nf, "pfa2cr"));
    for (int i = 0; i < n1; i++) {
        for (int f = 0; f < nf; f++) spectrum[f] = cc[static_cast<std::ptrdiff_t>(f) * n1 + i];
        pfacr(isign, n2, spectrum, col);
        for (int j = 0; j < n2; j++) r[static_cast<std::ptrdiff_t>(j) * n1 + i] = col[j];
    }
    std::free(col);
    std::free(spectrum);
}
