// The padded grid, its loop bounds, the edges, the absorbing width and the taper
// profiles that getParameters builds, checked through invariants of the staggered
// scheme rather than through the formulas that produce them.
#include "test_params_support.h"

#include <cmath>

using namespace setup_test;

namespace {

const int NZ = 40, NX = 50;
const float DX = 4.0f;

class GridRecords : public ::testing::Test {
protected:
    static std::string dir;
    static void TearDownTestSuite() { removeScratch(dir); }
    static void SetUpTestSuite()
    {
        dir = scratchDir("grid");
        FixtureBatch fx;
        fx.add("su", dir + "/cp.su", constModelJson(NZ, NX, DX, 2000.0f));
        fx.add("su", dir + "/ro.su", constModelJson(NZ, NX, DX, 1800.0f));
        fx.add("su", dir + "/cs.su", constModelJson(NZ, NX, DX, 1200.0f));
        fx.run(dir);
    }
    static std::vector<std::string> base()
    {
        return {"file_cp=" + dir + "/cp.su", "file_den=" + dir + "/ro.su",
                "file_cs=" + dir + "/cs.su", "dt=0.0005", "tmod=0.1", "wav_random=1"};
    }
};
std::string GridRecords::dir;

bool absorbingEdge(int e) { return e == 2 || e == 4; }

// Half-width of the difference operator the kernel of a scheme applies: the visco,
// SH and qr kernels are of fourth order whatever iorder says.
int kernelHalfWidth(const ModelGrid &m)
{
    if (m.ischeme == 2 || m.ischeme == 4 || m.ischeme == -1 || m.sh) return 2;
    return m.iorder / 2;
}

// Every read of a staggered difference operator of half-width k from every point
// of every update range stays inside the padded grid, the velocity ranges cover
// exactly the model, the stress ranges the model plus the absorbing zones, and
// the staggered points sit where the coefficients of the medium reader put them.
void checkGridInvariants(const Records &r)
{
    const ModelGrid &m = r.mod;
    const BoundaryConditions &b = r.bnd;
    const int k = kernelHalfWidth(m);
    const int pnz = m.paddedNz, pnx = m.paddedNx;
    const int L = absorbingEdge(b.left) ? b.ntaper : 0, R = absorbingEdge(b.right) ? b.ntaper : 0;
    const int T = absorbingEdge(b.top) ? b.ntaper : 0, B = absorbingEdge(b.bottom) ? b.ntaper : 0;

    auto inside = [](int lo, int hi, int n, const char *what) {
        EXPECT_GE(lo, 0) << what;
        EXPECT_LT(hi, n) << what;
    };
    // vx: d/dx of p, txx backward in x; d/dz of txz forward in z.
    inside(m.ioXx - k, m.ieXx - 1 + k - 1, pnx, "vx columns");
    inside(m.ioXz - k + 1, m.ieXz - 1 + k, pnz, "vx rows");
    // vz: d/dz of p, tzz backward in z; d/dx of txz forward in x.
    inside(m.ioZz - k, m.ieZz - 1 + k - 1, pnz, "vz rows");
    inside(m.ioZx - k + 1, m.ieZx - 1 + k, pnx, "vz columns");
    // p, txx, tzz: forward differences of vx in x and vz in z.
    inside(m.ioPx - k + 1, m.iePx - 1 + k, pnx, "p columns");
    inside(m.ioPz - k + 1, m.iePz - 1 + k, pnz, "p rows");
    // txz: backward differences of vx in z and vz in x.
    inside(m.ioTx - k, m.ieTx - 1 + k - 1, pnx, "txz columns");
    inside(m.ioTz - k, m.ieTz - 1 + k - 1, pnz, "txz rows");

    EXPECT_EQ(m.ieXx - m.ioXx, m.nx);
    EXPECT_EQ(m.ieXz - m.ioXz, m.nz);
    EXPECT_EQ(m.ieZx - m.ioZx, m.nx);
    EXPECT_EQ(m.ieZz - m.ioZz, m.nz);
    EXPECT_EQ(m.iePx - m.ioPx, m.nx + L + R);
    EXPECT_EQ(m.iePz - m.ioPz, m.nz + T + B);
    EXPECT_EQ(m.ieTx - m.ioTx, m.nx + L + R);
    EXPECT_EQ(m.ieTz - m.ioTz, m.nz + T + B);
    // The stencil margin around the stress ranges totals iorder rows and columns.
    EXPECT_EQ(pnx - (m.iePx - m.ioPx), m.iorder);
    EXPECT_EQ(pnz - (m.iePz - m.ioPz), m.iorder);

    // Model point i of p sits at ioPx + L + i; vx of that point lies half a cell
    // towards point i + 1, vz half a cell towards row j + 1, txz in between both.
    const int p0x = m.ioPx + L, p0z = m.ioPz + T;
    EXPECT_EQ(m.ioXx, p0x + 1);
    EXPECT_EQ(m.ioXz, p0z);
    EXPECT_EQ(m.ioZx, p0x);
    EXPECT_EQ(m.ioZz, p0z + 1);
    EXPECT_EQ(m.ioTx, p0x + 1 - L);
    EXPECT_EQ(m.ioTz, p0z + 1 - T);

    EXPECT_EQ(b.npml, b.ntaper);
    ASSERT_NE(b.surface, nullptr);
    for (int i = 0; i < pnz + pnx; i++) ASSERT_EQ(b.surface[i], m.ioPz) << "surface " << i;

    if (b.ntaper == 0) {
        EXPECT_EQ(b.taperProfile, nullptr);
        EXPECT_EQ(b.taperProfileHalf, nullptr);
        EXPECT_EQ(b.taperCorner, nullptr);
        return;
    }
    // Gaussian profiles: exp(-(j^2+k^2)a^2) factorises, the half-point profile
    // lies between its neighbours, and the first point is untouched.
    const int n = b.ntaper;
    EXPECT_EQ(b.taperProfile[0], 1.0f);
    for (int i = 0; i < n; i++) {
        if (i + 1 < n) {
            EXPECT_LT(b.taperProfileHalf[i], b.taperProfile[i]);
            EXPECT_GT(b.taperProfileHalf[i], b.taperProfile[i + 1]);
        }
        for (int j = 0; j < n; j++)
            ASSERT_NEAR(b.taperCorner[i * n + j], b.taperProfile[i] * b.taperProfile[j], 2e-6f);
    }
}

struct EdgeCase {
    const char *name;
    std::vector<std::string> extra;
    int top, bottom, left, right, ntaper;
};

} // namespace

