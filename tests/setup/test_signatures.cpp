// Source signatures: file signatures against the analytic integral of a Ricker wavelet
// (with and without the half-step delay, after resampling), reversal, the repeated last
// trace, random signatures (reproducible, tapered to zero, band-limited, consuming the
// 48-bit stream exactly) and the amplitude factors and diagnostic file.
#include "test_sources_support.h"

#include <cmath>
#include <complex>
#include <fstream>

using namespace src_test;

namespace {

// Ricker wavelet with its peak value 1 at t = 0. It is the exact time derivative of rickerIntegral
// below, which lets the tests compare rows with a closed formula.
double ricker(double t, double f) { double a = M_PI * f * t; a *= a; return (1.0 - 2.0 * a) * std::exp(-a); }
// Its time integral, vanishing far from the peak.
double rickerIntegral(double t, double f) { double a = M_PI * f * t; return t * std::exp(-a * a); }

// A rig together with the storage for its signatures. The entries of rows point into block, so a
// copy of this struct would still refer to the original's samples; returning it by value is fine
// because moving a vector keeps its buffer.
struct Signatures {
    Rig s;
    std::vector<float> block;
    std::vector<float *> rows;
};

// Writes a Ricker file (peak frequency f, peak time t0) with numpy, runs the layout
// step with the given parameters and builds the rows.
Signatures fileSignatures(const std::string &dir, int ns, float fileDt, float dt, int type,
                          const std::vector<std::string> &args, int reverse = 0, int ntraces = 1,
                          double f = 20.0, double t0 = 0.15, bool noFileDt = false)
{
    // Sample count and interval are part of the name, so files of different sampling can share a
    // directory. A repeated call with the same pair writes the same path again.
    std::string path = dir + "/ricker_" + std::to_string(ns) + "_" + std::to_string(fileDt) + ".su";
    std::string tr = "{\"kind\": \"ricker\", \"f\": " + std::to_string(f) + ", \"t0\": " + std::to_string(t0) + "}";
    std::string traces = tr;
    for (int i = 1; i < ntraces; i++) traces += "," + tr;
    fixture("{\"path\": \"" + path + "\", \"ns\": " + std::to_string(ns) + ", \"dt\": " + std::to_string(fileDt) +
            ", \"traces\": [" + traces + "]}");
    Signatures g;
    g.s = makeRig(101, 51, 10.0f, dt, 1.0f);
    g.s.src.type = type;
    // The path has to outlive this call, because the returned rig still refers to it through
    // file_src. The string is shared by successive calls, so file_src of an earlier result must
    // not be read after a later call.
    static std::string keep;
    keep = path;
    g.s.wav.file_src = keep.c_str();
    g.s.wav.ns = ns;
    g.s.wav.nx = ntraces;
    g.s.wav.nt = ns;
    // Zero stands for a file that carries no sample interval; the layout step has to fill one in.
    g.s.wav.fileDt = noFileDt ? 0.0f : fileDt;
    g.s.wav.dt = g.s.wav.fileDt;
    params(args);
    runSources(g.s);
    // Allocated after runSources, which settles the final nt and nx: resampling changes the row
    // length, and three sources with src_multiwav turn one trace into three rows.
    g.block.assign((size_t)g.s.wav.nt * g.s.wav.nx, 0.0f);
    for (int i = 0; i < g.s.wav.nx; i++) g.rows.push_back(g.block.data() + (size_t)i * g.s.wav.nt);
    defineSource(g.s.wav, g.s.src, g.s.mod, g.rows.data(), reverse, 0);
    return g;
}

// Peak magnitude of a row, used to make tolerances relative to the signal.
double maxAbs(const float *r, int n)
{
    double m = 0;
    for (int i = 0; i < n; i++) m = std::fmax(m, std::fabs(r[i]));
    return m;
}

} // namespace

