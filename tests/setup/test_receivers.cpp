// Receiver geometry and the snapshot, beam and receiver settings: linear arrays with
// their warnings and fatal errors, circles, ellipses of equal arc length, text files,
// lists, their order, the recording settings and the grid-reach refusals.
#include "test_sources_support.h"

#include <cmath>
#include <fstream>
#include <regex>

using namespace src_test;

namespace {

// 101 x 51 grid at 10 m: x 0..1000, z 0..500.
Rig rig(int iorder = 4, int ischeme = 1, int top = 1, int side = 4, int ntaper = 10)
{
    // Grid size, spacing, time step 0.001 and modelled time 1.0 are fixed here. The sample counts
    // expected by the recording tests, such as 251 and 101, follow from them.
    return makeRig(101, 51, 10.0f, 0.001f, 1.0f, iorder, ischeme, top, side, ntaper);
}

// Parses the arguments, then runs recvPar alone, without the rest of the recording setup. Stderr
// is captured when err is given; the fatal-error tests leave it null, because EXPECT_EXIT matches
// its pattern against the stderr of the child process and a capture here would swallow the
// message.
ReceiverArray lay(const std::vector<std::string> &args, std::string *err = nullptr)
{
    params(args);
    ReceiverArray rec{};
    if (err) ::testing::internal::CaptureStderr();
    // The same 101 x 51 grid at spacing 10 with origin 0 as rig(), spelled out again because no
    // Rig is involved. A change to one has to be made in the other, and in the divisions by 10 in
    // the checks.
    recvPar(&rec, 0.0f, 0.0f, 10.0f, 10.0f, 101, 51);
    if (err) *err = ::testing::internal::GetCapturedStderr();
    return rec;
}

// The stream is a temporary that is destroyed at the end of its statement, so the text is flushed
// and the file closed before the path is returned and read back.
std::string writeText(const std::string &dir, const char *name, const std::string &content)
{
    std::string p = dir + "/" + name;
    std::ofstream(p) << content;
    return p;
}

} // namespace

