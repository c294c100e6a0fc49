// Header probes of model and signature files on files crafted with numpy: header
// words and their scales, spacings, value ranges, the frequency estimate against
// the analytic spectrum of a Gaussian pulse, and every malformed file refused.
#include "test_params_support.h"

#include <cmath>

using namespace setup_test;

namespace {

class Probe : public ::testing::Test {
protected:
    static std::string dir;
    static void TearDownTestSuite() { removeScratch(dir); }
    static void SetUpTestSuite() { dir = scratchDir("probe"); }
    void SetUp() override { setArgs({"verbose=0"}); }
    // Files are queued with file() and written together by write().
    FixtureBatch fx;
    std::string file(const std::string &name, const std::string &json)
    {
        std::string path = dir + "/" + name;
        fx.add("su", path, json);
        return path;
    }
    void write() { fx.run(dir); }
};
std::string Probe::dir;

struct ModelProbe {
    int n1 = -1, n2 = -1, axis = -1;
    float d1 = -1, d2 = -1, f1 = -1, f2 = -1, min = -1, max = -1;
};

ModelProbe probeModel(const std::string &path, int zeroSkip)
{
    ModelProbe p;
    getModelInfo(path.c_str(), &p.n1, &p.n2, &p.d1, &p.d2, &p.f1, &p.f2, &p.min, &p.max, &p.axis,
                 zeroSkip, 0);
    return p;
}

struct WaveletProbe {
    int n1 = -1, n2 = -1;
    float dt = -1, d2 = -1, tstart = -1, fmax = -7;
};

WaveletProbe probeWavelet(const std::string &path)
{
    WaveletProbe p;
    getWaveletInfo(path.c_str(), &p.n1, &p.n2, &p.dt, &p.d2, &p.tstart, &p.fmax, 0);
    return p;
}

} // namespace

TEST_F(Probe, ModelHeaderSpacingOriginAndRange)
{
    // Trace 0 is all zeros (water), the rest holds 1500..1520 with one 1490.
    std::string values = "[";
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 3; j++) {
            float v = i == 0 ? 0.0f : 1500.0f + 5 * i + j;
            if (i == 2 && j == 1) v = 1490.0f;
            values += (values.size() > 1 ? "," : "") + std::to_string(v);
        }
    values += "]";
    std::string p = file("m.su", R"({"ns":3,"ntr":4,"hdr":{"trid":130,"d1":5,"d2":5,"f1":10,"f2":-20},
        "values":{"kind":"array","data":)" + values + "}}");
    std::string q = file("x.su", R"({"ns":2,"ntr":2,"hdr":{"trid":1,"d1":5,"d2":5.02},
        "values":{"kind":"const","v":0}})");
    write();
    ModelProbe vel = probeModel(p, 1);
    EXPECT_EQ(vel.n1, 3);
    EXPECT_EQ(vel.n2, 4);
    EXPECT_FLOAT_EQ(vel.d1, 5.0f);
    EXPECT_FLOAT_EQ(vel.d2, 5.0f);
    EXPECT_FLOAT_EQ(vel.f1, 10.0f);
    EXPECT_FLOAT_EQ(vel.f2, -20.0f);
    EXPECT_FLOAT_EQ(vel.min, 1490.0f);  // zeros never lower the velocity minimum
    EXPECT_FLOAT_EQ(vel.max, 1517.0f);
    EXPECT_EQ(vel.axis, 1);
    ModelProbe den = probeModel(p, 0);
    EXPECT_FLOAT_EQ(den.min, 0.0f);  // a density probe sees every zero

    ModelProbe flat = probeModel(q, 1);
    EXPECT_EQ(flat.axis, 0);
    EXPECT_FLOAT_EQ(flat.min, 0.0f);  // all zero: the minimum is 0
    EXPECT_FLOAT_EQ(flat.d2, 5.02f);  // 0.4 % apart is still a square grid
}

