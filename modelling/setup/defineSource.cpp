#include "setup_sources.h"

int defineSource(WaveletSpec wav, SourceArray src, ModelGrid mod, float **src_nwav,
                 int reverse, int verbose)
{
    (void)wav; (void)src; (void)mod; (void)src_nwav; (void)reverse; (void)verbose;
    return 0;
}

void randomWavelet(float *row, float tbeg, float tend, WaveletSpec wav)
{
    (void)row; (void)tbeg; (void)tend; (void)wav;
}

int writesufilesrcnwav(const char *filename, float **rows, WaveletSpec wav, int n1, int n2,
                       float f1, float f2, float d1, float d2)
{
    (void)filename; (void)rows; (void)wav; (void)n1; (void)n2; (void)f1; (void)f2; (void)d1; (void)d2;
    return 0;
}

float normal(double x, double mu, double sigma)
{
    (void)x; (void)mu; (void)sigma;
    return 0.0f;
}

int comp(const float *a, const float *b)
{
    if (*a < *b) return -1;
    if (*a == *b) return 0;
    return 1;
}
