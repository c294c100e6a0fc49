// Shots and source layouts: positions, start and end times, signature lengths, the
// random draws against an independent 48-bit generator, and the refusals.
#include "test_sources_support.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>

using namespace src_test;

namespace {

// A 101 x 51 grid at 10 m, dt 1 ms, 1 s, file signatures of 200 samples (the file is
// not read by the layout step unless it holds several traces).
Rig fileRig(int iorder = 4, int top = 1, int side = 4, int ntaper = 10)
{
    Rig s = makeRig(101, 51, 10.0f, 0.001f, 1.0f, iorder, 1, top, side, ntaper);
    s.wav.file_src = "unused.su";
    s.wav.ns = 200;
    s.wav.nx = 1;
    s.wav.nt = 200;
    s.wav.fileDt = 0.001f;
    return s;
}

std::vector<int> ints(const int *p, int n) { return std::vector<int>(p, p + n); }

} // namespace

// Shots keep their grid positions; every one that is not modelled where it was asked
// (moved onto the model, dropped beyond it, or spaced other than asked) is reported
// at verbosity 0, and a run without a shot inside the model is refused.
TEST(SourceShots, ShotTableFollowsPositionsAndReportsEveryShotNotModelledWhereAsked)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<int> gx, gz;
        const char *warning;  // regular expression on standard error, or null: no warning
    } cases[] = {
        {{}, {50}, {0}, nullptr},
        // grid rounding within half a cell is no departure
        {{"xsrc=304", "zsrc=96"}, {30}, {10}, nullptr},
        {{"nshot=3", "zsrc=100", "dzshot=100"}, {50, 51, 52}, {10, 20, 30}, nullptr},
        // the fourth shot would land on column nx: three remain
        {{"nshot=5", "xsrc=710", "dxshot=100"}, {71, 81, 91}, {0, 0, 0},
         "shot 3 would be modelled at x=1010 z=0, beyond the model \\(x up to 1000, z up to 500\\): only 3 "
         "of the nshot=5 shots asked are modelled"},
        {{"nshot=3", "zsrc=350", "dzshot=100", "dxshot=0"}, {50, 50}, {35, 45},
         "shot 2 would be modelled at x=500 z=550, beyond the model .*only 2 of the nshot=3"},
        // a negative step is no step
        {{"nshot=3", "xsrc=300", "dxshot=-50"}, {30, 30, 30}, {0, 0, 0},
         "dxshot=-50 is negative, which counts as no step: all 3 shots are modelled at x=300"},
        {{"nshot=2", "dzshot=-20"}, {50, 51}, {0, 0}, "dzshot=-20 is negative.*all 2 shots are modelled at z=0"},
        {{"nshot=4", "dxshot=4"}, {50, 50, 50, 50}, {0, 0, 0, 0},
         "dxshot=4 is less than half the grid spacing 10 m, so it rounds to no step: all 4 shots"},
        {{"nshot=3", "xsrc=100", "dxshot=15"}, {10, 12, 14}, {0, 0, 0},
         "dxshot=15 is not a whole number of grid spacings of 10 m: the shots are modelled 20 m apart, "
         "shot 2 at x=140 instead of 130"},
        // left of the model and above it: moved onto the first column and row
        {{"xsrc=-100", "zsrc=-30"}, {0}, {0},
         "shot 0 is asked at xsrc=-100, left of the model \\(x 0..1000\\): it is modelled at x=0, the first "
         "model column\n.*shot 0 is asked at zsrc=-30, above the model \\(z 0..500\\): it is modelled at "
         "z=0, the first model row\n"},
        {{"nshot=2", "xsrc=-50"}, {0, 1}, {0, 0}, "modelled at x=0, the first model column, and every later shot"},
    };
    for (const Case &c : cases) {
        params(c.args);
        Rig s = fileRig();
        ::testing::internal::CaptureStderr();
        runSources(s);
        const std::string err = ::testing::internal::GetCapturedStderr();
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ASSERT_EQ(s.shot.nshot, (int)c.gx.size());
        EXPECT_EQ(ints(s.shot.gridX, s.shot.nshot), c.gx);
        EXPECT_EQ(ints(s.shot.gridZ, s.shot.nshot), c.gz);
        EXPECT_EQ(s.src.sourceCount, 1);
        EXPECT_EQ(s.src.gridX[0], 0);
        EXPECT_EQ(s.src.gridZ[0], 0);
        if (c.warning)
            EXPECT_TRUE(std::regex_search(err, std::regex(c.warning))) << err;
        else
            EXPECT_EQ(err, "");
    }
    // nothing inside the model: refused before anything is allocated
    for (auto args : std::vector<std::vector<std::string>>{{"xsrc=2000"}, {"xsrc=1006"}, {"zsrc=505"}})
        EXPECT_EXIT(
            {
                params(args);
                Rig s = fileRig();
                runSources(s);
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), "no shot lies inside the model: the first shot is asked at xsrc=.* "
                                          "beyond the model \\(x 0..1000, z 0..500\\); nothing would be modelled");
    EXPECT_EXIT(
        {
            params({"nshot=0"});
            Rig s = fileRig();
            runSources(s);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "nshot=0: no shot is asked for");
}