// ntaper by default: 3 * NINT(cp_max / fmax / dx) = 3 * NINT(2000 / 50 / 4) = 30.
TEST_F(GridRecords, EdgesWidthsAndBoundsForEachOrderAndEdgeMix)
{
    const std::vector<EdgeCase> cases = {
        {"defaults", {}, 1, 4, 4, 4, 30},
        {"taptop", {"taptop=1"}, 4, 4, 4, 4, 30},
        {"taptop with explicit top", {"taptop=1", "top=3"}, 3, 4, 4, 4, 30},
        {"order 2 acoustic", {"ischeme=1", "iorder=2"}, 1, 4, 4, 4, 30},
        {"order 6 acoustic", {"ischeme=1", "iorder=6"}, 1, 4, 4, 4, 30},
        {"order 6 elastic", {"iorder=6"}, 1, 4, 4, 4, 30},
        {"all free", {"top=1", "bottom=1", "left=1", "right=1"}, 1, 1, 1, 1, 30},
        {"all rigid", {"top=3", "bottom=3", "left=3", "right=3"}, 3, 3, 3, 3, 30},
        {"all tapered", {"top=4", "ntaper=15"}, 4, 4, 4, 4, 15},
        {"acoustic pml", {"ischeme=1", "top=2", "bottom=2", "left=2", "right=2", "npml=12"},
         2, 2, 2, 2, 12},
        {"mixed", {"ischeme=1", "top=4", "bottom=1", "left=2", "right=3", "ntaper=7"},
         4, 1, 2, 3, 7},
        {"npml when ntaper is 0", {"ntaper=0", "npml=20"}, 1, 4, 4, 4, 20},
        {"ntaper overrides npml", {"ntaper=15", "npml=20"}, 1, 4, 4, 4, 15},
        {"ntaper 0 without npml", {"ntaper=0"}, 1, 4, 4, 4, 30},
        {"width 0", {"ntaper=0", "npml=0", "top=4"}, 4, 4, 4, 4, 0},
        {"visco-acoustic order 6", {"ischeme=2", "iorder=6", "Qp=50", "fmax=30"}, 1, 4, 4, 4, 51},
        {"qr scheme", {"ischeme=-1", "ntaper=9"}, 1, 4, 4, 4, 9},
        {"SH", {"ischeme=1", "sh=1"}, 1, 4, 4, 4, 30},
    };
    for (const EdgeCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = base();
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Records r = runSetup(args);
        EXPECT_EQ(r.bnd.top, c.top);
        EXPECT_EQ(r.bnd.bottom, c.bottom);
        EXPECT_EQ(r.bnd.left, c.left);
        EXPECT_EQ(r.bnd.right, c.right);
        EXPECT_EQ(r.bnd.ntaper, c.ntaper);
        EXPECT_EQ(r.mod.nz, NZ);
        EXPECT_EQ(r.mod.nx, NX);
        checkGridInvariants(r);
    }
}