TEST(FileSignatures, RowsAreTheIntegralOfTheFileWaveletAtTheModellingStep)
{
    const std::string dir = scratch("sig");
    // Each case covers the same 0.4 of file time, for example 400 x 0.001 or 160 x 0.0025, so the
    // wavelet around 0.15 has died out before the end.
    struct Case {
        const char *what;
        int ns;
        float fileDt, dt;
        int type;
        // Half a step for the pressure and shear stress sources, types 1 and 2, and none for the
        // force sources, types 6 and 7.
        double delay;  // in units of dt
    } cases[] = {
        {"pressure, same interval", 400, 0.001f, 0.001f, 1, 0.5},
        {"force, same interval", 400, 0.001f, 0.001f, 7, 0.0},
        {"shear stress, resampled by 4", 100, 0.004f, 0.001f, 2, 0.5},
        {"horizontal force, resampled by 2.5", 160, 0.0025f, 0.001f, 6, 0.0},
        {"pressure, resampled by 2.5", 160, 0.0025f, 0.001f, 1, 0.5},
        {"pressure, file finer than the grid", 800, 0.0005f, 0.001f, 1, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Signatures g = fileSignatures(dir, c.ns, c.fileDt, c.dt, c.type, {});
        const int nt = g.s.wav.nt;
        // the row spans the file's transform length, played at the modelling step
        EXPECT_EQ(nt, c.fileDt == c.dt ? c.ns : NINT(optncr(c.ns) * (double)c.fileDt / c.dt));
        double peak = 0, err = 0;
        for (int j = 0; j < nt; j++) {
            // Time relative to the delayed peak. For pressure at dt = 0.001, sample 150 gives
            // 0.150 - 0.15 - 0.0005 = -0.0005, so the integral crosses zero between samples 150
            // and 151.
            double t = j * (double)c.dt - 0.15 - c.delay * c.dt;
            double want = rickerIntegral(t, 20.0);
            peak = std::fmax(peak, std::fabs(want));
            err = std::fmax(err, std::fabs(g.rows[0][j] - want));
        }
        // The integral's size depends on the frequency, so the error is measured against its
        // largest value, with 0.2 percent allowed.
        EXPECT_LT(err, 2e-3 * peak) << "max error " << err << " of " << peak;
        // Exact on purpose: the row has to end at zero and not merely near it.
        EXPECT_EQ(g.rows[0][nt - 1], 0.0f);
    }
}

TEST(FileSignatures, AFileWithoutIntervalUsesTheModellingStep)
{
    const std::string dir = scratch("signodt");
    // The same wavelet with its interval stated serves as reference; the second run must match it
    // bit for bit.
    Signatures ref = fileSignatures(dir, 400, 0.001f, 0.001f, 1, {});
    Signatures g = fileSignatures(dir, 400, 0.001f, 0.001f, 1, {}, 0, 1, 20.0, 0.15, true);
    ASSERT_EQ(g.s.wav.nt, 400);
    // The interval was handed over as 0 and must have been replaced by the modelling step.
    EXPECT_EQ(g.s.wav.fileDt, 0.001f);
    for (int j = 0; j < 400; j++) {
        ASSERT_TRUE(std::isfinite(g.rows[0][j])) << j;
        ASSERT_EQ(g.rows[0][j], ref.rows[0][j]) << j;
    }
}

TEST(FileSignatures, InjectionRateKeepsTheWaveletAndReversalMirrorsTheRow)
{
    const std::string dir = scratch("sigrate");
    // With this switch the row is the wavelet itself and not its integral. Type 7 has no half-step
    // delay, so the comparison needs no shift.
    Signatures g = fileSignatures(dir, 400, 0.001f, 0.001f, 7, {"src_injectionrate=1"});
    double err = 0;
    for (int j = 0; j < g.s.wav.nt; j++) err = std::fmax(err, std::fabs(g.rows[0][j] - ricker(j * 0.001 - 0.15, 20.0)));
    // The wavelet peaks at 1, so this absolute limit is also a relative one.
    EXPECT_LT(err, 2e-3);

    // reversed in time: the forward row read backwards, moved to end at zero as well
    for (float fileDt : {0.001f, 0.0025f}) {
        SCOPED_TRACE(fileDt);
        // Keeps the file 0.4 long at both intervals.
        int ns = fileDt == 0.001f ? 400 : 160;
        Signatures fwd = fileSignatures(dir, ns, fileDt, 0.001f, 1, {});
        Signatures rev = fileSignatures(dir, ns, fileDt, 0.001f, 1, {}, 1);
        const int nt = fwd.s.wav.nt;
        ASSERT_EQ(rev.s.wav.nt, nt);
        const double m = maxAbs(fwd.rows[0], nt);
        // Subtracting the first forward sample moves the mirrored row to end at zero: at j = nt -
        // 1 the expression becomes fwd[0] - fwd[0].
        for (int j = 0; j < nt; j++)
            EXPECT_NEAR(rev.rows[0][j], fwd.rows[0][nt - 1 - j] - fwd.rows[0][0], 1e-5 * m) << j;
        EXPECT_EQ(rev.rows[0][nt - 1], 0.0f);
    }
}

TEST(FileSignatures, SmallSamplesAreZeroedAndMissingRowsRepeatTheLastTrace)
{
    const std::string dir = scratch("sigrows");
    // three sources, one signature trace, each source its own row
    Signatures g = fileSignatures(dir, 400, 0.001f, 0.001f, 1,
                                  {"xsrca=100,200,300", "zsrca=50,50,50", "src_multiwav=1"});
    ASSERT_EQ(g.s.src.sourceCount, 3);
    // The file has one trace, so nx must have grown to the number of sources.
    ASSERT_EQ(g.s.wav.nx, 3);
    const int nt = g.s.wav.nt;
    const double m = maxAbs(g.rows[0], nt);
    for (int i = 1; i < 3; i++)
        for (int j = 0; j < nt; j++) ASSERT_EQ(g.rows[i][j], g.rows[0][j]) << i << " " << j;
    // A sample is either exactly zero or at least 1e-5 of the peak; nothing smaller may remain.
    for (int j = 0; j < nt; j++)
        EXPECT_TRUE(g.rows[0][j] == 0.0f || std::fabs(g.rows[0][j]) >= 1e-5 * m) << j;
}

namespace {

// The same pairing of storage and pointers as in Signatures, but with rows of unequal length.
struct RandomRows {
    Rig s;
    std::vector<float> block;
    std::vector<float *> rows;
};

// Rows are packed back to back: row i starts where the nsamp[i-1] samples of the previous one end,
// and totalSamples is the size of the whole block. A fixed stride of nt would not match this
// layout.
RandomRows randomRows(const std::vector<std::string> &args, int verbose = 0)
{
    RandomRows g;
    g.s = makeRig(101, 51, 10.0f, 0.001f, 1.0f);
    // Set before the layout step runs; the stream and bandwidth checks below rely on this 30.
    g.s.wav.fmax = 30.0f;
    params(args);
    runSources(g.s);
    g.block.assign((size_t)g.s.wav.totalSamples, 0.0f);
    size_t off = 0;
    for (int i = 0; i < g.s.wav.nx; i++) {
        g.rows.push_back(g.block.data() + off);
        off += g.s.wav.nsamp[i];
    }
    defineSource(g.s.wav, g.s.src, g.s.mod, g.rows.data(), 0, verbose);
    return g;
}

// Spectral energy of a row above a frequency, relative to its total (direct DFT).
double energyAbove(const float *r, int n, double dt, double fcut)
{
    // Transforming as if the row were padded with zeros to four times its length gives a finer
    // frequency grid. The padding adds nothing to the sum, so the inner loop stops at n.
    const int N = 4 * n;
    double above = 0, total = 0;
    for (int k = 0; k <= N / 2; k++) {
        std::complex<double> c = 0;
        for (int j = 0; j < n; j++) c += (double)r[j] * std::polar(1.0, -2 * M_PI * k * j / N);
        double e = std::norm(c);
        total += e;
        // Bin k lies at frequency k/(N*dt); k runs up to half the sampling rate, since a real row
        // mirrors its spectrum beyond that.
        if (k / (N * dt) > fcut) above += e;
    }
    // Needs a row that is not entirely zero. The caller ensures this by first finding a nonzero
    // sample beyond index 40.
    return above / total;
}

} // namespace

TEST(RandomSignatures, ReproducibleTaperedBandLimitedAndDrawnExactlyFromTheStream)
{
    const std::vector<std::string> args = {"src_random=1", "nsrc=3", "tsrc1=0", "tsrc2=0.5", "tlength=0.3",
                                           "length_random=2", "seed=21"};
    RandomRows g = randomRows(args);
    ASSERT_EQ(g.s.wav.nx, 3);
    const int nt = g.s.wav.nt;
    // the signature builder reseeds with seed+1, spends 4096 draws on the carry table,
    // then two draws per spectral bin below fmax for every row
    const int nlen = optncr(2 * nt);
    const float df = 1.0f / (nlen * 0.001f);
    // Number of the first bin at the upper frequency limit, capped at the end of the half
    // spectrum. Bins 1 to iwmax - 1 are filled, hence the factor in the skip.
    int iwmax = std::min(NINT(30.0f / df), nlen / 2 + 1);
    // The parameter seed is 21, and the builder uses the next number.
    Lcg48 ref(22);
    ref.skip(4096 + 3 * 2 * (iwmax - 1));
    // Compares the next value of the global generator with the reference, so one draw too many or
    // too few is noticed. It has to come before the later randomRows calls, which reseed and
    // advance that generator.
    EXPECT_EQ(drand48(), ref.next());

    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const float *r = g.rows[i];
        const int n = (int)g.s.wav.nsamp[i];
        // The row's storage may be longer than its signal, so the end of the taper is sought
        // backwards from the last sample.
        int last = n - 1;
        while (last > 0 && r[last] == 0.0f) last--;
        ASSERT_GT(last, 40);
        const double m = maxAbs(r, n);
        EXPECT_EQ(r[0], 0.0f);
        EXPECT_LT(std::fabs(r[1]), 0.05 * m);
        EXPECT_LT(std::fabs(r[last]), 0.05 * m);
        EXPECT_LE(last + 1, n);
        // The limit is twice fmax, because the cut and taper spread some energy past 30; less than
        // one percent may lie above 60.
        EXPECT_LT(energyAbove(r, last + 1, 0.001, 2 * 30.0), 0.01);
    }

    RandomRows again = randomRows(args);
    EXPECT_EQ(again.block, g.block);
    std::vector<std::string> other = args;
    // Relies on the seed being the last entry of args.
    other.back() = "seed=22";
    RandomRows b = randomRows(other);
    EXPECT_NE(b.block, g.block);
}

