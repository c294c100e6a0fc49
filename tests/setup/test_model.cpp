// The medium reader against an independent numpy computation of the staggered
// coefficients of random heterogeneous models, for every edge mix: the model block
// of each array, its absorbing zones (nearest model value) and the untouched
// stencil margin; the relaxation times against the standard-linear-solid law.
#include "test_params_support.h"

#include <cmath>

using namespace setup_test;

namespace {

const float DX = 5.0f;

// One array per coefficient that readModel fills, each of the full padded size. They start at
// zero, so any nonzero value found later in the stencil margin must have been written by the
// reader.
struct Arrays {
    std::vector<float> bx, bz, p, lam, mu, sig, epsS, epsP;
    explicit Arrays(size_t n) : bx(n), bz(n), p(n), lam(n), mu(n), sig(n), epsS(n), epsP(n) {}
};

bool absorbingEdge(int e) { return e == 2 || e == 4; }

// Describes one padded array to checkBlock. The array is borrowed through a pointer and must
// outlive the check.
struct Block {
    const char *name;
    const std::vector<float> *got;
    // Padded column and row of model point (0,0), not of the first absorbing column or row.
    int c0, r0;
    std::vector<float> expected;  // nx * nz model values, trace after trace; empty: zero array
};

// Checks one padded array: model block against the oracle, zones against the
// nearest model point of the array itself, everything else zero.
void checkBlock(const Block &b, const Records &r)
{
    const ModelGrid &m = r.mod;
    // An edge that is neither 2 nor 4 gets width 0, so on that side the zone ends with the model
    // and the cells beyond it must be zero.
    const int w = r.bnd.ntaper;
    const int L = absorbingEdge(r.bnd.left) ? w : 0, R = absorbingEdge(r.bnd.right) ? w : 0;
    const int T = absorbingEdge(r.bnd.top) ? w : 0, B = absorbingEdge(r.bnd.bottom) ? w : 0;
    const std::vector<float> &a = *b.got;
    // Stops after five mismatches, so that one misplaced block does not flood the log with a
    // failure per grid point.
    int bad = 0;
    for (int c = 0; c < m.paddedNx && bad < 5; c++) {
        for (int z = 0; z < m.paddedNz && bad < 5; z++) {
            float v = a[idx(c, z, m.paddedNz)];
            // Model indices, negative in the left and top zones. With ioPx = 1 and a left width of
            // 5, c0 is 6 for the pressure points: column 1 gives i = -5, the outermost zone
            // column, and column 0 gives i = -6, the margin.
            int i = c - b.c0, j = z - b.r0;
            bool inModel = i >= 0 && i < m.nx && j >= 0 && j < m.nz;
            bool inZone = i >= -L && i < m.nx + R && j >= -T && j < m.nz + B;
            if (b.expected.empty() || !inZone) {
                if (v != 0.0f) { ADD_FAILURE() << b.name << " not zero at " << c << "," << z; bad++; }
            } else if (inModel) {
                float e = b.expected[(size_t)i * m.nz + j];
                // The negated comparison also catches NaN, which a plain "greater than" would let
                // through. The tiny absolute term matters where e is 0, as for mu in a cs=0 layer.
                if (!(std::fabs(v - e) <= 2e-6f * std::fabs(e) + 1e-30f)) {
                    ADD_FAILURE() << b.name << " model point " << i << "," << j << ": " << v
                                  << " expected " << e;
                    bad++;
                }
            } else {
                // Clamping both indices gives the nearest model point; in a corner zone that is
                // the corner of the model. The comparison is exact because a zone value has to be
                // a plain repeat, while the model block alone carries the rounding tolerance.
                int ic = std::min(std::max(i, 0), m.nx - 1), jc = std::min(std::max(j, 0), m.nz - 1);
                float e = a[idx(b.c0 + ic, b.r0 + jc, m.paddedNz)];
                if (v != e) {
                    ADD_FAILURE() << b.name << " zone point " << c << "," << z << ": " << v
                                  << " expected the model value " << e;
                    bad++;
                }
            }
        }
    }
}

// Quality factor of a standard linear solid at angular frequency w.
double slsQ(double w, double tauEps, double tauSig)
{
    // With w tauEps = 2.41421 and w tauSig = 0.41421 the product is 1 and the difference 2, so Q =
    // (1 + 1) / 2 = 1. Equal times mean no loss and divide by zero.
    return (1.0 + w * w * tauEps * tauSig) / (w * (tauEps - tauSig));
}

struct ModelCase {
    const char *name;
    int nz, nx, seed;
    // Written without a leading comma; the test adds one when the string is not empty.
    std::string fixture;             // extra JSON members of the model fixture
    std::vector<std::string> extra;  // parameters
    bool qpFile, qsFile;
};

class Medium : public ::testing::Test {
protected:
    static std::string root;
    static void TearDownTestSuite() { removeScratch(root); }
    static void SetUpTestSuite() { root = scratchDir("model"); }
};
std::string Medium::root;

} // namespace

