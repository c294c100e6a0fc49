#include <utility>
#include "focusing.h"

int writeData(FILE *fp, const float *data, const TraceHeader *hdrs, int n1, int n2)
{
    for (int i = 0; i < n2; i++) {
        if (std::fwrite(&hdrs[i], sizeof(TraceHeader), 1, fp) != 1) return -1;
        if (std::fwrite(data + (size_t)i * n1, sizeof(float), (size_t)n1, fp) != (size_t)n1) return -1;
    }
    return 0;
}

void rotateHalf(float *x, int n)
{
    // Rotating left by n/2 puts time zero (sample 0) at sample n/2 for even n; for odd n
    // the first half is one sample shorter, as integer division gives.
    const int h = n / 2;
    if (h == 0) return;
    // three reversals: cheap and in place
    auto rev = [](float *a, int len) {
        for (int i = 0, j = len - 1; i < j; i++, j--) std::swap(a[i], a[j]);
    };
    rev(x, h);
    rev(x + h, n - h);
    rev(x, n);
}
