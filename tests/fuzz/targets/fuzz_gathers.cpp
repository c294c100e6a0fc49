// The focusing program's gather readers on one SU file.
//
// The file is scanned as ondulis scans its inputs, and every reader is then run
// with arrays sized from that scan: as direct arrivals (picks and time reversal),
// as the reflection response (gains, transform, band), as the ray-time table
// and wavelet, and gather by gather from an open stream. The low byte of the
// first header's tracl (a word no reader interprets) sets the padding, the pick
// half-width and the gains.
#include <cstdio>
#include <string>
#include <vector>

#include "focusing.h"
#include "fuzz_support.h"

int fuzzGathers(const uint8_t *data, size_t size)
{
    fuzz::Input input;
    const std::string f = fuzz::scratchFile("gathers", data, size);
    const char *file = f.c_str();
    const unsigned knob = fuzz::byteAt(data, size, 0);
    fuzz::setArgs({}, "ondulis");

    int n1 = 0, n2 = 0, ngath = 0, ntraces = 0;
    float d1 = 0, d2 = 0, f1 = 0, f2 = 0, xmin = 0, xmax = 0, scl = 0;
    if (!fuzz::run([&] { getFileInfo(file, &n1, &n2, &ngath, &d1, &d2, &f1, &f2, &xmin, &xmax, &scl, &ntraces); }))
        return 0;
    if (n1 < 1 || n2 < 1 || ngath < 1) return 0;
    const int pad = (int)(knob & 3) * 7;
    const int ntfft = optncr(n1 + pad);
    const size_t cube = (size_t)ngath * n2 * ntfft;
    if (cube > ((size_t)1 << 24)) return 0;
    const float dt = d1 > 0.0f && d1 < 1.0f ? d1 : 0.004f;
    const int hw = (int)((knob >> 2) & 7);

    WaveletOptions wo{};
    wo.nt = ntfft;
    wo.dt = dt;
    std::vector<float> opx((size_t)ngath * n2), fx((size_t)ngath), fz((size_t)ngath), G((size_t)cube);
    std::vector<int> cnt((size_t)ngath), picks((size_t)ngath * n2);
    fuzz::run([&] {
        readTinvData(file, nullptr, nullptr, opx.data(), fx.data(), fz.data(), wo, cnt.data(), ngath,
                     n2, ntfft, -1, picks.data(), G.data(), hw, 0, dt);
    });

    const int nfreq = ntfft / 2 + 1;
    const int nw_low = 1 < nfreq ? 1 : 0;
    const int nw = nfreq - nw_low;
    std::vector<float> sxr((size_t)ngath * n2), sxs((size_t)ngath), szs((size_t)ngath);
    std::vector<int> scnt((size_t)ngath);
    // Room for the band rounded up to whole blocks of 16 bins, as the synthesis may lay it out.
    std::vector<FloatComplex> R((size_t)ngath * n2 * (size_t)((nw + 15) / 16 * 16));
    const float tsq = (knob & 0x20) ? 2.0f : 0.0f;
    const float Q = (knob & 0x40) ? 50.0f : 0.0f;
    fuzz::run([&] {
        readShotData(file, sxr.data(), sxs.data(), szs.data(), scnt.data(), R.data(), 1.0f, tsq, Q,
                     20.0f, nw, nw_low, ngath, n2, n2, ntfft, 1, 0, dt);
    });

    // Ray times: one trace per focal point, one sample per receiver; the wavelet is
    // the same file's first trace.
    if ((size_t)ntraces * n1 <= ((size_t)1 << 16)) {
        const int nf = ntraces, nr = n1;
        const int nt2 = optncr(n1 + 8);
        WaveletOptions w2 = wo;
        w2.nt = nt2;
        w2.wav = (knob & 0x80) ? 1 : 0;
        w2.file_wav = file;
        std::vector<float> o2((size_t)nf * nr), x2((size_t)nf), z2((size_t)nf), G2((size_t)nf * nr * nt2);
        std::vector<int> c2((size_t)nf), p2((size_t)nf * nr);
        fuzz::run([&] {
            readTinvData(nullptr, file, (knob & 0x10) ? file : nullptr, o2.data(), x2.data(), z2.data(), w2,
                         c2.data(), nf, nr, nt2, -1, p2.data(), G2.data(), hw, 0, dt);
        });
    }

    fuzz::run([&] {
        FILE *fp = fopen(file, "rb");
        if (!fp) return;
        std::vector<float> buf((size_t)n2 * n1);
        std::vector<TraceHeader> hdrs((size_t)n2);
        for (int g = 0; g <= ngath; g++)
            if (readData(fp, buf.data(), hdrs.data(), n1, n2) == 0) break;
        fclose(fp);
    });
    return 0;
}