TEST(SourceLayouts, PlaneWaveDelaysAreSinThetaOverVTimesDxAndReverseForNegativeAngles)
{
    for (float angle : {30.0f, -30.0f, 12.5f}) {
        SCOPED_TRACE(angle);
        params({"plane_wave=1", "nsrc=5", "src_angle=" + std::to_string(angle), "src_velo=2000"});
        Rig s = fileRig();
        runSources(s);
        ASSERT_EQ(s.src.sourceCount, 5);
        EXPECT_TRUE(s.src.plane_wave);
        EXPECT_FALSE(s.src.src_random);
        const double p = std::sin(angle * M_PI / 180.0) / 2000.0;
        for (int i = 0; i < 5; i++) {
            int k = p >= 0 ? i : 4 - i;  // the first source to fire is where the wave comes from
            EXPECT_NEAR(s.src.src_tbeg[i], std::fabs(p) * 10.0 * k, 1e-7) << i;
            EXPECT_NEAR(s.src.src_tend[i] - s.src.src_tbeg[i], 199 * 0.001, 1e-6);
            EXPECT_EQ(s.src.gridX[i], i - 2);
            EXPECT_EQ(s.src.gridZ[i], 0);
            EXPECT_EQ(s.wav.nsamp[i], 200u);
        }
        EXPECT_EQ(s.wav.nsamp[5], 1000u);
        EXPECT_EQ(s.wav.totalSamples, 1000);
    }
    // 30 degrees at 2000 m/s and 10 m: 2.5 ms per source exactly as stated
    params({"plane_wave=1", "nsrc=5", "src_angle=30", "src_velo=2000"});
    Rig s = fileRig();
    runSources(s);
    EXPECT_NEAR(s.src.src_tbeg[4], 0.01, 1e-7);
}

TEST(SourceLayouts, KeywordsListsAndClippingSelectTheLayout)
{
    // the keyword alone does not switch on the random layout
    params({"src_positions=random"});
    Rig a = fileRig();
    runSources(a);
    EXPECT_FALSE(a.src.src_random);
    EXPECT_EQ(a.src.sourceCount, 1);

    params({"xsrca=100,200,305", "zsrca=50,60,74"});
    Rig b = fileRig();
    runSources(b);
    ASSERT_EQ(b.src.sourceCount, 3);
    EXPECT_TRUE(b.src.src_random);  // absolute positions for the injection
    EXPECT_EQ(ints(b.src.gridX, 3), (std::vector<int>{10, 20, 31}));
    EXPECT_EQ(ints(b.src.gridZ, 3), (std::vector<int>{5, 6, 7}));
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(b.src.src_tbeg[i], 0.0f);
        EXPECT_EQ(b.wav.nsamp[i], 200u);
    }
    EXPECT_EQ(b.wav.nsamp[3], 600u);

    // a plane wave wider than the model is clipped to nx sources
    params({"plane_wave=1", "nsrc=300"});
    Rig c = fileRig();
    runSources(c);
    EXPECT_EQ(c.src.sourceCount, 101);
    EXPECT_EQ(c.src.gridX[0], -50);
}