TEST_F(Medium, CoefficientsMatchAnIndependentComputationForEveryEdgeMix)
{
    const std::vector<ModelCase> cases = {
        {"elastic, default edges, fluid top and a cs=0 layer", 12, 9, 1,
         R"("zero_top":2,"cs_zero_rows":[6,7])", {"ischeme=3", "ntaper=5"}, false, false},
        {"visco-elastic, all absorbing, Q files", 10, 8, 2, "",
         {"ischeme=4", "top=4", "ntaper=4", "fw=20"}, true, true},
        {"acoustic, pml sides, rigid bottom, fluid top", 11, 7, 3, R"("zero_top":1)",
         {"ischeme=1", "left=2", "right=2", "bottom=3", "npml=3"}, false, false},
        {"visco-acoustic, all free, constant Q", 9, 10, 4, "",
         {"ischeme=2", "top=1", "bottom=1", "left=1", "right=1", "Qp=30", "ntaper=3"}, false,
         false},
        {"elastic order 6, tapered top over a fluid layer", 10, 9, 5, R"("zero_top":3)",
         {"ischeme=3", "iorder=6", "taptop=1", "ntaper=3"}, false, false},
        {"visco-elastic, Qp file, constant Qs, right taper only", 8, 8, 6, "",
         {"ischeme=4", "left=1", "bottom=3", "Qs=15", "ntaper=2"}, true, false},
        {"one trace", 7, 1, 7, R"("cs_zero_rows":[3,3])", {"ischeme=3", "top=4", "ntaper=2", "zrcv2=30", "dzrcv=5"}, false, false},
        {"one sample per trace", 1, 6, 8, "", {"ischeme=3", "ntaper=2"}, false, false},
        {"qr scheme", 8, 9, 9, "", {"ischeme=-1", "top=4", "ntaper=3"}, false, false},
    };
    FixtureBatch fx;
    for (const ModelCase &c : cases) {
        // The seed also names the directory, so it must differ between cases or one model would
        // overwrite another.
        std::string dir = root + "/m" + std::to_string(c.seed);
        ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
        char json[256];
        // snprintf cuts the text at 255 characters; a long fixture string needs a larger buffer to
        // remain valid JSON.
        snprintf(json, sizeof json, "{\"nz\":%d,\"nx\":%d,\"dx\":%g,\"dt\":0.0005,\"seed\":%d%s%s}",
                 c.nz, c.nx, DX, c.seed, c.fixture.empty() ? "" : ",", c.fixture.c_str());
        fx.add("model", dir, json);
    }
    fx.run(root);
    for (const ModelCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = root + "/m" + std::to_string(c.seed);

        // The random models are there to test the coefficients, so disable_check keeps the
        // stability and dispersion checks from ending the set-up.
        std::vector<std::string> args = {"file_cp=" + dir + "/cp.su", "file_den=" + dir + "/ro.su",
                                         "file_cs=" + dir + "/cs.su", "dt=0.0005", "tmod=0.01",
                                         "fmax=10", "wav_random=1", "disable_check=1"};
        if (c.qpFile) args.push_back("file_qp=" + dir + "/qp.su");
        if (c.qsFile) args.push_back("file_qs=" + dir + "/qs.su");
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Records r = runSetup(args);
        const ModelGrid &m = r.mod;
        // For the first case this is (12 + 4 + 5) * (9 + 4 + 10) = 483 points: model, stencil
        // margin and absorbing zones.
        const size_t n = (size_t)m.paddedNz * m.paddedNx;
        Arrays a(n);
        readModel(m, r.bnd, a.bx.data(), a.bz.data(), a.p.data(), a.lam.data(), a.mu.data(),
                  a.sig.data(), a.epsS.data(), a.epsP.data());

        const size_t nm = (size_t)c.nz * c.nx;
        auto expect = [&](const char *name) { return readFloats(dir + "/exp_" + name + ".bin", nm); };
        const int L = absorbingEdge(r.bnd.left) ? r.bnd.ntaper : 0;
        const int T = absorbingEdge(r.bnd.top) ? r.bnd.ntaper : 0;
        // The stress ranges begin at the absorbing zone, hence the shift by L and T to reach the
        // model. The velocity ranges cover the model only, so buoyVx and buoyVz below take theirs
        // unshifted.
        const int pc = m.ioPx + L, pr = m.ioPz + T;
        const bool elastic = m.ischeme > 2, visco = m.ischeme == 2 || m.ischeme == 4;
        // An empty expectation makes checkBlock demand zeros everywhere, which is how arrays
        // unused by a scheme are checked. The qr scheme, -1, counts as neither elastic nor visco.
        std::vector<float> none;
        checkBlock({"buoyVx", &a.bx, m.ioXx, m.ioXz, expect("buoyVx")}, r);
        checkBlock({"buoyVz", &a.bz, m.ioZx, m.ioZz, expect("buoyVz")}, r);
        checkBlock({"modP", &a.p, pc, pr, expect("modP")}, r);
        checkBlock({"modLambda", &a.lam, pc, pr, elastic ? expect("modLambda") : none}, r);
        checkBlock({"modMu", &a.mu, m.ioTx + L, m.ioTz + T, elastic ? expect("modMu") : none}, r);
        if (!visco) {
            checkBlock({"relaxSigma", &a.sig, pc, pr, none}, r);
            checkBlock({"relaxEpsP", &a.epsP, pc, pr, none}, r);
        }
        if (m.ischeme != 4) checkBlock({"relaxEpsS", &a.epsS, pc, pr, none}, r);
        if (!visco) continue;

        // The relaxation times give back the input Q at the reference frequency,
        // fw in Hz.
        const double w = 2.0 * M_PI * m.fw;
        // Without a Q file the constant parameter applies to every model point.
        std::vector<float> qp = c.qpFile ? expect("qp") : std::vector<float>(nm, m.Qp);
        std::vector<float> qs = c.qsFile ? expect("qs") : std::vector<float>(nm, m.Qs);
        for (int i = 0; i < c.nx; i++)
            for (int j = 0; j < c.nz; j++) {
                // Both relaxation times of strain are read at the pressure points, epsS included,
                // although modMu sits on the shear points.
                int k = idx(pc + i, pr + j, m.paddedNz);
                // The reader stores the reciprocal of the stress relaxation time.
                double tauSig = 1.0 / a.sig[k];
                ASSERT_NEAR(slsQ(w, a.epsP[k], tauSig), qp[(size_t)i * c.nz + j],
                            2e-4 * qp[(size_t)i * c.nz + j]) << "Qp at " << i << "," << j;
                if (m.ischeme == 4) {
                    ASSERT_NEAR(slsQ(w, a.epsS[k], tauSig), qs[(size_t)i * c.nz + j],
                                2e-4 * qs[(size_t)i * c.nz + j]) << "Qs at " << i << "," << j;
                }
            }
        // Zones of the relaxation arrays repeat their nearest model point as well.
        auto own = [&](const std::vector<float> &v) {
            // Cuts the model block out of the array itself. The model comparison in checkBlock
            // then holds for any finite value, leaving the zones and the zero margin as the real
            // test; the values were covered by the Q check above.
            std::vector<float> e(nm);
            for (int i = 0; i < c.nx; i++)
                for (int j = 0; j < c.nz; j++)
                    e[(size_t)i * c.nz + j] = v[idx(pc + i, pr + j, m.paddedNz)];
            return e;
        };
        checkBlock({"relaxSigma", &a.sig, pc, pr, own(a.sig)}, r);
        checkBlock({"relaxEpsP", &a.epsP, pc, pr, own(a.epsP)}, r);
        if (m.ischeme == 4) checkBlock({"relaxEpsS", &a.epsS, pc, pr, own(a.epsS)}, r);
    }
}