TEST(RandomSignatures, AmplitudeFactorsContinueTheStream)
{
    for (int distribution : {0, 1}) {
        SCOPED_TRACE(distribution);
        std::vector<std::string> args = {"src_random=1", "nsrc=4", "tlength=0.2", "seed=3",
                                         "distribution=" + std::to_string(distribution)};
        // Run without amplitude factors to obtain the unscaled rows; the second run uses the same
        // seed and differs only by the factor.
        RandomRows plain = randomRows(args);
        long drawn = 0;
        {
            // the draws before the factors: layout (re-seeded) is not counted here,
            // only the signature builder's own
            const int nt = plain.s.wav.nt;
            const int nlen = optncr(2 * nt);
            const float df = 1.0f / (nlen * 0.001f);
            int iwmax = std::min(NINT(30.0f / df), nlen / 2 + 1);
            // The carry table plus two draws per bin for each of the four rows; the factors start
            // right after these.
            drawn = 4096 + 4L * 2 * (iwmax - 1);
        }
        args.push_back("amplitude=2");
        RandomRows scaled = randomRows(args);
        // Seed 3 plus one, as in the builder.
        Lcg48 ref(4);
        ref.skip(drawn);
        for (int i = 0; i < 4; i++) {
            float f;
            if (distribution == 0) {
                // Uniform case: a draw from 0 to 1 is centred and multiplied by the amplitude 2,
                // so the factor lies between -1 and 1.
                f = (float)(2.0f * (ref.next() - 0.5));
            } else {
                // Polar method for a normal deviate. Pairs outside the unit circle, or exactly at
                // its centre, are rejected, and each attempt consumes two draws, so the loop must
                // reject exactly as the builder does or later factors drift. One deviate of the
                // pair is used, scaled by the amplitude 2.
                double p, q, s;
                do {
                    p = 2 * ref.next() - 1;
                    q = 2 * ref.next() - 1;
                    s = p * p + q * q;
                } while (s >= 1 || s == 0);
                f = 2.0f * (float)(p * std::sqrt(-2 * std::log(s) / s));
            }
            // Compared for exact equality, so the point at which the factor is rounded to float
            // matters.
            for (uint64_t j = 0; j < plain.s.wav.nsamp[i]; j++)
                ASSERT_EQ(scaled.rows[i][j], plain.rows[i][j] * f) << i << " " << j;
        }
    }
}