TEST(ReceiverLines, LinearArraysGiveTheirCountsPositionsAndWarnings)
{
    struct Case {
        std::vector<std::string> args;
        int count;
        float x0, z0, xlast, zlast;
        std::vector<std::string> warnings;  // each must appear
    } cases[] = {
        // no receiver parameters: the top row, every column, silently
        {{}, 101, 0, 0, 1000, 0, {}},
        {{"xrcv1=500", "xrcv2=500", "zrcv1=0", "zrcv2=400", "dzrcv=10"}, 41, 500, 0, 500, 400,
         {"Linear array 1: 'xrcv1'='xrcv2' and 'dxrcv' is not 0. Setting 'dxrcv'=0"}},
        {{"xrcv1=0", "xrcv2=1000", "zrcv1=0", "zrcv2=500", "dxrcv=10"}, 101, 0, 0, 1000, 500,
         {"For receiver array 0: calculated dzrcv=5.000000 given=0.000000", "The calculated receiver distance 5.000000 is used"}},
        {{"xrcv1=200", "xrcv2=2000", "zrcv1=100", "zrcv2=100"}, 81, 200, 100, 1000, 100,
         {"Cropping element 0 of 'xrcv2' (2000.000000) to model bounds (1000.000000)"}},
        // a start left of the model moves onto its edge, and says so
        {{"xrcv1=-300", "xrcv2=100", "zrcv1=0", "zrcv2=0"}, 11, 0, 0, 100, 0,
         {"'xrcv1' element 0 (-300.000000) lies left of the model: moved to its edge at 0.000000"}},
        {{"xrcv1=100", "xrcv2=100", "zrcv1=-50", "zrcv2=40", "dzrcv=10"}, 5, 100, 0, 100, 40,
         {"'zrcv1' element 0 (-50.000000) lies above the model: moved to its edge at 0.000000"}},
        {{"xrcv1=300", "xrcv2=600", "zrcv1=50", "zrcv2=50", "dxrcv=0", "dzrcv=0"}, 1, 300, 50, 300, 50,
         {"'dxrcv' element 1 & 'dzrcv' element 1 are both 0."}},
        {{"xrcv1=100", "xrcv2=300", "zrcv1=0", "zrcv2=0", "dxrcv=-5"}, 21, 100, 0, 300, 0,
         {"'dxrcv' element 0 (-5.000000) is less than zero, changing it to 10.000000'"}},
        // ends closer than half a spacing: one receiver at the start
        {{"xrcv1=100", "xrcv2=103", "zrcv1=0", "zrcv2=0"}, 1, 100, 0, 100, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::string err;
        ReceiverArray r = lay(c.args, &err);
        ASSERT_EQ(r.receiverCount, c.count);
        EXPECT_EQ(r.max_nrec, c.count);
        EXPECT_FLOAT_EQ(r.posX[0], c.x0);
        EXPECT_FLOAT_EQ(r.posZ[0], c.z0);
        EXPECT_NEAR(r.posX[c.count - 1], c.xlast, 1e-3);
        EXPECT_NEAR(r.posZ[c.count - 1], c.zlast, 1e-3);
        for (int i = 0; i < c.count; i++) {
            EXPECT_EQ(r.gridX[i], NINT(r.posX[i] / 10.0f));
            EXPECT_EQ(r.gridZ[i], NINT(r.posZ[i] / 10.0f));
        }
        for (const std::string &w : c.warnings) EXPECT_NE(err.find(w), std::string::npos) << w << "\n" << err;
        if (c.warnings.empty()) {
            EXPECT_EQ(err.find("Warning"), std::string::npos) << err;
        }
    }
    // two arrays, one dz for both and the default dx
    ReceiverArray two = lay({"xrcv1=0,500", "xrcv2=200,700", "zrcv1=0,100", "zrcv2=100,200", "dzrcv=5"});
    ASSERT_EQ(two.receiverCount, 42);
    EXPECT_FLOAT_EQ(two.posX[21], 500.0f);
    EXPECT_FLOAT_EQ(two.posZ[22] - two.posZ[21], 5.0f);
}

TEST(ReceiverLines, InconsistentArraysAreFatal)
{
    // The rounding case in numbers: 1000/60 = 16.67 becomes 17 steps, so the receiver with index
    // 17 falls at 17 x 60 = 1020, which is ix=102 while the last column is 100.
    struct Case {
        std::vector<std::string> args;
        // Used as a regular expression on the child's stderr, which is why literal parentheses are
        // escaped.
        const char *message;
    } cases[] = {
        {{"xrcv1=1005"}, "Linear array 0 outside model bounds"},
        {{"xrcv1=500", "xrcv2=400"}, "Ill defined linear array 0, 'xrcv1' \\(500.000000\\) greater than 'xrcv2' \\(400.000000\\)"},
        {{"zrcv1=300", "zrcv2=200"}, "Ill defined linear array 0, 'zrcv1' \\(300.000000\\) greater than 'zrcv2' \\(200.000000\\)"},
        {{"xrcv1=0,100", "xrcv2=500"}, "'xrcv1' \\(2\\) and number of endpoint in 'xrcv2' \\(1\\) are not equal"},
        {{"xrcv1=0,100", "xrcv2=500,600", "zrcv1=0", "zrcv2=0,0"}, "'zrcv1' \\(1\\) and number of endpoint in 'zrcv2' \\(2\\)"},
        {{"xrcv1=0,100", "xrcv2=500,600", "zrcv1=0,0", "zrcv2=0,0", "dxrcv=10,20", "dzrcv=0"},
         "Number of 'dxrcv' \\(2\\) is not equal to number of 'dzrcv' \\(1\\) or 1"},
        {{"dxrcv=10,20", "dzrcv=0,0"}, "Number of 'dxrcv' \\(2\\) is not equal to number of starting points in 'xrcv1' \\(1\\) or 1"},
        {{"xrcv1=500", "xrcv2=500", "zrcv1=0", "zrcv2=100", "dzrcv=0"}, "For receiver array 0: receiver distance dzrcv is not given"},
        {{"xrcva=100,200", "zrcva=0"}, "Number of receivers in array xrcva \\(2\\), zrcva\\(1\\) are not equal"},
        // rounding the count up would put the last receiver on column 102
        {{"xrcv1=0", "xrcv2=1000", "dxrcv=60"}, "receiver 17 \\(last receiver of a linear array.*ix=102"},
        {{"xrcva=100,2000", "zrcva=0,0"}, "receiver 1 \\(xrcva/zrcva\\) at x=2000.*outside the model"},
        {{"rrcv=100", "dphi=0"}, "dphi=0"},
        {{"rrcv=100", "dphi=-3"}, "dphi=-3"},
        {{"rcv_txt=/nonexistent/rcv.txt"}, "cannot open the receiver file rcv_txt=/nonexistent/rcv.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // recvPar has to end the process itself with status 1. If it accepts the layout, the
        // exit(0) behind it gives the wrong status and the case fails instead of running on in the
        // child.
        EXPECT_EXIT({ lay(c.args); std::exit(0); }, ::testing::ExitedWithCode(1), c.message);
    }
}

TEST(ReceiverShapes, CirclesLieAtTheRadiusAndEllipsesAreEquallySpacedInArcLength)
{
    // 360/90 gives four receivers. They start on the positive x side and move towards larger z
    // first, so the order in wx and wz matters as well as the points.
    ReceiverArray four = lay({"rrcv=100", "dphi=90", "oxrcv=500", "ozrcv=250"});
    ASSERT_EQ(four.receiverCount, 4);
    const float wx[] = {600, 500, 400, 500}, wz[] = {250, 350, 250, 150};
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(four.posX[i], wx[i], 1e-3);
        EXPECT_NEAR(four.posZ[i], wz[i], 1e-3);
    }
    ReceiverArray c = lay({"rrcv=173", "dphi=7.5", "oxrcv=500", "ozrcv=250"});
    // 360/7.5 = 48, a step that is not a whole number of degrees.
    ASSERT_EQ(c.receiverCount, 48);
    for (int i = 0; i < 48; i++)
        EXPECT_NEAR(std::hypot(c.posX[i] - 500.0, c.posZ[i] - 250.0), 173.0, 1e-3) << i;

    // partly outside: exact positions kept, grid points limited to the model
    ReceiverArray out = lay({"rrcv=100", "dphi=90", "oxrcv=50", "ozrcv=0"});
    // Index 2 is the point opposite the start, x = 50 - 100 = -50, and index 3 has z = 0 - 100 =
    // -100. Both keep these positions while their grid index stops at 0.
    EXPECT_FLOAT_EQ(out.posX[2], -50.0f);
    EXPECT_EQ(out.gridX[2], 0);
    EXPECT_FLOAT_EQ(out.posZ[3], -100.0f);
    EXPECT_EQ(out.gridZ[3], 0);

    // One ellipse is longer in x and the other longer in z, so both choices of the starting axis
    // are exercised.
    for (auto ab : {std::pair<double, double>{300, 150}, std::pair<double, double>{120, 240}}) {
        const double a = ab.first, b = ab.second;
        SCOPED_TRACE(a);
        ReceiverArray e = lay({"rrcv=" + std::to_string(a), "arcv=" + std::to_string(b), "dphi=10", "oxrcv=500", "ozrcv=250"});
        // dphi sets the number of receivers here, 360/10 = 36; it is not the angle between
        // neighbours, which varies so that the arc lengths can be equal.
        ASSERT_EQ(e.receiverCount, 36);
        // arc length between consecutive receivers, integrated along the ellipse
        auto angle = [&](int i) { return std::atan2((e.posZ[i] - 250.0) / b, (e.posX[i] - 500.0) / a); };
        // Length of the curve x = a cos t, z = b sin t from t0 forward to t1. The angles come from
        // atan2 and jump by a full turn at the negative x axis, so t1 is first raised by 2 pi
        // until it lies beyond t0.
        auto arc = [&](double t0, double t1) {
            while (t1 <= t0) t1 += 2 * M_PI;
            // Simpson's rule needs an even number of intervals.
            const int n = 2000;
            double h = (t1 - t0) / n, acc = 0;
            for (int k = 0; k <= n; k++) {
                // Simpson weights 1, 4, 2, 4, ..., 4, 1; the matching factor h/3 is applied on
                // return.
                double t = t0 + k * h, w = (k == 0 || k == n) ? 1 : (k % 2 ? 4 : 2);
                acc += w * std::sqrt(a * a * std::sin(t) * std::sin(t) + b * b * std::cos(t) * std::cos(t));
            }
            return acc * h / 3;
        };
        double sum = 0, lo = 1e30, hi = 0;
        for (int i = 0; i < 36; i++) {
            // Scaled by the semi-axes, a point on the ellipse satisfies x*x + z*z = 1.
            double x = (e.posX[i] - 500.0) / a, z = (e.posZ[i] - 250.0) / b;
            EXPECT_NEAR(x * x + z * z, 1.0, 1e-4) << i;
            // The modulus joins the last receiver to the first, so the 36 arcs close the curve.
            double d = arc(angle(i), angle((i + 1) % 36));
            sum += d;
            lo = std::fmin(lo, d);
            hi = std::fmax(hi, d);
        }
        // Ramanujan's perimeter, good to far better than the tolerance for this shape
        const double perimeter = M_PI * (3 * (a + b) - std::sqrt((3 * a + b) * (a + 3 * b)));
        // This also fixes the direction of the walk. With falling angles each arc would run almost
        // all the way round, and the sum would be about 35 perimeters instead of one.
        EXPECT_NEAR(sum / perimeter, 1.0, 1e-4);
        EXPECT_LT(hi / lo, 1.002);
        // the walk starts at the end of the shorter axis
        if (b < a) {
            // For a=300, b=150 the first receiver is at z = 250 + 150 = 400; for a=120, b=240 it
            // is at x = 500 + 120 = 620.
            EXPECT_NEAR(e.posZ[0], 250.0 + b, 1e-3);
        } else {
            EXPECT_NEAR(e.posX[0], 500.0 + a, 1e-3);
        }
    }
}

TEST(ReceiverFiles, TextFileListsAndTheirOrder)
{
    const std::string dir = scratch("rcv");
    // The two files differ in the newline after the last line. Both must give three receivers: the
    // last line is not lost without it, and no extra one is counted with it.
    std::string p1 = writeText(dir, "a.txt", "100 50\n200 60\n300 70");
    std::string p2 = writeText(dir, "b.txt", "100 50\n200 60\n300 70\n");
    for (const std::string &p : {p1, p2}) {
        ReceiverArray r = lay({"rcv_txt=" + p});
        ASSERT_EQ(r.receiverCount, 3);
        EXPECT_FLOAT_EQ(r.posX[2], 300.0f);
        EXPECT_EQ(r.gridZ[2], 7);
    }
    // lines that give no two numbers are skipped with a warning and not counted
    std::string p3 = writeText(dir, "c.txt", "x z\n100 50\n\n200 nan\n250 1.5e2\n");
    std::string err;
    ReceiverArray r3 = lay({"rcv_txt=" + p3}, &err);
    // Of the five lines, numbers 1 and 4 count. The heading, the blank line and the line with nan
    // are skipped, and the warnings number lines from zero with skipped lines included.
    ASSERT_EQ(r3.receiverCount, 2);
    // The depth 1.5e2 shows that exponent notation is read as a number: 150.
    EXPECT_FLOAT_EQ(r3.posZ[1], 150.0f);
    EXPECT_NE(err.find("Receiver Text File: Can not parse coordinates on line 0."), std::string::npos) << err;
    EXPECT_NE(err.find("on line 2."), std::string::npos);
    EXPECT_NE(err.find("on line 3."), std::string::npos);
    // an empty file means no receivers at all
    std::string p4 = writeText(dir, "d.txt", "");
    // The file being named is enough to suppress the default top row; otherwise 101 receivers
    // would come back.
    EXPECT_EQ(lay({"rcv_txt=" + p4}).receiverCount, 0);
    // a text receiver outside the model is refused
    std::string p5 = writeText(dir, "e.txt", "100 50\n100 900\n");
    // The depth 900 lies below the model's 500. Receivers are numbered from zero, so the second
    // line is receiver 1.
    EXPECT_EXIT({ lay({"rcv_txt=" + p5}); std::exit(0); }, ::testing::ExitedWithCode(1),
                "receiver 1 \\(rcv_txt\\) at x=100 z=900");

    // circle, then text file, then list, then linear array
    ReceiverArray all = lay({"rrcv=50", "dphi=90", "oxrcv=500", "ozrcv=250", "rcv_txt=" + p1, "xrcva=10,20",
                             "zrcva=30,40", "xrcv1=0", "xrcv2=100", "zrcv1=400", "zrcv2=400"});
    // The groups begin at indices 0, 4, 7 and 9, and the linear array of 100/10 + 1 = 11 ends at
    // index 19. The checks below read the first entry of each group and the very last one.
    ASSERT_EQ(all.receiverCount, 4 + 3 + 2 + 11);
    EXPECT_FLOAT_EQ(all.posX[0], 550.0f);
    EXPECT_FLOAT_EQ(all.posX[4], 100.0f);
    EXPECT_FLOAT_EQ(all.posX[7], 10.0f);
    EXPECT_FLOAT_EQ(all.posZ[9], 400.0f);
    EXPECT_FLOAT_EQ(all.posX[19], 100.0f);
}

// What a receiver file may hold is bounded, so no input can exhaust the memory: a line
// longer than 4096 bytes (an endless one among them) or a byte 0 ends the run naming
// the file and the line; long files of ordinary lines are legal.
TEST(ReceiverFiles, TextFileLinesAreBoundedAndLongFilesAreLegal)
{
    const std::string dir = scratch("rcvtxt");
    const std::string wide = writeText(dir, "wide.txt", "100 50\n" + std::string(5000, ' ') + "200 60\n");
    const std::string nul = writeText(dir, "nul.txt", std::string("100 50\n200 60\n300\0 70\n", 22));
    struct Case {
        std::string file;
        const char *message;
    } cases[] = {
        {"/dev/zero", "rcv_txt=/dev/zero: line 0 \\(counted from 0\\) is longer than 4096 bytes; a receiver line holds two numbers"},
        {wide, "rcv_txt=.*wide.txt: line 1 \\(counted from 0\\) is longer than 4096 bytes"},
        {nul, "rcv_txt=.*nul.txt: line 2 \\(counted from 0\\) holds a NUL byte; the receiver file must be text"},
    };
    for (const Case &c : cases)
        EXPECT_EXIT({ lay({"rcv_txt=" + c.file}); std::exit(0); }, ::testing::ExitedWithCode(1), c.message)
            << c.file;
    // a line of exactly 4096 bytes is still a receiver line
    std::string full = "100 50";
    full += std::string(4096 - full.size(), ' ');
    EXPECT_EQ(lay({"rcv_txt=" + writeText(dir, "full.txt", full + "\n" + full)}).receiverCount, 2);
    // 300000 receivers, one per line, each at its own place
    std::string many;
    const int n = 300000;
    for (int i = 0; i < n; i++) many += std::to_string(i % 1001) + " " + std::to_string((i / 1001) % 501) + "\n";
    ReceiverArray r = lay({"rcv_txt=" + writeText(dir, "many.txt", many)});
    ASSERT_EQ(r.receiverCount, n);
    EXPECT_FLOAT_EQ(r.posX[n - 1], (float)((n - 1) % 1001));
    EXPECT_FLOAT_EQ(r.posZ[n - 1], (float)(((n - 1) / 1001) % 501));
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(RecordingSettings, SnapshotWindowsAndReceiverSamplingFollowTheParameters)
{
    // For the window from 205 to 5000 with step 20: 205/10 = 20.5 rounds to column 21, the end is
    // cropped to column 100, the decimation is 2, and (100 - 21)/2 + 1 gives 40 columns. A step of
    // 3, finer than the grid, falls back to a decimation of 1.
    struct Case {
        std::vector<std::string> args;
        float dt, tmod;
        // snapCount stops at the modelled time: with tmod 0.5 and dtsnap 0.1 the snapshots at 0,
        // 0.1, ..., 0.5 make 6, although tsnap2 is 1.
        int snapCount, snapDecimation, firstX, lastX, xDec, windowNx, windowNz;
        // Steps per recorded sample and samples per record. dtrcv=0.0045 at dt=0.0005 gives 9
        // steps and 222 whole intervals in 1.0, hence 223 samples. A dtrcv below dt gives 1 step,
        // and a rec_ntsam above what the run yields is cut to 251.
        int recDecimation, ntsam;
    } cases[] = {
        {{}, 0.001f, 1.0f, 0, 1, 0, 0, 1, 0, 0, 4, 251},
        {{"tsnap1=0", "tsnap2=1", "dtsnap=0.1"}, 0.001f, 0.5f, 6, 100, 0, 100, 1, 101, 51, 4, 126},
        {{"tsnap1=0.2", "tsnap2=0.4", "dtsnap=0.05", "xsnap1=205", "xsnap2=5000", "dxsnap=20"}, 0.001f, 1.0f,
         5, 50, 21, 100, 2, 40, 51, 4, 251},
        {{"tsnap1=0", "tsnap2=1", "dxsnap=3", "dzsnap=3"}, 0.001f, 1.0f, 11, 100, 0, 100, 1, 101, 51, 4, 251},
        // the first snapshot after the run: none fits
        {{"tsnap1=2", "tsnap2=3"}, 0.001f, 1.0f, 0, 100, 0, 100, 1, 101, 51, 4, 251},
        {{"dtrcv=0.004"}, 0.0005f, 1.0f, 0, 1, 0, 0, 1, 0, 0, 8, 251},
        {{"dtrcv=0.0045"}, 0.0005f, 1.0f, 0, 1, 0, 0, 1, 0, 0, 9, 223},
        {{"dtrcv=0.0001"}, 0.001f, 1.0f, 0, 1, 0, 0, 1, 0, 0, 1, 1001},
        {{"rec_ntsam=5000"}, 0.001f, 1.0f, 0, 1, 0, 0, 1, 0, 0, 4, 251},
        {{"rec_ntsam=100"}, 0.001f, 1.0f, 0, 1, 0, 0, 1, 0, 0, 4, 100},
        // a record longer than a 16-bit ns is split into files of 65535 samples
        {{"dtrcv=0.001"}, 0.001f, 100.0f, 0, 1, 0, 0, 1, 0, 0, 1, 65535},
        // beams alone still get the window
        {{"beam=1", "zsnap1=100", "zsnap2=300", "dzsnap=20"}, 0.001f, 1.0f, 0, 1, 0, 100, 1, 101, 11, 4, 251},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Rig s = makeRig(101, 51, 10.0f, c.dt, c.tmod);
        params(c.args);
        runRecording(s);
        EXPECT_EQ(s.sna.snapCount, c.snapCount);
        // The window fields are compared when there are snapshots or beams to use them. The beam
        // case has no snapshots, so its time decimation is left out.
        if (c.snapCount > 0 || s.sna.beam) {
            if (c.snapCount > 0) {
                EXPECT_EQ(s.sna.timeDecimation, c.snapDecimation);
            }
            EXPECT_EQ(s.sna.firstX, c.firstX);
            EXPECT_EQ(s.sna.lastX, c.lastX);
            EXPECT_EQ(s.sna.xDecimation, c.xDec);
            EXPECT_EQ(s.sna.windowNx, c.windowNx);
            EXPECT_EQ(s.sna.windowNz, c.windowNz);
        }
        EXPECT_EQ(s.rec.timeDecimation, c.recDecimation);
        EXPECT_EQ(s.rec.rec_ntsam, c.ntsam);
        // None of the cases gives receiver parameters, so the default top row is laid each time.
        EXPECT_EQ(s.rec.receiverCount, 101);
    }
}

TEST(RecordingSettings, FieldsAndInterpolationModes)
{
    // The second argument selects scheme 3, the elastic one, where the stress and ss fields stay
    // available and pressure requests are dropped.
    Rig e = rig(4, 3);
    params({"rec_type_p=1", "rec_type_txz=1", "sna_type_p=1", "sna_type_ss=1"});
    runRecording(e);
    EXPECT_EQ(e.rec.rec_type_p, 0);  // no pressure field in the elastic scheme
    EXPECT_EQ(e.rec.rec_type_txz, 1);
    EXPECT_EQ(e.sna.sna_type_p, 0);
    EXPECT_EQ(e.sna.sna_type_ss, 1);

    // The default scheme 1 does the opposite: the txz and ss requests are cleared, and pressure
    // recording is on without having been asked for.
    Rig a = rig();
    params({"rec_type_txz=1", "sna_type_ss=1"});
    runRecording(a);
    EXPECT_EQ(a.rec.rec_type_p, 1);
    EXPECT_EQ(a.rec.rec_type_txz, 0);
    EXPECT_EQ(a.sna.sna_type_ss, 0);

    Rig c = rig();
    params({"rrcv=100", "dphi=30", "oxrcv=500", "ozrcv=250", "rec_int_p=0", "rec_int_vz=0"});
    runRecording(c);
    EXPECT_EQ(c.rec.rec_int_p, 0);
    // Not given in the parameters, and 3 for this circle, while the two modes that were given keep
    // their 0.
    EXPECT_EQ(c.rec.rec_int_vx, 3);
    EXPECT_EQ(c.rec.rec_int_vz, 0);
    // The same circle without rec_int_p=0; that one missing parameter is what turns the requested
    // vz mode 0 into 3.
    Rig d = rig();
    params({"rrcv=100", "dphi=30", "oxrcv=500", "ozrcv=250", "rec_int_vz=0"});
    runRecording(d);
    EXPECT_EQ(d.rec.rec_int_vz, 3);  // exact pressure interpolation takes every field along
}

// A setting the scheme or another setting overrides, or that nothing takes, is named
// once at verbosity 0 with what to use instead; the settings stay as specified.
TEST(RecordingSettings, OverriddenAndIneffectiveSettingsWarnOnceSayingWhatToUse)
{
    struct Case {
        int ischeme;
        std::vector<std::string> args;
        const char *warning;  // regular expression, expected exactly once; null: no warning at all
    } cases[] = {
        {1, {}, nullptr},
        {3, {"rec_type_p=0", "sna_type_p=0", "rec_type_tzz=1"}, nullptr},
        {1, {"tsnap1=0", "tsnap2=0.5", "sna_type_vx=1", "dxsnap=20"}, nullptr},
        {1, {"beam=1", "xsnap1=100", "sna_type_vx=1"}, nullptr},
        {3, {"rec_type_p=1"},
         "rec_type_p=1 is ignored: the elastic scheme ischeme=3 has no such field; record the normal stresses "
         "with rec_type_tzz=1 and rec_type_txx=1, or the divergence with rec_type_pp=1"},
        {4, {"sna_type_p=1", "tsnap1=0", "tsnap2=0.5"},
         "sna_type_p=1 is ignored: the elastic scheme ischeme=4 has no such field; snapshots of the normal "
         "stresses are sna_type_tzz=1"},
        {1, {"rec_type_txx=1"},
         "rec_type_txx=1 is ignored: the acoustic scheme ischeme=1 has no such field; record the pressure with "
         "rec_type_p=1"},
        {-1, {"rec_type_ss=2"}, "rec_type_ss=2 is ignored: the acoustic scheme ischeme=-1"},
        {2, {"sna_type_txz=1", "beam=1"}, "sna_type_txz=1 is ignored: .*sna_type_p=1"},
        {1, {"sna_type_vx=1", "dxsnap=20", "snapwithbnd=1"},
         "dxsnap, the sna_type_\\* flags, snapwithbnd: no effect, as there are no snapshots \\(tsnap2=0 lies "
         "before tsnap1=0.1\\) and no beams \\(beam=0\\); set tsnap1 <= tsnap2 for snapshots or beam=1"},
        {1, {"beam=1", "dtsnap=0.05"},
         "dtsnap: no effect, as it concerns only snapshots and there are none \\(tsnap2=0 lies before tsnap1=0.1\\)"},
        {1, {"tsnap1=2", "tsnap2=3"}, "tsnap1=2 lies beyond the modelled time tmod=1: no snapshot is taken"},
        {1, {"tsnap1=0", "tsnap2=1", "sna_type_vz=0", "sna_type_p=0"},
         "snapshots are asked \\(tsnap1=0 tsnap2=1\\) but every sna_type_\\* flag is 0: no snapshot file is "
         "written"},
        {3, {"beam=1", "sna_type_vz=0"}, "beam=1 but every sna_type_\\* flag is 0: no beam file is written"},
        {1, {"rec_type_vz=0", "rec_type_p=0"},
         "every rec_type_\\* flag is 0: the 101 receivers record nothing and no receiver file is written"},
        {1, {"rrcv=100", "dphi=90", "oxrcv=500", "ozrcv=250", "rec_int_vz=0"},
         "rec_int_vz=0 is overridden by rec_int_p=3 \\(the default with rrcv\\), which interpolates every field"},
        {1, {"rec_int_p=3", "rec_int_vx=1", "rec_int_vz=3"}, "rec_int_vx=1 is overridden by rec_int_p=3, which"},
        // receivers on an ellipse reaching into the side tapers keep their exact positions
        {1, {"rrcv=540", "arcv=200", "dphi=90", "oxrcv=500", "ozrcv=250"},
         "2 of the 4 receivers on the ellipse lie outside the model \\(x 0..1000, z 0..500\\), the first "
         "receiver 1 at x=-39.99.* z=250.3.*: their grid points are moved onto the model edge, receiver 1 to x=0 "
         "z=250"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Rig s = rig(4, c.ischeme);
        params(c.args);
        ::testing::internal::CaptureStderr();
        runRecording(s);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (!c.warning) {
            EXPECT_EQ(err, "");
            continue;
        }
        const std::regex re(c.warning);
        const auto n = std::distance(std::sregex_iterator(err.begin(), err.end(), re), std::sregex_iterator());
        EXPECT_EQ(n, 1) << err;
    }
}

TEST(RecordingSettings, RefusedSettingsAndReceiversOutsideThePaddedGrid)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
        // Passed on to rig(). The last two cases take a lower order, another side boundary and no
        // taper, which leaves too little padding around the model for the neighbours that the
        // averages read.
        int iorder, side, ntaper;
    } cases[] = {
        {{"tsnap1=0", "tsnap2=1", "dtsnap=0"}, "dtsnap=0", 4, 4, 10},
        {{"tsnap1=0", "tsnap2=1", "dtsnap=-0.1"}, "dtsnap=-0.1", 4, 4, 10},
        {{"dtrcv=0"}, "dtrcv=0", 4, 4, 10},
        {{"dtrcv=-0.004"}, "dtrcv=-0.004", 4, 4, 10},
        {{"rec_delay=-0.1"}, "rec_delay=-0.1", 4, 4, 10},
        {{"rec_ntsam=0"}, "rec_ntsam=0", 4, 4, 10},
        {{"tsnap1=0", "tsnap2=1", "xsnap1=800", "xsnap2=200"}, "Snapshot window: xsnap1=800 lies beyond xsnap2=200", 4, 4, 10},
        {{"beam=1", "zsnap1=300", "zsnap2=100"}, "Beam window: zsnap1=300 lies beyond zsnap2=100", 4, 4, 10},
        // exact interpolation on a circle far beyond the grid
        {{"rrcv=2000", "dphi=90", "oxrcv=500", "ozrcv=250"}, "receiver 0 at x=2500 .*padded grid", 4, 4, 10},
        // a four-point vz average takes the column left of the first receiver
        {{"rec_type_vz=1", "rec_int_vz=1"}, "receiver 0 at x=0 .*padded grid", 2, 1, 0},
        // a two-point vx average takes the row above a receiver in the top row
        {{"rec_type_vx=1", "rec_int_vx=1"}, "receiver 0 at x=0 z=0 .*padded grid", 2, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // The rig is built inside the statement, so it lives in the child process, and reaching
        // exit(0) means that the settings were wrongly accepted.
        EXPECT_EXIT(
            {
                Rig s = rig(c.iorder, 1, 1, c.side, c.ntaper);
                params(c.args);
                runRecording(s);
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), c.message);
    }
    // the same layouts that stay readable are accepted
    // re-timed averages and the up/down separation at a free top surface read zeros
    // above it and are accepted, as is the plain node mode on the border
    for (auto args : std::vector<std::vector<std::string>>{{}, {"rec_type_ud=1"}, {"rec_type_vx=1", "rec_int_vx=2", "rec_int_vz=2"}}) {
        // The same thin padding as in the two refused averaging cases, so acceptance here depends
        // on the interpolation mode and not on a roomier grid.
        Rig plain = rig(2, 1, 1, 1, 0);
        params(args);
        runRecording(plain);
        EXPECT_EQ(plain.rec.receiverCount, 101);
    }
    // The semi-axis of 540 puts two receivers at x = -40 and x = 1040, four grid steps outside the
    // model, while the depths 50 and 450 stay inside. The default rig has a taper of 10, so these
    // points are still on the padded grid.
    Rig taper = rig();
    params({"rrcv=540", "arcv=200", "dphi=90", "oxrcv=500", "ozrcv=250"});  // into the side taper zones
    runRecording(taper);
    EXPECT_EQ(taper.rec.receiverCount, 4);

    // a snapshot trace longer than a 16-bit ns is refused
    EXPECT_EXIT(
        {
            Rig s = makeRig(2, 70000, 1.0f, 0.0001f, 0.01f);
            params({"tsnap1=0", "tsnap2=0.01", "dtsnap=0.005", "xrcv1=0", "xrcv2=0"});
            runRecording(s);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "Snapshot window of 70000 samples per trace exceeds the 65535");
}

TEST(RecordingSettings, ReceiverReportAnnouncesSplitRecords)
{
    Rig s = rig();
    // The report is printed at this verbosity; the checks below look for its exact text, including
    // the padding blanks.
    s.ctx.verbose = 1;
    // The run yields 251 samples. In pieces of 100 that makes three files, with 51 samples in the
    // last.
    params({"rec_ntsam=100", "rec_type_vx=1"});
    ::testing::internal::CaptureStderr();
    runRecording(s);
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("ntrcv   = 100 nrcv    = 101 "), std::string::npos) << out;
    EXPECT_NE(out.find("Receiver recordings will be written to 3 files"), std::string::npos) << out;
    EXPECT_NE(out.find("Last file will contain 51 samples"), std::string::npos) << out;
    EXPECT_NE(out.find("Receiver interpolation for Vx: vx->vx\n"), std::string::npos) << out;
    // vx was requested; Vz and p appear because they are recorded by default.
    EXPECT_NE(out.find("Receiver types        : Vz Vx p \n"), std::string::npos) << out;
    EXPECT_NE(out.find("*************** no snapshots **************"), std::string::npos) << out;
    EXPECT_NE(out.find("**************** no beams *****************"), std::string::npos) << out;
}
