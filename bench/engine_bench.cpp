// Speed of the acoustic4 step against the machine's memory bandwidth.
//
// Roofline: an unfused order-4 acoustic step streams 52 bytes per grid point
// (vx: p, vx, buoyVx in, vx out = 16; vz likewise 16; p: p, vx, vz, modP in,
// p out = 20). The triad a = b + s*c is counted the STREAM way, 12 bytes per
// element, without the write-allocate of a; the ratio printed is
// point-steps/s divided by (triad bytes/s / 52). A fused sweep moves fewer
// bytes than 52, so a good kernel exceeds 1.
//
// The steps run in tremora's step loop inside one parallel region, as tremora
// runs a shot, with free top and tapered sides as in a default run, and are timed
// in chunks of ten (two at 4000^2). A barrier per stage
// waits for the slowest thread, so a chunk that loses a core to another tenant
// is slow as a whole: the figures come from the best chunk (the mean is printed
// beside it), as the triad's from its best pass.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <vector>

#include "common.h"
#include "engine.h"
#include "step_barrier.h"

#include "bench_support.h"

namespace {

enum { DEFAULT_EDGES = -1, NO_EDGES = 0, ALL_TAPER = 1, ALL_PML = 2 };

struct Grid {
    ModelGrid mod{};
    SourceArray src{};
    WaveletSpec wav{};
    BoundaryConditions bnd{};
    float *vx, *vz, *p, *bx, *bz, *mp;
    std::vector<float> tap, tapHalf, corner;
    std::vector<int> surface;
    std::vector<int> sx{0}, sz{0};
    std::vector<float> tbeg{0.0f}, tend{1.0f}, sig;
    std::vector<float *> rows;

    // edges: DEFAULT_EDGES (free top, tapered sides and bottom, as a default run),
    // or all four edges of one kind on a grid padded by ntaper on every side:
    // NO_EDGES (no edge work at all: the bare kernel over the same padded grid),
    // ALL_TAPER or ALL_PML.
    Grid(int n, int threads, int edges = DEFAULT_EDGES)
    {
        const int ntaper = 20, h = 2;
        mod.iorder = 4; mod.ischeme = 1; mod.nz = mod.nx = n;
        mod.dx = mod.dz = 5.0f; mod.dt = 0.0005f; mod.nt = 1 << 30;
        mod.cp_min = 2000.0f;
        bnd.top = EDGE_FREE; bnd.left = bnd.right = bnd.bottom = EDGE_TAPER;
        if (edges != DEFAULT_EDGES) {
            const int kind = edges == ALL_TAPER ? EDGE_TAPER : edges == ALL_PML ? EDGE_PML : 0;
            bnd.top = bnd.left = bnd.right = bnd.bottom = kind;
        }
        bnd.ntaper = bnd.npml = ntaper;
        bnd.R = 1e-5f; bnd.m = 2.0f;
        const int L = ntaper, R = ntaper, T = edges == DEFAULT_EDGES ? 0 : ntaper, B = ntaper;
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
        for (float **f : {&vx, &vz, &p, &bx, &bz, &mp}) *f = bench::alignedFloats(cells);
        const float s = mod.dt / mod.dx;
        // first touch in the kernels' column blocks
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int ix = 0; ix < mod.paddedNx; ix++)
            for (int iz = 0; iz < mod.paddedNz; iz++) {
                const size_t k = (size_t)ix * mod.paddedNz + iz;
                vx[k] = vz[k] = p[k] = 0.0f;
                bx[k] = bz[k] = s / 2000.0f;
                mp[k] = s * 2000.0f * 2500.0f * 2500.0f;
            }
        sig.assign(2000, 0.0f);
        for (int i = 0; i < 2000; i++) sig[i] = std::sin(0.05f * i) * std::exp(-0.002f * i);
        rows.push_back(sig.data());
        src.sourceCount = 1; src.type = 1; src.src_orient = 1;
        sx[0] = n / 2; sz[0] = n / 2;
        src.gridX = sx.data(); src.gridZ = sz.data(); src.src_random = 1;
        tend[0] = 2000 * mod.dt;
        src.src_tbeg = tbeg.data(); src.src_tend = tend.data();
        wav.nt = 2000; wav.nx = 1; wav.dt = mod.dt;
        // one save store per process: a later grid takes it over from an earlier one
        freeStoreSourceOnSurface();
        allocStoreSourceOnSurface(src);
    }
    ~Grid()
    {
        for (float *f : {vx, vz, p, bx, bz, mp}) std::free(f);
        freeStoreSourceOnSurface();
    }
    // Steps from `first` on in one parallel region, as tremora steps a shot. As the
    // last step of each chunk of `per` steps begins, the master thread asks
    // chunkDone(steps so far), so it may time the chunks and drive the benchmark
    // loop; false makes that step the last.
    template <class F> void stepsInOneRegion(int first, int per, int threads, F &&chunkDone)
    {
        int stopAfter = -1;  // the step after which every lane stops, set by the master
#pragma omp parallel num_threads(threads)
        {
            setFlushToZero();
            crewSteps(first, 1 << 30, 1, [&](int it) {
                // The master decides at the start of a step; every lane reads the
                // answer after the step's barriers. It is written once per step and
                // only for the step being done, so every lane reads the same.
                if (omp_get_thread_num() == 0 && (it - first + 1) % per == 0 && !chunkDone(it - first + 1)) {
#pragma omp atomic write
                    stopAfter = it;
                }
                acoustic4(mod, src, wav, bnd, it, 0, 0, rows.data(), vx, vz, p, bx, bz, mp, 0);
                int stop;
#pragma omp atomic read
                stop = stopAfter;
                return stop != it;
            });
        }
    }
    // `count` steps from `first` on, in a parallel region of their own.
    void steps(int first, int count, int threads)
    {
        stepsInOneRegion(first, count, threads, [](int) { return false; });
    }
};

