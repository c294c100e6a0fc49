// Speed of the elastic4 and viscoelastic4 steps against the machine's memory
// bandwidth.
//
// Roofline: an unfused elastic4 step streams 92 bytes per grid point (vx: txx,
// txz, buoyVx, vx in, vx out = 20; vz likewise 20; txx/tzz: vx, vz, modP,
// modLambda, txx, tzz in, txx, tzz out = 32; txz: vx, vz, modMu, txz in, txz out
// = 20); viscoelastic4 adds the three memory variables (in and out, 24) and the
// three relaxation arrays (12): 116 bytes. The triad a = b + s*c is counted the
// STREAM way, 12 bytes per element without the write-allocate of a. The ratio
// printed is point-steps/s divided by (triad bytes/s / bytes per point-step); the
// fused sweeps move fewer bytes than the unfused count, so a good kernel can
// exceed 1.
//
// Each chunk of steps runs inside one parallel region, as tremora runs a shot,
// with a free top and tapered sides as in a default run; the figures come from
// the best chunk (the mean is printed beside it), as the triad's from its best
// pass.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include <sys/mman.h>

#include "common.h"
#include "engine.h"
#include "kernels.h"

#include "bench_support.h"

namespace {



enum Kind { kElastic, kVisco };

struct Grid {
    ModelGrid mod{};
    SourceArray src{};
    WaveletSpec wav{};
    BoundaryConditions bnd{};
    std::vector<float *> arrays;
    float *vx, *vz, *txx, *tzz, *txz, *bx, *bz, *mp, *ml, *mu, *rs, *rp, *rss, *mxx, *mzz, *mxz;
    std::vector<float> tap, tapHalf, corner;
    std::vector<int> surface;

    Grid(int n, int threads, Kind kind)
    {
        const int ntaper = 20, h = 2;
        mod.iorder = 4; mod.ischeme = kind == kVisco ? 4 : 3; mod.nz = mod.nx = n;
        mod.dx = mod.dz = 5.0f; mod.dt = 0.0005f; mod.nt = 1 << 30;
        bnd.top = EDGE_FREE; bnd.left = bnd.right = bnd.bottom = EDGE_TAPER;
        bnd.ntaper = bnd.npml = ntaper;
        const int L = ntaper, R = ntaper, T = 0, B = ntaper;
        mod.paddedNz = n + 4 + T + B; mod.paddedNx = n + 4 + L + R;
        mod.ioXx = h + L; mod.ieXx = n + h + L; mod.ioXz = h - 1 + T; mod.ieXz = n - 1 + h + T;
        mod.ioZx = h - 1 + L; mod.ieZx = n - 1 + h + L; mod.ioZz = h + T; mod.ieZz = n + h + T;
        mod.ioPx = h - 1; mod.iePx = n - 1 + h + L + R; mod.ioPz = h - 1; mod.iePz = n - 1 + h + T + B;
        mod.ioTx = h; mod.ieTx = n + h + L + R; mod.ioTz = h; mod.ieTz = n + h + T + B;
        const float a = 0.30f / ntaper;
        for (int i = 0; i < ntaper; i++) {
            tap.push_back(expf(-(i * a) * (i * a)));
            const float f = (i + 0.5f) * a;
            tapHalf.push_back(expf(-f * f));
        }
        corner.resize((size_t)ntaper * ntaper);
        for (int j = 0; j < ntaper; j++)
            for (int k = 0; k < ntaper; k++) {
                const float g = std::sqrt((float)(j * j + k * k)) * a;
                corner[(size_t)j * ntaper + k] = expf(-g * g);
            }
        bnd.taperProfile = tap.data(); bnd.taperProfileHalf = tapHalf.data(); bnd.taperCorner = corner.data();
        surface.assign((size_t)mod.paddedNz + mod.paddedNx, h - 1);
        bnd.surface = surface.data();
        const size_t cells = (size_t)mod.paddedNz * mod.paddedNx;
        float **all[] = {&vx, &vz, &txx, &tzz, &txz, &bx, &bz, &mp, &ml, &mu,
                         &rs, &rp, &rss, &mxx, &mzz, &mxz};
        for (float **f : all) arrays.push_back(*f = bench::alignedFloats(cells));
        const float s = mod.dt / mod.dx, rho = 2000, cp = 2500, cs = 1400;
        // first touch in the kernels' column blocks; a small smooth field keeps
        // the arithmetic on normal numbers
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int ix = 0; ix < mod.paddedNx; ix++)
            for (int iz = 0; iz < mod.paddedNz; iz++) {
                const size_t k = (size_t)ix * mod.paddedNz + iz;
                vx[k] = vz[k] = txz[k] = mxx[k] = mzz[k] = mxz[k] = 0.0f;
                txx[k] = tzz[k] = std::sin(0.01f * ix) * std::cos(0.013f * iz);
                bx[k] = bz[k] = s / rho;
                mp[k] = s * rho * cp * cp;
                mu[k] = s * rho * cs * cs;
                ml[k] = mp[k] - 2 * mu[k];
                rs[k] = 60.0f;
                rp[k] = 0.0172f;
                rss[k] = 0.0175f;
            }
        src.sourceCount = 0; src.type = 1; src.src_orient = 1;
        allocStoreSourceOnSurface(src);
    }
    ~Grid()
    {
        for (float *f : arrays) std::free(f);
        freeStoreSourceOnSurface();
    }
    void steps(Kind kind, int first, int count, int threads)
    {
#pragma omp parallel num_threads(threads)
        {
            setFlushToZero();
            for (int it = first; it < first + count; it++) {
                if (kind == kElastic)
                    elastic4(mod, src, wav, bnd, it, 0, 0, nullptr, vx, vz, tzz, txx, txz, bx, bz, mp, ml, mu, 0);
                else
                    viscoelastic4(mod, src, wav, bnd, it, 0, 0, nullptr, vx, vz, tzz, txx, txz, bx, bz, mp, ml,
                                  mu, rs, rp, rss, mxz, mxx, mzz, 0);
            }
        }
    }
};

void kernelStep(benchmark::State &state, Kind kind, double bytesPerPoint)
{
    const int n = (int)state.range(0), threads = (int)state.range(1);
    omp_set_dynamic(0);
    const double bw = bench::triadBandwidth(threads, 8);
    Grid g(n, threads, kind);
    const int per = n >= 4000 ? 2 : 10;
    g.steps(kind, 0, 1, threads);  // step 0 does the once-per-shot work; keep it out of the timing
    int it = 1;
    bench::ChunkTimer timer;
    for (auto _ : state) {
        timer.run([&] { g.steps(kind, it, per, threads); });
        it += per;
    }
    const double points = (double)n * n * per;
    const double rate = points / timer.best;
    state.counters["point_steps_per_s_mean"] = points / timer.mean();
    state.counters["point_steps_per_s"] = rate;
    state.counters["triad_GBps"] = bw / 1e9;
    state.counters["roofline_ratio"] = rate / (bw / bytesPerPoint);
}

void elastic4Step(benchmark::State &state) { kernelStep(state, kElastic, 92.0); }
void viscoelastic4Step(benchmark::State &state) { kernelStep(state, kVisco, 116.0); }

}  // namespace

BENCHMARK(elastic4Step)->Args({1000, 8})->Args({4000, 1})->Args({4000, 8})->Args({1000, omp_get_num_procs()})->Args({4000, omp_get_num_procs()})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(viscoelastic4Step)->Args({1000, 8})->Args({4000, 1})->Args({4000, 8})->Args({1000, omp_get_num_procs()})->Args({4000, omp_get_num_procs()})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