TEST(SourceRandom, RandomLayoutDrawsMatchAnIndependent48BitGenerator)
{
    const std::vector<std::string> args = {"src_random=1", "nsrc=6", "xsrc1=100", "xsrc2=900",
                                           "zsrc1=50", "zsrc2=400", "tsrc1=0.1", "tsrc2=0.5",
                                           "tactive=0.6", "tlength=0.2"};
    params(args);
    Rig s = fileRig();
    runSources(s);
    ASSERT_EQ(s.src.sourceCount, 6);
    EXPECT_TRUE(s.wav.wav_random);
    EXPECT_EQ(s.wav.nx, 6);  // one random row per source
    EXPECT_EQ(s.wav.nt, 201);
    Lcg48 g(10);
    uint64_t total = 0;
    for (int i = 0; i < 6; i++) {
        float x = (float)(100.0f + g.next() * 800.0f);
        float z = (float)(50.0f + g.next() * 350.0f);
        float tb = (float)(0.1f + g.next() * (0.5f - 0.1f));
        float te = std::fmin((float)(tb + g.next() * 0.2f), 0.6f);
        EXPECT_EQ(s.src.gridX[i], NINT(x / 10.0f)) << i;
        EXPECT_EQ(s.src.gridZ[i], NINT(z / 10.0f)) << i;
        EXPECT_EQ(s.src.src_tbeg[i], tb) << i;
        EXPECT_EQ(s.src.src_tend[i], te) << i;
        EXPECT_EQ(s.wav.nsamp[i], (uint64_t)NINT((te - tb) / 0.001f) + 1) << i;
        total += s.wav.nsamp[i];
    }
    EXPECT_EQ(s.wav.nsamp[6], total);
    // exactly four draws per source were taken
    EXPECT_EQ(drand48(), g.next());

    // the same parameters again give the same layout; another seed another one
    params(args);
    Rig again = fileRig();
    runSources(again);
    EXPECT_EQ(ints(again.src.gridX, 6), ints(s.src.gridX, 6));
    std::vector<std::string> other = args;
    other.push_back("seed=11");
    params(other);
    Rig b = fileRig();
    runSources(b);
    EXPECT_NE(ints(b.src.gridX, 6), ints(s.src.gridX, 6));

    // without random start times every source starts at tsrc1, lasts tlength, and the
    // length draw is still made: three draws per source
    std::vector<std::string> fixed = args;
    fixed.push_back("length_random=0");
    params(fixed);
    Rig c = fileRig();
    runSources(c);
    for (int i = 0; i < 6; i++) {
        EXPECT_FLOAT_EQ(c.src.src_tbeg[i], 0.1f);
        EXPECT_FLOAT_EQ(c.src.src_tend[i], 0.3f);
    }
    Lcg48 h(10);
    h.skip(18);
    EXPECT_EQ(drand48(), h.next());
}

TEST(SourceRandom, ListAndPlaneLayoutsWithRandomSignaturesDrawOneLengthPerSource)
{
    srand48(77);  // whatever drew before, these layouts start from seed
    params({"xsrca=100,200", "zsrca=50,60", "wav_random=1", "tlength=0.3", "seed=5"});
    Rig s = fileRig();
    runSources(s);
    Lcg48 g(5);
    for (int i = 0; i < 2; i++) {
        float te = std::fmin((float)(0.0f + g.next() * 0.3f), 1.0f);
        EXPECT_EQ(s.src.src_tend[i], te);
        EXPECT_EQ(s.wav.nsamp[i], (uint64_t)NINT(te / 0.001f) + 1);
    }
    EXPECT_EQ(s.wav.nx, 2);
    EXPECT_EQ(s.wav.nt, 301);
    EXPECT_EQ(drand48(), g.next());
}