void acousticStep(benchmark::State &state)
{
    const int n = (int)state.range(0), threads = (int)state.range(1);
    omp_set_dynamic(0);
    const double bw = bench::triadBandwidth(threads, 6);
    Grid g(n, threads);
    const int per = n >= 4000 ? 2 : 10;
    g.steps(0, 1, threads);  // step 0 creates edge work arrays; keep it out of the timing
    // Every chunk of steps inside one parallel region, as tremora runs a shot: the
    // team is started once, and a crew that the machine's load has made smaller stays
    // so from one chunk to the next.
    bench::ChunkTimer timer;
    auto mark = std::chrono::steady_clock::now();
    auto loop = state.begin();
    const auto end = state.end();
    if (loop != end)
        g.stepsInOneRegion(1, per, threads, [&](int) {
            const auto now = std::chrono::steady_clock::now();
            timer.add(std::chrono::duration<double>(now - mark).count());
            mark = now;
            ++loop;
            return loop != end;
        });
    const double points = (double)n * n * per;
    const double rate = points / timer.best;
    state.counters["point_steps_per_s_mean"] = points / timer.mean();
    state.counters["point_steps_per_s"] = rate;
    state.counters["triad_GBps"] = bw / 1e9;
    state.counters["roofline_ratio"] = rate / (bw / 52.0);
}

// Cost of the edge work: the same padded 1000^2 grid stepped with all four edges
// absorbing (tapered or PML) and with no edge work at all; the table divides the
// times. The three grids take turns chunk by chunk in one process, so a drift of
// the machine's speed or a slow stretch of a few seconds meets all three alike.
void edgeCost(benchmark::State &state)
{
    const int n = (int)state.range(0), threads = (int)state.range(1);
    omp_set_dynamic(0);
    const int kinds[3] = {NO_EDGES, ALL_TAPER, ALL_PML};
    const char *names[3] = {"none", "taper", "pml"};
    std::vector<std::unique_ptr<Grid>> grids;
    for (int e : kinds) grids.push_back(std::make_unique<Grid>(n, threads, e));
    const int per = 10;
    int it = 1;
    for (auto &g : grids) g->steps(0, 1, threads);
    bench::ChunkTimer timer[3];
    for (auto _ : state) {
        // each grid's first step after the others have run refills the caches:
        // left untimed, so that the figures are those of a grid stepped alone
        for (int k = 0; k < 3; k++) {
            grids[k]->steps(it, 1, threads);
            timer[k].run([&] { grids[k]->steps(it + 1, per, threads); });
        }
        it += per + 1;
    }
    for (int k = 0; k < 3; k++) {
        state.counters[std::string("ms_per_step_") + names[k]] = 1e3 * timer[k].best / per;
        state.counters[std::string("ms_per_step_mean_") + names[k]] = 1e3 * timer[k].mean() / per;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // Threads that migrate between cores lose their columns' cache lines; the
    // figures are taken with one thread per core unless the caller chose a
    // binding. The OpenMP runtime reads these at start-up, hence the re-exec.
    if (!std::getenv("OMP_PROC_BIND") && !std::getenv("OMP_PLACES")) {
        setenv("OMP_PROC_BIND", "close", 1);
        setenv("OMP_PLACES", "cores", 1);
        execv("/proc/self/exe", argv);
    }
    const int all = omp_get_max_threads();
    const std::vector<int> counts = bench::threadCounts(all);
    for (int n : {1000, 4000})
        for (int t : counts)
            benchmark::RegisterBenchmark("acoustic4_step", acousticStep)
                ->Args({n, t})
                ->ArgNames({"n", "threads"})
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
    for (int t : counts)
        benchmark::RegisterBenchmark("acoustic4_edges", edgeCost)
            ->Args({1000, t})
            ->ArgNames({"n", "threads"})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