// A spacing that rounds to zero at a millimetre is replaced by the dx parameter;
// without it, or with a spacing ratio of 0.6 %, the probe refuses the file.
TEST_F(Probe, ModelSpacingReplacedOrRefused)
{
    struct Case {
        const char *name;
        float d1, d2;
        const char *dx;      // dx parameter, or null
        float expect;        // resulting spacing, or 0 for a refusal
        const char *message;
    };
    const std::vector<Case> cases = {
        {"both zero with dx", 0, 0, "dx=5", 5, nullptr},
        {"d1 below a millimetre with dx", 0.0004f, 0.0004f, "dx=2.5", 2.5f, nullptr},
        {"d2 zero with dx", 5, 0, "dx=5", 5, nullptr},
        {"both zero without dx", 0, 0, nullptr, 0, "dx is equal to zero use parameter dx="},
        {"d2 zero without dx", 5, 0, nullptr, 0, "dx is equal to zero use parameter dx="},
        {"negative dx", 0, 0, "dx=-5", 0, "dx=-5 must be a positive grid spacing"},
        {"d2 0.6 % off", 5, 5.03f, nullptr, 0, "dx and dz are different in the model !"},
        {"negative spacing", -5, -5, nullptr, 0, "spacings d1=-5 and d2=-5 must be positive"},
    };
    std::vector<std::string> paths;
    for (const Case &c : cases) {
        char json[256];
        snprintf(json, sizeof json,
                 "{\"ns\":4,\"ntr\":3,\"hdr\":{\"d1\":%.9g,\"d2\":%.9g},\"values\":{\"kind\":"
                 "\"const\",\"v\":1500}}", c.d1, c.d2);
        paths.push_back(file("spacing" + std::to_string(paths.size()) + ".su", json));
    }
    write();
    for (size_t k = 0; k < cases.size(); k++) {
        const Case &c = cases[k];
        const std::string &p = paths[k];
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        if (c.dx) args.push_back(c.dx);
        setArgs(args.empty() ? std::vector<std::string>{"verbose=0"} : args);
        if (c.message) {
            EXPECT_EXIT(probeModel(p, 1), ::testing::ExitedWithCode(1), c.message);
        } else {
            ModelProbe m = probeModel(p, 1);
            EXPECT_FLOAT_EQ(m.d1, c.expect);
            EXPECT_FLOAT_EQ(m.d2, c.expect);
        }
    }
}

TEST_F(Probe, SignatureSamplingFromHeaderWords)
{
    struct Case {
        const char *name;
        const char *hdr;
        float dt, tstart;
    };
    const std::vector<Case> cases = {
        {"trid 1 with dt and delrt", R"("trid":1,"dt":4000,"delrt":-20,"d1":0.5,"f1":9,"d2":12)",
         0.004f, -0.02f},
        {"trid 0 dt 0: d1 and f1", R"("trid":0,"dt":0,"delrt":30,"d1":0.002,"f1":0.1,"d2":12)",
         0.002f, 0.1f},
        {"trid 1 dt 0: d1 with delrt", R"("trid":1,"dt":0,"delrt":30,"d1":0.003,"f1":5,"d2":12)",
         0.003f, 0.03f},
        {"trid 0 dt 1000", R"("trid":0,"dt":1000,"delrt":0,"d1":0.5,"f1":5,"d2":12)", 0.001f,
         0.0f},
    };
    std::vector<std::string> paths;
    for (const Case &c : cases)
        paths.push_back(file("w" + std::to_string(paths.size()) + ".su",
                             std::string(R"({"ns":64,"ntr":3,"hdr":{)") + c.hdr +
                                 R"(},"values":{"kind":"gauss","dt":0.004,"t0":0.1,
                                 "sigma":[0.01,0.01,0.01]}})"));
    write();
    for (size_t k = 0; k < cases.size(); k++) {
        const Case &c = cases[k];
        const std::string &p = paths[k];
        SCOPED_TRACE(c.name);
        WaveletProbe w = probeWavelet(p);
        EXPECT_EQ(w.n1, 64);
        EXPECT_EQ(w.n2, 3);
        EXPECT_FLOAT_EQ(w.dt, c.dt);
        EXPECT_FLOAT_EQ(w.tstart, c.tstart);
        EXPECT_FLOAT_EQ(w.d2, 12.0f);
    }
    WaveletProbe none;
    getWaveletInfo(nullptr, &none.n1, &none.n2, &none.dt, &none.d2, &none.tstart, &none.fmax, 0);
    EXPECT_EQ(none.n1, -1);  // no file: nothing is set
    EXPECT_FLOAT_EQ(none.fmax, -7.0f);
}