// The fixed points the rest of the system relies on for the default set-up:
// the pressure range starts at row and column 1, vx at column 2 + ntaper, row 1.
TEST_F(GridRecords, DefaultSetUpStartsWhereTheKernelsExpect)
{
    Records r = runSetup(base());
    EXPECT_EQ(r.mod.ischeme, 3);
    EXPECT_EQ(r.mod.iorder, 4);
    EXPECT_EQ(r.mod.ioPx, 1);
    EXPECT_EQ(r.mod.ioPz, 1);
    EXPECT_EQ(r.mod.ioXx, 2 + 30);
    EXPECT_EQ(r.mod.ioXz, 1);
    EXPECT_EQ(r.mod.paddedNz, NZ + 4 + 30);
    EXPECT_EQ(r.mod.paddedNx, NX + 4 + 60);
    EXPECT_EQ(r.mod.nt, 201);
    EXPECT_FLOAT_EQ(r.mod.dx, DX);
    EXPECT_FLOAT_EQ(r.mod.dz, DX);
    EXPECT_FLOAT_EQ(r.mod.cp_max, 2000.0f);
    EXPECT_FLOAT_EQ(r.mod.cs_min, 1200.0f);
    EXPECT_FLOAT_EQ(r.mod.ro_min, 1800.0f);
    EXPECT_FLOAT_EQ(r.bnd.R, 1e-5f);
    EXPECT_FLOAT_EQ(r.bnd.m, 2.0f);
    EXPECT_FLOAT_EQ(r.wav.fmax, 50.0f);
    EXPECT_STREQ(r.rec.file_rcv, "recv.su");
    EXPECT_STREQ(r.sna.file_snap, "snap.su");
    EXPECT_STREQ(r.sna.file_beam, "beam.su");
}

// Text fields are private copies: they survive the release of the parameter table.
TEST_F(GridRecords, TextFieldsOutliveTheParameterTable)
{
    std::vector<std::string> args = base();
    args.push_back("file_rcv=" + dir + "/out_rec.su");
    Records r = runSetup(args);
    setArgs({"unrelated=1"});
    int unrelated = 0;
    getparint("unrelated", &unrelated);  // rebuilds the table over new storage
    EXPECT_EQ(std::string(r.mod.file_cp), dir + "/cp.su");
    EXPECT_EQ(std::string(r.rec.file_rcv), dir + "/out_rec.su");
}

// The summary names the memory the grid arrays of the run will take.
TEST_F(GridRecords, VerboseReportsTheMemoryOfTheGrid)
{
    std::vector<std::string> args = base();
    args.push_back("verbose=1");
    EXPECT_EXIT({ runSetup(args); fflush(stderr); _exit(0); }, ::testing::ExitedWithCode(0),
                "taper lenght = 30 points.*Memory for 10 grid arrays of 74 x 114 points");
}
