// Cubic through two points with given slopes (Hermite end conditions), used to
// shape signature tapers. The precision of each coefficient is part of the
// result: a and b in double from stored floats, c and d in float.
#include "common.h"

void spline3(float x1, float x2, float y1, float y2, float dy1, float dy2,
             float *a, float *b, float *c, float *d)
{
    if (x1 != x2) {
        double h = static_cast<double>(x1) - static_cast<double>(x2);
        double dy = static_cast<double>(y1) - static_cast<double>(y2);
        *a = static_cast<float>(((static_cast<double>(dy1) + dy2) - 2.0 * dy / h) / (h * h));
        *b = static_cast<float>(0.5 * (static_cast<double>(dy1) - dy2) / h -
                                1.5 * static_cast<double>(*a) * (static_cast<double>(x1) + x2));
        float hf = x1 - x2;
        float af = *a, bf = *b;
        *c = ((y1 - y2) - x1 * x1 * (af * x1 + bf) + x2 * x2 * (af * x2 + bf)) / hf;
        *d = y1 - x1 * ((af * x1 + bf) * x1 + *c);
    } else if (y1 == y2 && dy1 == dy2) {
        *a = 0.0f;
        *b = 0.0f;
        *c = dy1;
        *d = y1 - dy1 * x1;
    }
    // Coincident ends that disagree define no cubic: the outputs stay as given.
}
