// The stability and dispersion checks against their analytic limits: the Courant
// number 1/(sqrt(2) sum|c_m|) of the staggered operator of each order, raised for
// the visco schemes by the unrelaxed velocity of the standard linear solid, and
// the points-per-wavelength limit of the slowest wave.
#include "test_params_support.h"

#include <cmath>

using namespace setup_test;

namespace {

const int NZ = 30, NX = 30;
const double DX = 4.0, CP = 2000.0, CS = 1200.0;

class GridChecks : public ::testing::Test {
protected:
    static std::string dir;
    static void TearDownTestSuite() { removeScratch(dir); }
    static void SetUpTestSuite()
    {
        dir = scratchDir("checks");
        makeConstModel(dir + "/cp.su", NZ, NX, (float)DX, (float)CP);
        makeConstModel(dir + "/ro.su", NZ, NX, (float)DX, 1800.0f);
        makeConstModel(dir + "/cs.su", NZ, NX, (float)DX, (float)CS);
        makeConstModel(dir + "/cs0.su", NZ, NX, (float)DX, 0.0f);
        makeConstModel(dir + "/csfast.su", NZ, NX, (float)DX, 2500.0f);
    }
    static std::vector<std::string> args(std::vector<std::string> extra)
    {
        std::vector<std::string> a = {"file_cp=" + dir + "/cp.su", "file_den=" + dir + "/ro.su",
                                      "file_cs=" + dir + "/cs.su", "tmod=0.05", "wav_random=1"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
};
std::string GridChecks::dir;

std::string num(double v)
{
    char b[64];
    snprintf(b, sizeof b, "%.9g", v);
    return b;
}

// Unrelaxed over relaxed velocity of a standard linear solid of quality factor Q
// at its reference frequency, from Q(w) = (1 + w^2 te ts) / (w (te - ts)) with
// w te ts = 1: sqrt(te/ts) = Q' + sqrt(1 + Q'^2), Q' = 1/Q.
double unrelaxedSpeedUp(double Q) { return 1.0 / Q + std::sqrt(1.0 + 1.0 / (Q * Q)); }

struct CourantCase {
    const char *name;
    std::vector<std::string> extra;
    double coeffSum;  // sum of |c_m| of the operator the scheme is checked with
    double speedUp;   // fastest wave over cp_max
};

const double SUM2 = 1.0, SUM4 = 9.0 / 8 + 1.0 / 24, SUM6 = 75.0 / 64 + 25.0 / 384 + 3.0 / 640;

} // namespace

TEST_F(GridChecks, StabilityFailsExactlyAtTheCourantLimitOfEachOrder)
{
    const std::vector<CourantCase> cases = {
        {"acoustic order 2", {"ischeme=1", "iorder=2", "fmax=10"}, SUM2, 1.0},
        {"acoustic order 4", {"ischeme=1", "fmax=10"}, SUM4, 1.0},
        {"acoustic order 6", {"ischeme=1", "iorder=6", "fmax=10"}, SUM6, 1.0},
        {"elastic order 4", {"ischeme=3", "fmax=10"}, SUM4, 1.0},
        {"elastic order 6", {"ischeme=3", "iorder=6", "fmax=10"}, SUM6, 1.0},
        {"visco-acoustic Qp=1", {"ischeme=2", "fmax=10"}, SUM4, unrelaxedSpeedUp(1.0)},
        {"visco-acoustic Qp=10", {"ischeme=2", "Qp=10", "fmax=10"}, SUM4, unrelaxedSpeedUp(10.0)},
        {"visco-elastic Qp=3", {"ischeme=4", "Qp=3", "Qs=2", "fmax=10"}, SUM4,
         unrelaxedSpeedUp(3.0)},
    };
    for (const CourantCase &c : cases) {
        SCOPED_TRACE(c.name);
        const double dtLimit = DX / (std::sqrt(2.0) * c.coeffSum * CP * c.speedUp);
        std::vector<std::string> below = c.extra, above = c.extra;
        below.push_back("dt=" + num(dtLimit * 0.998));
        above.push_back("dt=" + num(dtLimit * 1.002));
        Records r = runSetup(args(below));
        EXPECT_FLOAT_EQ(r.mod.dt, (float)(dtLimit * 0.998));
        EXPECT_EXIT(runSetup(args(above)), ::testing::ExitedWithCode(1),
                    "Stability.*Error in tremora: \\*+ leaving program");
    }
    // The default Qp of 1 makes the fastest wave 1 + sqrt(2) = 2.41 times cp.
    EXPECT_NEAR(unrelaxedSpeedUp(1.0), 2.41421356, 1e-8);
}

TEST_F(GridChecks, DispersionFailsExactlyAtTheSlowestWavelength)
{
    struct Case {
        const char *name;
        std::vector<std::string> extra;
        double fmaxLimit;  // slowest velocity / (points per wavelength * dx)
    };
    const std::vector<Case> cases = {
        {"elastic uses cs", {"ischeme=3"}, CS / (5 * DX)},
        {"acoustic order 2 needs 10 points", {"ischeme=1", "iorder=2"}, CP / (10 * DX)},
        {"acoustic order 6", {"ischeme=1", "iorder=6"}, CP / (5 * DX)},
        {"elastic without any shear velocity uses cp", {"ischeme=3", "file_cs=" + dir + "/cs0.su"},
         CP / (5 * DX)},
        {"elastic with cs above cp uses cp", {"ischeme=3", "file_cs=" + dir + "/csfast.su"},
         CP / (5 * DX)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> below = c.extra, above = c.extra;
        below.insert(below.end(), {"dt=0.0002", "fmax=" + num(c.fmaxLimit * 0.998)});
        above.insert(above.end(), {"dt=0.0002", "fmax=" + num(c.fmaxLimit * 1.002)});
        Records r = runSetup(args(below));
        EXPECT_NEAR(r.wav.fmax, c.fmaxLimit * 0.998, 1e-3);
        EXPECT_EXIT(runSetup(args(above)), ::testing::ExitedWithCode(1),
                    "Dispersion.*Error in tremora: \\*+ leaving program");
    }
}

// disable_check turns both checks into warnings: the stability block comes first,
// then the dispersion block, and the set-up completes.
TEST_F(GridChecks, DisableCheckWarnsInOrderAndContinues)
{
    auto a = args({"ischeme=3", "dt=0.01", "fmax=200", "disable_check=1"});
    EXPECT_EXIT({ runSetup(a); fflush(stderr); _exit(0); }, ::testing::ExitedWithCode(0),
                "! Stability !.*maximum velocity below.*! Dispersion !.*minimum velocity above");
    Records r = runSetup(a);
    EXPECT_EQ(r.mod.nt, 6);
}