// |F(f)| of exp(-t^2/(2 s^2)) falls as exp(-2 pi^2 s^2 f^2): it drops below 1/400
// of its peak (at f = 0) at f* = sqrt(ln 400 / (2 pi^2 s^2)). The estimate is the
// frequency of the last bin above that level, so it lies within one bin below f*.
TEST_F(Probe, FrequencyEstimateOfGaussianPulsesIsThatOfTheLastTrace)
{
    const double dt = 0.001, t0 = 0.2;
    const int ns = 400;
    auto fstar = [](double s) { return std::sqrt(std::log(400.0) / (2 * M_PI * M_PI * s * s)); };
    char json[512];
    snprintf(json, sizeof json,
             "{\"ns\":%d,\"ntr\":3,\"hdr\":{\"trid\":1,\"dt\":1000},\"values\":{\"kind\":"
             "\"gauss\",\"dt\":%g,\"t0\":%g,\"sigma\":[0.004,0.02,0.008]}}", ns, dt, t0);
    std::string gauss = file("gauss.su", json);
    std::string data = "[";
    for (int k = 0; k < 2 * ns; k++) {
        double t = (k % ns) * dt, v;
        if (k < ns) v = std::exp(-(t - t0) * (t - t0) / (2 * 0.01 * 0.01));
        else v = (k % ns) == 50 ? 1.0 : 0.0;
        data += (k ? "," : "") + std::to_string(v);
    }
    data += "]";
    snprintf(json, sizeof json, "{\"ns\":%d,\"ntr\":2,\"hdr\":{\"trid\":1,\"dt\":1000},", ns);
    std::string spike =
        file("spike.su", std::string(json) + "\"values\":{\"kind\":\"array\",\"data\":" + data + "}}");
    std::string big = file("big.su", R"({"ns":64,"ntr":1,"hdr":{"trid":1,"dt":1000},
        "values":{"kind":"gauss","dt":0.001,"t0":0,"sigma":[0.005]}})");
    write();
    WaveletProbe w = probeWavelet(gauss);
    EXPECT_LE(w.fmax, fstar(0.008) + 1e-3);
    EXPECT_GT(w.fmax, fstar(0.008) - 1.0 / (ns * dt));
    // A trailing spike has a flat spectrum and never falls: the estimate stays
    // that of the trace before it.
    WaveletProbe s = probeWavelet(spike);
    EXPECT_LE(s.fmax, fstar(0.01) + 1e-3);
    EXPECT_GT(s.fmax, fstar(0.01) - 1.0 / (ns * dt));
    // A signature that starts at its peak is warned about, and the probe goes on.
    EXPECT_EXIT({ probeWavelet(big); fflush(stderr); _exit(0); }, ::testing::ExitedWithCode(0),
                "WARNING: file_src has a large amplitude 1.000000 at t=0\nThis will introduce");
}