TEST(RandomSignatures, DiagnosticFileHoldsEachRowCutToItsTrace)
{
    const std::string dir = scratch("sigdiag");
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // The diagnostic files are written under fixed names in the working directory, so the process
    // moves to the scratch directory for the run and back afterwards.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // Gaussian lengths can exceed the nominal signature length: the file keeps nt samples
    RandomRows g = randomRows({"src_random=1", "nsrc=5", "tlength=0.1", "distribution=1", "seed=4",
                               "amplitude=1"}, 4);
    ASSERT_EQ(chdir(cwd), 0);
    const int nt = g.s.wav.nt, nx = g.s.wav.nx;
    bool longer = false;
    for (int i = 0; i < nx; i++) longer |= g.s.wav.nsamp[i] > (uint64_t)nt;
    // Guards the test itself: without a row longer than nt, the cutting would not be exercised.
    EXPECT_TRUE(longer) << "the fixture should contain a row longer than nt";
    // expected traces, written raw by the test
    std::vector<float> want((size_t)nt * nx, 0.0f);
    for (int i = 0; i < nx; i++)
        for (uint64_t j = 0; j < g.s.wav.nsamp[i] && j < (uint64_t)nt; j++) want[(size_t)i * nt + j] = g.rows[i][j];
    {
        // The inner block closes the stream, so the samples are on disk before Python opens the
        // file.
        std::ofstream out(dir + "/want.bin", std::ios::binary);
        out.write(reinterpret_cast<const char *>(want.data()), (std::streamsize)(want.size() * sizeof(float)));
    }
    // A failed assert makes Python exit with a nonzero status, which is what the test checks.
    // Besides the traces, the second file must hold one trace of 10*nx samples with sum nx: 50
    // samples adding up to 5 for the five sources.
    std::string py = "import sys, numpy as np; sys.path.insert(0, '" + std::string(TEST_TOOLS_DIR) +
                     "'); import su_reader as s; h, d = s.read_su('" + dir + "/src_nwav.su'); "
                     "w = np.fromfile('" + dir + "/want.bin', dtype=np.float32).reshape(" + std::to_string(nx) + ", " +
                     std::to_string(nt) + "); "
                     "assert d.shape == w.shape, d.shape; assert (d == w).all(); "
                     "assert abs(h[0]['d1'] - 0.001) < 1e-9; "
                     "a, b = s.read_su('" + dir + "/src_ampl.su'); assert b.shape == (1, " + std::to_string(10 * nx) +
                     "); assert b.sum() == " + std::to_string(nx);
    // The script is passed in double quotes to the shell, which is why its own strings use single
    // quotes.
    std::string cmd = std::string(PYTHON3) + " -c \"" + py + "\"";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}
