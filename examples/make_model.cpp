// Writes a small acoustic example for tremora: a three-layer medium with a
// syncline, its density, and a Ricker signature. Usage: make_model [directory]
//   model_cp.su   P velocity [m/s], 301 traces (x) of 201 samples (z), 5 m spacing
//   model_ro.su   density [kg/m^3], same grid
//   wavelet.su    15 Hz Ricker signature, 0.5 ms sampling, 0.5 s long
#include <cmath>
#include <string>
#include <vector>

#include "common.h"

int main(int argc, char **argv)
{
    const std::string dir = argc > 1 ? std::string(argv[1]) + "/" : std::string();
    const int nz = 201, nx = 301;
    const float dx = 5.0f;
    std::vector<float> cp((size_t)nz * nx), ro(cp.size());
    for (int ix = 0; ix < nx; ix++) {
        const float x = ix * dx;
        // the second interface bends down in the middle of the model
        const float z2 = 600.0f + 120.0f * std::exp(-std::pow((x - 750.0f) / 250.0f, 2.0f));
        for (int iz = 0; iz < nz; iz++) {
            const float z = iz * dx;
            float c = 1600.0f, r = 1800.0f;
            if (z > 300.0f) { c = 2200.0f; r = 2100.0f; }
            if (z > z2) { c = 2800.0f; r = 2400.0f; }
            cp[(size_t)ix * nz + iz] = c;
            ro[(size_t)ix * nz + iz] = r;
        }
    }
    writesufile((dir + "model_cp.su").c_str(), cp.data(), nz, nx, 0.0f, 0.0f, dx, dx);
    writesufile((dir + "model_ro.su").c_str(), ro.data(), nz, nx, 0.0f, 0.0f, dx, dx);

    const int ns = 1001;
    const float dt = 0.0005f, f = 15.0f, t0 = 0.1f;
    std::vector<float> w(ns);
    for (int i = 0; i < ns; i++) {
        const double a = M_PI * f * (i * dt - t0);
        w[i] = (float)((1.0 - 2.0 * a * a) * std::exp(-a * a));
    }
    writesufile((dir + "wavelet.su").c_str(), w.data(), ns, 1, 0.0f, 0.0f, dt, 1.0f);
    return 0;
}