// Coordinates use the scales of the first header for every trace; elevations
// (positive upwards) come back as depths.
TEST_F(Probe, TraceCoordinatesWithTheirScales)
{
    struct Case {
        int scalco, scalel;
        double xfac, zfac;
    };
    const std::vector<Case> cases = {{-1000, -1000, 1e-3, 1e-3}, {10, 100, 10, 100}, {0, 0, 1, 1}};
    std::vector<std::string> paths;
    for (const Case &c : cases) {
        char json[512];
        snprintf(json, sizeof json,
                 "{\"ns\":8,\"ntr\":3,\"hdr\":{\"trid\":1,\"dt\":1000},\"per\":{\"scalco\":[%d,7,7],"
                 "\"scalel\":[%d,7,7],\"gx\":[1500000,-2000,30],\"sx\":[10,20,-30],"
                 "\"gelev\":[-20000,400,0],\"selev\":[5,-6,7]}}", c.scalco, c.scalel);
        paths.push_back(file("coords" + std::to_string(paths.size()) + ".su", json));
    }
    write();
    for (size_t k = 0; k < cases.size(); k++) {
        const Case &c = cases[k];
        const std::string &p = paths[k];
        SCOPED_TRACE(c.scalco);
        float gx[3], sx[3], gz[3], sz[3];
        getWaveletHeaders(p.c_str(), 8, 3, gx, sx, gz, sz);
        const double gxv[3] = {1500000, -2000, 30}, sxv[3] = {10, 20, -30};
        const double gev[3] = {-20000, 400, 0}, sev[3] = {5, -6, 7};
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(gx[i], (float)(gxv[i] * c.xfac));
            EXPECT_FLOAT_EQ(sx[i], (float)(sxv[i] * c.xfac));
            EXPECT_FLOAT_EQ(gz[i], (float)(-gev[i] * c.zfac));
            EXPECT_FLOAT_EQ(sz[i], (float)(-sev[i] * c.zfac));
        }
    }
}

// Every defect of a file ends the program with a message naming the file; none
// is read past its end.
TEST_F(Probe, MalformedFilesAreRefused)
{
    struct Case {
        const char *name;
        const char *json;   // null: the file does not exist
        const char *message;
    };
    const std::vector<Case> cases = {
        {"missing", nullptr, "cannot open .* .*/nofile.su"},
        {"last trace cut short", R"({"ns":10,"ntr":3,"hdr":{"d1":5,"d2":5},"truncate":4})",
         "bad[0-9]+.su: .*not a whole number of traces of 10 samples"},
        {"only part of a header", R"({"ns":10,"ntr":1,"hdr":{"d1":5,"d2":5},"truncate":100})",
         "bad[0-9]+.su is shorter than one 240-byte trace header"},
        {"ns 0", R"({"ns":0,"ntr":3,"hdr":{"d1":5,"d2":5}})", "bad[0-9]+.su: the first trace header gives ns=0"},
        {"a trace of another length",
         R"({"ns":10,"ntr":3,"hdr":{"d1":5,"d2":5},"header_ns":{"2":12}})",
         "bad[0-9]+.su: trace 2 has ns=12 but the first trace ns=10"},
        {"header ns larger than the data", R"({"ns":10,"ntr":2,"hdr":{"d1":5,"d2":5},"header_ns":{"0":11}})",
         "bad[0-9]+.su: .*not a whole number of traces of 11 samples"},
    };
    std::vector<std::string> paths;
    for (const Case &c : cases)
        paths.push_back(c.json ? file("bad" + std::to_string(paths.size()) + ".su", c.json)
                               : dir + "/nofile.su");
    write();
    for (size_t k = 0; k < cases.size(); k++) {
        const Case &c = cases[k];
        const std::string &p = paths[k];
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(probeModel(p, 1), ::testing::ExitedWithCode(1), c.message);
        EXPECT_EXIT(probeWavelet(p), ::testing::ExitedWithCode(1), c.message);
        float v[4];
        EXPECT_EXIT(getWaveletHeaders(p.c_str(), 10, 3, v, v, v, v), ::testing::ExitedWithCode(1),
                    "");
    }
}
