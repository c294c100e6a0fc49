// The survey both synthesis benchmarks time: 301 shots of 301 receivers, 1024 samples at
// 4 ms, the band up to 70 Hz, random R and operators from a fixed seed, every shot used.
#ifndef TREMORA_SYNTHESIS_SURVEY_H
#define TREMORA_SYNTHESIS_SURVEY_H

#include <algorithm>
#include <random>
#include <vector>

#include "focusing.h"

namespace bench {

// Builds every input and output array of one synthesis run in its constructor, so a benchmark can
// time the call alone. Scalars are settled first because the array sizes derive from them, and
// only the focal-point count varies between cases.
struct SynthesisSurvey {
    int nshots = 301, nx = 301, nxs = 301, ntfft = 1024, Nfoc;
    float dt = 0.004f, dx = 10.0f, dxs = 10.0f, fxsb = 0.0f, fxse;
    int nw_low = 1, nw_high, nw;
    std::vector<FloatComplex> R, O;
    std::vector<float> oper, result, focalX, shotXrcv, shotXsrc;
    std::vector<int> ixpossyn, shotpossyn, traces;

    explicit SynthesisSurvey(int nfoc) : Nfoc(nfoc)
    {
        fxse = fxsb + dxs * (nxs - 1);
        // Highest frequency bin, capped at Nyquist: 70 * 0.004 * 1024 = 286.72 truncates to 286,
        // below 512, so nw is 286.
        nw_high = std::min((int)(70.0f * dt * ntfft), ntfft / 2);
        nw = nw_high - nw_low + 1;
        std::mt19937 gen(7);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        R.resize((size_t)nshots * nx * synthesisBandStride(nw));
        // Braced initialisers evaluate left to right, which fixes the draw order; R is filled
        // before oper, so it is identical for every nfoc.
        for (auto &c : R) c = FloatComplex{u(gen), u(gen)};
        O.resize((size_t)Nfoc * nxs * synthesisBandStride(nw));
        oper.resize((size_t)Nfoc * nxs * ntfft);
        for (auto &v : oper) v = u(gen);
        result.resize(oper.size());
        focalX.assign((size_t)Nfoc, 1500.0f);
        shotXsrc.resize((size_t)nshots);
        shotXrcv.resize((size_t)nshots * nx);
        for (int s = 0; s < nshots; s++) {
            shotXsrc[s] = s * dx;
            // Receivers stay put for all shots: each row repeats 0 to 3000 m.
            for (int i = 0; i < nx; i++) shotXrcv[(size_t)s * nx + i] = i * dx;
        }
        ixpossyn.resize((size_t)nshots);
        shotpossyn.resize((size_t)nshots);
        traces.assign((size_t)nshots, nx);
        for (int s = 0; s < nshots; s++) ixpossyn[s] = shotpossyn[s] = s;
    }
};

}  // namespace bench

#endif