TEST(SourceRandom, EndTimesNeverPrecedeStartTimes)
{
    // tactive just after tsrc1: most sources start after it and get zero length
    params({"src_random=1", "nsrc=40", "tsrc1=0.1", "tsrc2=0.5", "tactive=0.15", "distribution=1"});
    Rig s = fileRig();
    runSources(s);
    uint64_t total = 0;
    int clamped = 0;
    for (int i = 0; i < 40; i++) {
        EXPECT_GE(s.src.src_tend[i], s.src.src_tbeg[i]) << i;
        EXPECT_GE(s.wav.nsamp[i], 1u) << i;
        clamped += s.src.src_tend[i] == s.src.src_tbeg[i];
        total += s.wav.nsamp[i];
    }
    EXPECT_GT(clamped, 10);
    EXPECT_EQ(s.wav.nsamp[40], total);
    EXPECT_EQ((uint64_t)s.wav.totalSamples, total);
}

TEST(SourceErrors, BadLayoutsAreRefusedWithAMessage)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
        int iorder, top, side, ntaper;
    } cases[] = {
        {{"xsrca=100,200", "zsrca=50"}, "Number of sources in array xsrca \\(2\\), zsrca\\(1\\) are not equal", 4, 1, 4, 10},
        {{"xsrca=100,-50", "zsrca=50,50"}, "Source of xsrca/zsrca 1 .*outside the model", 4, 1, 4, 10},
        {{"xsrca=100", "zsrca=600"}, "Source of xsrca/zsrca 0 .*outside the model", 4, 1, 4, 10},
        {{"src_random=1", "xsrc2=2000"}, "random source range xsrc1=0 xsrc2=2000", 4, 1, 4, 10},
        {{"src_random=1", "zsrc1=-40"}, "random source range zsrc1=-40", 4, 1, 4, 10},
        {{"src_random=1", "tsrc1=0.8", "tsrc2=0.5"}, "tsrc1=0.8 lies after tsrc2=0.5", 4, 1, 4, 10},
        {{"src_random=1", "tsrc1=1.5"}, "tsrc1=1.5 lies after tsrc2=1", 4, 1, 4, 10},
        {{"src_random=1", "tsrc1=0.2", "tactive=0.1"}, "tactive=0.1 lies before tsrc1=0.2", 4, 1, 4, 10},
        {{"src_random=1", "nsrc=0"}, "nsrc=0", 4, 1, 4, 10},
        {{"plane_wave=1", "nsrc=-2"}, "nsrc=-2", 4, 1, 4, 10},
        {{"src_velo=0"}, "src_velo=0", 4, 1, 4, 10},
        {{"nshot=-1"}, "nshot=-1", 4, 1, 4, 10},
        {{"src_random=1", "tlength=-1"}, "tlength=-1", 4, 1, 4, 10},
        // a horizontal dipole in the first column of a second-order grid without
        // absorbing edges would write one column left of the padded grid
        {{"src_orient=3", "xsrca=0", "zsrca=100"}, "Source of xsrca/zsrca 0 at grid ix=0 .*padded grid", 2, 1, 1, 0},
        {{"src_orient=3", "xsrc=0"}, "Source 0 at grid ix=0 .*padded grid", 2, 1, 1, 0},
        // a plane wave with random signatures is a line around the shot (column 2): its
        // first source, not the one at offset 0, is the one in column 0
        {{"src_orient=3", "wav_random=1", "plane_wave=1", "nsrc=5", "xsrc=20"},
         "Plane-wave source 0 at grid ix=0 .*padded grid", 2, 1, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EXIT(
            {
                params(c.args);
                Rig s = fileRig(c.iorder, c.top, c.side, c.ntaper);
                for (const std::string &a : c.args)
                    if (a == "src_orient=3") s.src.src_orient = 3;
                runSources(s);
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), c.message);
    }
    // without a file and with file signatures switched off there is no signature at all
    EXPECT_EXIT(
        {
            params({"wav_random=0"});
            Rig s = fileRig();
            s.wav.file_src = nullptr;
            runSources(s);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "no source signature");
    // the same dipole is fine once an absorbing edge pads the left side
    params({"xsrca=0", "zsrca=100"});
    Rig ok = fileRig(2, 1, 4, 10);
    ok.src.src_orient = 3;
    runSources(ok);
    EXPECT_EQ(ok.src.gridX[0], 0);
    // and so is that plane wave around a shot in column 30, although its offsets
    // -2 ... 2 taken as columns would put a dipole in column 0
    params({"wav_random=1", "plane_wave=1", "nsrc=5", "xsrc=300"});
    Rig line = fileRig(2, 1, 1, 0);
    line.src.src_orient = 3;
    runSources(line);
    EXPECT_TRUE(line.src.src_multiwav);
    EXPECT_EQ(line.shot.gridX[0], 30);
    EXPECT_EQ(ints(line.src.gridX, 5), (std::vector<int>{-2, -1, 0, 1, 2}));
}

TEST(SourceFiles, MultiTraceFilePositionsComeFromTheTraceHeaders)
{
    const std::string dir = scratch("srcfile");
    const std::string path = dir + "/multi.su";
    // receivers at 200, 300, 450 m (depths 20, 40, 60 m); sources at 100 m, depth 10 m
    fixture("{\"path\": \"" + path + "\", \"ns\": 64, \"dt\": 0.001, \"traces\": ["
            "{\"kind\": \"ricker\", \"f\": 20, \"t0\": 0.02, \"gx\": 200000, \"sx\": 100000, \"gelev\": -20000, \"selev\": -10000, \"scalco\": -1000, \"scalel\": -1000},"
            "{\"kind\": \"ricker\", \"f\": 20, \"t0\": 0.02, \"gx\": 300000, \"sx\": 100000, \"gelev\": -40000, \"selev\": -10000, \"scalco\": -1000, \"scalel\": -1000},"
            "{\"kind\": \"ricker\", \"f\": 20, \"t0\": 0.02, \"gx\": 450000, \"sx\": 100000, \"gelev\": -60000, \"selev\": -10000, \"scalco\": -1000, \"scalel\": -1000}]}");
    for (int atRcv : {1, 0}) {
        params({"src_at_rcv=" + std::to_string(atRcv), "plane_wave=1", "nsrc=9"});
        Rig s = fileRig();
        s.wav.file_src = path.c_str();
        s.wav.ns = 64;
        s.wav.nx = 3;
        s.wav.nt = 64;
        runSources(s);
        ASSERT_EQ(s.src.sourceCount, 3);  // plane_wave has no effect here
        EXPECT_TRUE(s.src.src_multiwav);
        if (atRcv) {
            EXPECT_EQ(ints(s.src.gridX, 3), (std::vector<int>{20, 30, 45}));
            EXPECT_EQ(ints(s.src.gridZ, 3), (std::vector<int>{2, 4, 6}));
        } else {
            EXPECT_EQ(ints(s.src.gridX, 3), (std::vector<int>{10, 10, 10}));
            EXPECT_EQ(ints(s.src.gridZ, 3), (std::vector<int>{1, 1, 1}));
        }
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(s.src.src_tend[i], 0.063, 1e-6);
            EXPECT_EQ(s.wav.nsamp[i], 64u);
        }
    }
    // a header position outside the model is refused, naming the trace
    const std::string far = dir + "/far.su";
    fixture("{\"path\": \"" + far + "\", \"ns\": 32, \"dt\": 0.001, \"traces\": ["
            "{\"kind\": \"ricker\", \"f\": 20, \"t0\": 0.02, \"gx\": 200000, \"scalco\": -1000},"
            "{\"kind\": \"ricker\", \"f\": 20, \"t0\": 0.02, \"gx\": 5000000, \"scalco\": -1000}]}");
    EXPECT_EXIT(
        {
            params({});
            Rig s = fileRig();
            s.wav.file_src = far.c_str();
            s.wav.ns = 32;
            s.wav.nx = 2;
            s.wav.nt = 32;
            runSources(s);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "receiver coordinates of file_src trace 1 at x=5000");
}

TEST(SourceFiles, SignatureLengthFollowsTheModellingStep)
{
    // file interval against the modelling dt: the resampled length is the transform
    // length stretched by the ratio, so the signature plays at its own speed
    struct Case {
        float fileDt, dt;
        int ns;
        int nt;       // expected signature length
        float wavDt;  // expected signature interval
    } cases[] = {
        {0.004f, 0.001f, 500, 4 * optncr(500), 0.001f},
        {0.0025f, 0.001f, 200, NINT(optncr(200) * 2.5), 0.001f},
        {0.001f, 0.002f, 200, NINT(optncr(200) * 0.5), 0.002f},
        {0.0010000004f, 0.001f, 200, 200, 0.0010000004f},  // equal to the microsecond
        {0.0f, 0.001f, 200, 200, 0.001f},                   // no interval in the file: dt
        {-0.002f, 0.001f, 200, 200, 0.001f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fileDt);
        params({});
        Rig s = fileRig();
        s.mod.dt = c.dt;
        s.wav.fileDt = c.fileDt;
        s.wav.dt = c.fileDt;
        s.wav.ns = c.ns;
        s.wav.nt = c.ns;
        runSources(s);
        EXPECT_EQ(s.wav.nt, c.nt);
        EXPECT_FLOAT_EQ(s.wav.dt, c.wavDt);
        EXPECT_GT(s.wav.fileDt, 0.0f);
        EXPECT_EQ(s.wav.nsamp[0], (uint64_t)c.nt);
    }
}

TEST(SourceReport, ReportsNameTheLayoutAndTheWholeSetUpFillsTheRecords)
{
    // an explicit list sets src_random but is not the random layout: no random lines
    params({"xsrca=100,200", "zsrca=50,60"});
    Rig a = fileRig();
    a.ctx.verbose = 1;
    ::testing::internal::CaptureStderr();
    runSources(a);
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Areal source array is defined with 2 sources."), std::string::npos) << out;
    EXPECT_NE(out.find("Source type         : P \n"), std::string::npos) << out;
    EXPECT_EQ(out.find("random locations"), std::string::npos) << out;

    params({"plane_wave=1", "nsrc=3", "src_angle=30", "src_velo=2000"});
    Rig b = fileRig();
    b.ctx.verbose = 1;
    ::testing::internal::CaptureStderr();
    runSources(b);
    out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Computed p-value = 0.000250."), std::string::npos) << out;

    // through getParameters: model and signature files written by numpy
    const std::string dir = scratch("srcall");
    fixture("{\"model\": \"" + dir + "/cp.su\", \"nz\": 51, \"nx\": 101, \"d\": 10, \"value\": 2000}");
    fixture("{\"model\": \"" + dir + "/ro.su\", \"nz\": 51, \"nx\": 101, \"d\": 10, \"value\": 1000}");
    fixture("{\"path\": \"" + dir + "/w.su\", \"ns\": 100, \"dt\": 0.004, \"traces\": [{\"kind\": \"ricker\", \"f\": 10, \"t0\": 0.1}]}");
    params({"file_cp=" + dir + "/cp.su", "file_den=" + dir + "/ro.su", "file_src=" + dir + "/w.su", "ischeme=1",
            "dt=0.001", "tmod=0.3", "fmax=25", "nshot=3", "xsrc=300", "dxshot=100", "rrcv=100", "dphi=45",
            "oxrcv=500", "ozrcv=250", "tsnap1=0", "tsnap2=0.3", "dtsnap=0.1"});
    ModelGrid mod;
    ReceiverArray rec;
    SnapshotPlan sna;
    WaveletSpec wav;
    SourceArray src;
    ShotTable shot;
    BoundaryConditions bnd;
    getParameters(&mod, &rec, &sna, &wav, &src, &shot, &bnd, 0);
    EXPECT_EQ(wav.nt, 4 * optncr(100));
    EXPECT_FLOAT_EQ(wav.dt, 0.001f);
    ASSERT_EQ(shot.nshot, 3);
    EXPECT_EQ(ints(shot.gridX, 3), (std::vector<int>{30, 40, 50}));
    EXPECT_EQ(src.sourceCount, 1);
    EXPECT_EQ(wav.nsamp[1], (uint64_t)wav.nt);
    EXPECT_EQ(rec.receiverCount, 8);
    EXPECT_EQ(rec.rec_int_p, 3);
    EXPECT_EQ(sna.snapCount, 4);
}

TEST(SourceRandom, StartTimeDiagnosticHoldsEachDurationAtItsStartStep)
{
    const std::string dir = scratch("srctl");
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    params({"src_random=1", "nsrc=8", "tsrc1=0.1", "tsrc2=0.9", "tlength=0.05"});
    Rig s = fileRig();
    s.ctx.verbose = 4;
    ::testing::internal::CaptureStderr();
    runSources(s);
    std::string out = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_NE(out.find("Random xsrc="), std::string::npos);
    std::ifstream in(dir + "/srcTimeLengthN=1001.bin", std::ios::binary);
    std::vector<float> tl(1001);
    in.read(reinterpret_cast<char *>(tl.data()), 1001 * sizeof(float));
    EXPECT_EQ(in.gcount(), (std::streamsize)(1001 * sizeof(float)));
    EXPECT_EQ(in.peek(), EOF);
    for (int i = 0; i < 8; i++) {
        int k = (int)std::floor(1000.0f * s.src.src_tbeg[i]);
        EXPECT_EQ(tl[k], s.src.src_tend[i] - s.src.src_tbeg[i]) << i;
    }
}

TEST(SourceRandom, ALoneShotSourceWithARandomSignatureStaysRelativeToTheShot)
{
    params({"wav_random=1", "xsrc=300", "zsrc=100"});
    Rig s = fileRig();
    runSources(s);
    EXPECT_EQ(s.src.sourceCount, 1);
    EXPECT_EQ(s.wav.nx, 1);
    // the injection takes a set src_multiwav as absolute positions; one row needs no flag
    EXPECT_FALSE(s.src.src_multiwav);
    EXPECT_FALSE(s.src.src_random);
    EXPECT_EQ(s.shot.gridX[0], 30);
    EXPECT_EQ(s.src.gridX[0], 0);

    params({"wav_random=1", "plane_wave=1", "nsrc=4"});
    Rig p = fileRig();
    runSources(p);
    EXPECT_TRUE(p.src.src_multiwav);
    EXPECT_EQ(p.wav.nx, 4);
}

// An unseeded generator's first draw is about 4e-14: a lone source's random signature
// would last one sample and inject nothing. Its length comes from the seeded stream.
TEST(SourceRandom, ALoneSourceWithARandomSignatureGetsARealSignature)
{
    srand48(0x1234);  // any earlier state
    params({"wav_random=1", "xsrc=300", "zsrc=100", "tlength=0.3"});
    Rig s = fileRig();
    runSources(s);
    Lcg48 g(10);
    const float te = std::fmin((float)(0.0f + g.next() * 0.3f), 1.0f);
    EXPECT_EQ(s.src.src_tend[0], te);
    EXPECT_GT(s.wav.nsamp[0], 10u);
}
