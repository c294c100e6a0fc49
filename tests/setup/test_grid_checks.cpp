// The stability and dispersion checks against their analytic limits: the Courant
// number 1/(sqrt(2) sum|c_m|) of the staggered operator of each order, raised for
// the visco schemes by the unrelaxed velocity of the standard linear solid, and
// the points-per-wavelength limit of the slowest wave.
#include "test_params_support.h"

#include <cmath>

#include <sys/wait.h>

using namespace setup_test;

namespace {

const int NZ = 30, NX = 30;
const double DX = 4.0, CP = 2000.0, CS = 1200.0;

std::string num(double v)
{
    char b[64];
    snprintf(b, sizeof b, "%.9g", v);
    return b;
}


class GridChecks : public ::testing::Test {
protected:
    static std::string dir;
    static void TearDownTestSuite() { removeScratch(dir); }
    static void SetUpTestSuite()
    {
        dir = scratchDir("checks");
        FixtureBatch fx;
        fx.add("su", dir + "/cp.su", constModelJson(NZ, NX, (float)DX, (float)CP));
        fx.add("su", dir + "/ro.su", constModelJson(NZ, NX, (float)DX, 1800.0f));
        fx.add("su", dir + "/cs.su", constModelJson(NZ, NX, (float)DX, (float)CS));
        fx.add("su", dir + "/cs0.su", constModelJson(NZ, NX, (float)DX, 0.0f));
        // A fluid first trace at cp = CP beside a solid of cp 4000, cs 2500: the smallest
        // shear velocity lies above the smallest P velocity though cs < cp everywhere.
        auto columns = [](float first, float rest) {
            std::string v = "[";
            for (int i = 0; i < NX; i++)
                for (int j = 0; j < NZ; j++) v += (i || j ? "," : "") + num(i == 0 ? first : rest);
            char head[128];
            snprintf(head, sizeof head, "{\"ns\":%d,\"ntr\":%d,\"hdr\":{\"trid\":130,\"d1\":%g,\"d2\":%g},", NZ,
                     NX, DX, DX);
            return std::string(head) + "\"values\":{\"kind\":\"array\",\"data\":" + v + "]}}";
        };
        fx.add("su", dir + "/cp_fluid.su", columns((float)CP, 4000.0f));
        fx.add("su", dir + "/cs_fast.su", columns(0.0f, 2500.0f));
        fx.run(dir);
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
        {"elastic whose slowest shear lies above the slowest P velocity uses cp",
         {"ischeme=3", "file_cp=" + dir + "/cp_fluid.su", "file_cs=" + dir + "/cs_fast.su"}, CP / (5 * DX)},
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

namespace {

// Reference twin of the acoustic staggered scheme on a periodic grid (unit density
// and velocity, Courant number r = c dt / dx): returns the growth of the largest
// pressure over nsteps from a random start.
double periodicGrowth(int order, double r, int nsteps)
{
    const int n = 32;
    const double c2[] = {1.0}, c4[] = {9.0 / 8, -1.0 / 24}, c6[] = {75.0 / 64, -25.0 / 384, 3.0 / 640};
    const double *c = order == 2 ? c2 : order == 4 ? c4 : c6;
    const int k = order / 2;
    std::vector<double> p(n * n), vx(n * n, 0.0), vz(n * n, 0.0);
    unsigned s = 12345;
    for (double &v : p) {
        s = s * 1103515245u + 12345u;
        v = (double)(s >> 8) / (1u << 24) - 0.5;
    }
    auto at = [n](int x, int z) { return ((x % n + n) % n) * n + (z % n + n) % n; };
    double p0 = 0.0;
    for (double v : p) p0 = std::max(p0, std::fabs(v));
    for (int t = 0; t < nsteps; t++) {
        for (int x = 0; x < n; x++)
            for (int z = 0; z < n; z++) {
                double dx = 0.0, dz = 0.0;
                for (int m = 1; m <= k; m++) {
                    dx += c[m - 1] * (p[at(x + m - 1, z)] - p[at(x - m, z)]);
                    dz += c[m - 1] * (p[at(x, z + m - 1)] - p[at(x, z - m)]);
                }
                vx[at(x, z)] -= r * dx;
                vz[at(x, z)] -= r * dz;
            }
        for (int x = 0; x < n; x++)
            for (int z = 0; z < n; z++) {
                double d = 0.0;
                for (int m = 1; m <= k; m++)
                    d += c[m - 1] * (vx[at(x + m, z)] - vx[at(x - m + 1, z)] + vz[at(x, z + m)] -
                                     vz[at(x, z - m + 1)]);
                p[at(x, z)] -= r * d;
            }
    }
    // A blown-up field overflows to inf and NaN; NaN counts as unbounded.
    double pmax = 0.0;
    for (double v : p) {
        if (!std::isfinite(v)) return INFINITY;
        pmax = std::max(pmax, std::fabs(v));
    }
    return pmax / p0;
}

} // namespace

// A time step the check accepts keeps the scheme of its order bounded; one a few
// per cent beyond the limit lets it grow without bound.
TEST_F(GridChecks, AcceptedTimeStepsKeepAReferenceSchemeBounded)
{
    struct Case {
        int order;
        double coeffSum;
    };
    for (const Case &c : {Case{2, SUM2}, Case{4, SUM4}, Case{6, SUM6}}) {
        SCOPED_TRACE(c.order);
        const double limit = 1.0 / (std::sqrt(2.0) * c.coeffSum);
        const double rPass = 0.99 * limit;
        Records r = runSetup(args({"ischeme=1", "iorder=" + std::to_string(c.order), "fmax=10",
                                   "dt=" + num(rPass * DX / CP)}));
        EXPECT_EQ(r.mod.iorder, c.order);
        EXPECT_LT(periodicGrowth(c.order, rPass, 1500), 20.0);
        EXPECT_GT(periodicGrowth(c.order, 1.02 * limit, 1500), 1e6);
    }
    // The order-4 limit that used to stand for order 6 as well is unstable there.
    EXPECT_GT(periodicGrowth(6, 0.605, 1500), 1e6);
}

// End to end through the modelling program: the order-6 elastic scheme and the
// visco-acoustic scheme (Qp = 1) at a time step just inside their limits stay
// bounded for thousands of steps; a step that the old limits let through (order-4
// constant, relaxed velocity) is refused, and forced through with disable_check
// it blows up.
TEST_F(GridChecks, RunsAtTheLimitStayBoundedEndToEnd)
{
    const std::string run = dir + "/run";
    ASSERT_EQ(std::system(("mkdir -p '" + run + "'").c_str()), 0);
    FixtureBatch fx;
    fx.add("su", run + "/cp.su", constModelJson(60, 60, 5.0f, 2000.0f));
    fx.add("su", run + "/ro.su", constModelJson(60, 60, 5.0f, 1000.0f));
    fx.add("su", run + "/cs.su", constModelJson(60, 60, 5.0f, 1000.0f));
    fx.add("su", run + "/wav.su",
           R"({"ns":200,"ntr":1,"hdr":{"trid":1,"dt":1000},"values":{"kind":"ricker","dt":0.001,"f":15,"t0":0.08}})");
    fx.run(run);

    auto tremora = [&](const std::string &scheme, double dt, const std::string &extra) {
        std::string cmd = "cd '" + run + "' && rm -f recv*.su && OMP_NUM_THREADS=2 " +
                          TREMORA_BIN + " file_cp=cp.su file_den=ro.su file_cs=cs.su " + scheme +
                          " file_src=wav.su fmax=20 ntaper=10 xsrc=150 zsrc=150 zrcv1=100 "
                          "zrcv2=100 dtrcv=0.02 tmod=4 dt=" + num(dt) + " " + extra +
                          " > log.txt 2>&1";
        int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    };
    struct Case {
        const char *scheme;
        double limit;   // largest stable dt
        double oldDt;   // a dt the old check accepted
    };
    const double h = 5.0 / 2000.0;
    const std::vector<Case> cases = {
        {"ischeme=3 iorder=6", h / (std::sqrt(2.0) * SUM6), 0.60 * h},
        {"ischeme=2", h / (std::sqrt(2.0) * SUM4 * unrelaxedSpeedUp(1.0)), 0.32 * h},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scheme);
        ASSERT_EQ(tremora(c.scheme, 0.998 * c.limit, ""), 0);
        std::string check = std::string(PYTHON3) + " " + fixtureScript() + " bounded '" + run +
                            "/recv_rvz.su'";
        EXPECT_EQ(std::system(check.c_str()), 0) << "the wavefield grows at an accepted dt";

        EXPECT_EQ(tremora(c.scheme, c.oldDt, ""), 1);
        EXPECT_EQ(std::system(("grep -q 'leaving program' '" + run + "/log.txt'").c_str()), 0);
        EXPECT_NE(tremora(c.scheme, c.oldDt, "disable_check=1"), 0);
    }
}
