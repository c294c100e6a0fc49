#include "focusing.h"

void freqwave(float *, int, float, float, float, float, float, float, float, float, int, int, int,
              const char *, float, int, int, float, int)
{
    verr("modelling the direct arrival from a wavelet is not available in this build");
}
