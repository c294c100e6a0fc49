#include <cmath>
#include <vector>

#include "focusing.h"

void muteTaper(float *m, int s)
{
    const float a = (float)(M_PI / s);
    for (int k = 0; k < s; k++) m[k] = (float)((std::cos((double)((float)(k + 1) * a)) + 1.0) / 2.0);
}

namespace {
// Every window step names a half-open range of samples; the parts outside the row are skipped.
struct Row {
    float *r;
    int nt;
    void zero(int a, int b) const
    {
        if (a < 0) a = 0;
        if (b > nt) b = nt;
        for (int t = a; t < b; t++) r[t] = 0.0f;
    }
    // r[a + k] *= m[k] over [a, a + s): time runs down the taper
    void falling(int a, const float *m, int s) const
    {
        for (int k = 0; k < s; k++)
            if (a + k >= 0 && a + k < nt) r[a + k] *= m[k];
    }
    // r[a + k] *= m[s - 1 - k] over [a, a + s)
    void rising(int a, const float *m, int s) const
    {
        for (int k = 0; k < s; k++)
            if (a + k >= 0 && a + k < nt) r[a + k] *= m[s - 1 - k];
    }
};
} // namespace

void applyMute(float *data, const int *mute, int smooth, int mode, int Nfoc, int nxs, int nt,
               const int *ixpos, int npos, int shift, int /*pad*/, int /*nts*/)
{
    if (mode != 1 && mode != 0 && mode != -1 && mode != 2 && mode != 4) return;
    const int s = smooth > 0 ? smooth : 0;
    std::vector<float> mv((size_t)s + 1);
    float *m = mv.data();
    muteTaper(m, s);
    // Every row is muted on its own, so the rows are shared among the threads.
    const long long rows = (long long)Nfoc * npos;
#pragma omp parallel for schedule(static)
    for (long long lj = 0; lj < rows; lj++) {
        const int l = (int)(lj / npos), j = (int)(lj % npos);
        const int tm = mute[(size_t)l * nxs + ixpos[j]];
        const int im = tm - shift;
        const Row row{data + ((size_t)l * nxs + j) * nt, nt};
        switch (mode) {
        case 1: // above the arrival
            row.zero(0, im - s);
            row.rising(im - s, m, s);
            break;
        case 0: // around it, and its mirror at negative times
            if (tm < nt / 2) {
                row.falling(im, m, s);
                row.zero(im + s + 1, nt - im - s + 1);
                row.rising(nt - im - s, m, s);
            } else {
                row.zero(0, nt);
            }
            break;
        case -1: // below it
            row.falling(im, m, s);
            row.zero(im + s, nt);
            break;
        case 2: // a window around the arrival
            row.zero(0, im - s);
            row.rising(im - s, m, s);
            row.falling(tm + shift, m, s);
            row.zero(tm + shift + s, nt);
            break;
        case 4: // between the arrival and its mirror
            row.zero(0, im - s - 1);
            row.rising(im - s, m, s);
            row.falling(nt - im, m, s);
            row.zero(nt - im + s + 1, nt);
            break;
        }
    }
}

int findShotInMute(const float *x, int n, int *index, float x0)
{
    int i = 0;
    if (n > 1 && x[0] < x[1]) {
        while (i < n && x[i] < x0) i++;
    } else {
        while (i < n && x[i] > x0) i++;
    }
    int r;
    if (i <= 0) r = 0;
    else if (i >= n) r = n - 1;
    else r = std::fabs(x[i - 1] - x0) <= std::fabs(x[i] - x0) ? i - 1 : i;
    *index = r;
    return r;
}
