// Values no medium, signature or trace header can hold: each is refused when its file
// is probed, naming the file, the trace and the sample (or the header field), before
// anything is allocated; the legal extremes next to them (zero-velocity layers, fluids,
// cs = cp, positions just inside the 32-bit millimetre word) still run.
#include "test_params_support.h"

#include <cstring>

using namespace setup_test;

namespace {

const int NZ = 12, NX = 10;
const float DX = 4.0f;

// A model file of NX traces of NZ samples: `fill` everywhere, `bad` at the listed
// (trace, sample) points; hdr is extra JSON of the header ("" for none).
std::string modelJson(float fill, std::vector<std::pair<int, int>> at, const char *bad,
                      const std::string &hdr = "")
{
    std::string v = "[";
    char num[32];
    for (int i = 0; i < NX; i++)
        for (int j = 0; j < NZ; j++) {
            bool hit = false;
            for (auto p : at) hit = hit || (p.first == i && p.second == j);
            snprintf(num, sizeof num, "%.9g", fill);
            v += std::string(i || j ? "," : "") + (hit ? bad : num);
        }
    char head[160];
    snprintf(head, sizeof head, "{\"ns\":%d,\"ntr\":%d,\"hdr\":{\"trid\":130,\"d1\":%g,\"d2\":%g%s%s},", NZ, NX,
             DX, DX, hdr.empty() ? "" : ",", hdr.c_str());
    return std::string(head) + "\"values\":{\"kind\":\"array\",\"data\":" + v + "]}}";
}

class Values : public ::testing::Test {
protected:
    static std::string dir;
    static void TearDownTestSuite() { removeScratch(dir); }
    static void SetUpTestSuite()
    {
        dir = scratchDir("values");
        FixtureBatch fx;
        auto add = [&](const char *name, const std::string &json) { fx.add("su", f(name), json); };
        add("cp.su", modelJson(2000, {}, "0"));
        add("ro.su", modelJson(1800, {}, "0"));
        add("cs.su", modelJson(1000, {}, "0"));
        add("q.su", modelJson(40, {}, "0"));
        add("cp_nan.su", modelJson(2000, {{2, 3}, {4, 0}}, "NaN"));
        add("cp_neg.su", modelJson(2000, {{1, 4}}, "-2000"));
        add("ro_inf.su", modelJson(1800, {{6, 11}}, "Infinity"));
        add("ro_neg.su", modelJson(-1800, {}, "0"));
        add("cs_neg.su", modelJson(1000, {{0, 9}}, "-1"));
        // S faster than P at (4, 6) and (7, 2): the first in storage order is named
        add("cs_fast.su", modelJson(1000, {{7, 2}, {4, 6}}, "2500"));
        add("q_nan.su", modelJson(40, {{3, 1}}, "NaN"));
        add("q_neg.su", modelJson(40, {{5, 5}}, "-40"));
        // zero P and S velocity on the top three rows (above the surface), a fluid of
        // cs = 0 below them, and cs = cp in the last trace: all legal
        std::string cpTop = "[", csTop = "[";
        for (int i = 0; i < NX; i++)
            for (int j = 0; j < NZ; j++) {
                const char *sep = i || j ? "," : "";
                cpTop += std::string(sep) + (j < 3 ? "0" : "2000");
                csTop += std::string(sep) + (j < 6 ? "0" : i == NX - 1 ? "2000" : "1000");
            }
        char head[128];
        snprintf(head, sizeof head, "{\"ns\":%d,\"ntr\":%d,\"hdr\":{\"trid\":130,\"d1\":%g,\"d2\":%g},", NZ, NX, DX,
                 DX);
        add("cp_top.su", std::string(head) + "\"values\":{\"kind\":\"array\",\"data\":" + cpTop + "]}}");
        add("cs_top.su", std::string(head) + "\"values\":{\"kind\":\"array\",\"data\":" + csTop + "]}}");
        // header fields that are not numbers, and origins beyond the millimetre word
        add("cp_f2nan.su", modelJson(2000, {}, "0", "\"f2\":NaN"));
        add("cp_d1inf.su", modelJson(2000, {}, "0", "\"d1\":Infinity"));
        add("ro_f1nan.su", modelJson(1800, {}, "0", "\"f1\":NaN"));
        add("cp_far.su", modelJson(2000, {}, "0", "\"f2\":1e7"));
        add("cp_deep.su", modelJson(2000, {}, "0", "\"f1\":-3e6"));
        // the last x is 2147483 m - 1 m: inside; 8 m further is not
        add("cp_edge.su", modelJson(2000, {}, "0", "\"f2\":2147446"));
        add("cp_over.su", modelJson(2000, {}, "0", "\"f2\":2147454"));
        add("cp_left.su", modelJson(2000, {}, "0", "\"f2\":-2147470"));
        // signatures
        add("sig.su", R"({"ns":100,"ntr":1,"hdr":{"trid":1,"dt":1000},"values":{"kind":"ricker","dt":0.001,"f":25,"t0":0.04}})");
        std::string sv = "[";
        for (int k = 0; k < 200; k++) sv += std::string(k ? "," : "") + (k == 130 ? "NaN" : "0");
        add("sig_nan.su", R"({"ns":100,"ntr":2,"hdr":{"trid":1,"dt":1000},"values":{"kind":"array","data":)" + sv +
                              "]}}");
        add("sig_d1nan.su",
            R"({"ns":100,"ntr":1,"hdr":{"trid":1,"dt":1000,"d1":NaN},"values":{"kind":"ricker","dt":0.001,"f":25,"t0":0.04}})");
        fx.run(dir);
    }
    static std::string f(const char *name) { return dir + "/" + name; }
    // An acoustic run with random signatures; extra parameters come last and win.
    static std::vector<std::string> acoustic(std::vector<std::string> extra)
    {
        std::vector<std::string> a = {"file_cp=" + f("cp.su"), "file_den=" + f("ro.su"), "ischeme=1",
                                      "dt=0.0005", "tmod=0.02", "wav_random=1", "fmax=30", "ntaper=5"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    static std::vector<std::string> elastic(std::vector<std::string> extra)
    {
        extra.insert(extra.begin(), {"ischeme=3", "file_cs=" + f("cs.su")});
        return acoustic(extra);
    }
};
std::string Values::dir;

} // namespace

TEST_F(Values, ModelValuesNoMediumHoldsAreRefusedAtTheirFirstSample)
{
    const std::vector<Refusal> cases = {
        {"P velocity not a number", acoustic({"file_cp=" + f("cp_nan.su")}),
         "file_cp .*cp_nan.su: trace 2 sample 3 \\(counted from 0\\) holds the P velocity nan; a model value "
         "must be a finite number"},
        {"negative P velocity", acoustic({"file_cp=" + f("cp_neg.su")}),
         "file_cp .*cp_neg.su: trace 1 sample 4 .* P velocity -2000; velocities cannot be negative \\(0 marks a "
         "layer above the surface\\)"},
        {"infinite density", acoustic({"file_den=" + f("ro_inf.su")}),
         "file_den .*ro_inf.su: trace 6 sample 11 .* density inf; a model value must be a finite number"},
        {"negative density everywhere", acoustic({"file_den=" + f("ro_neg.su")}),
         "file_den .*ro_neg.su: trace 0 sample 0 .* density -1800; densities must be positive"},
        {"negative S velocity", elastic({"file_cs=" + f("cs_neg.su")}),
         "file_cs .*cs_neg.su: trace 0 sample 9 .* S velocity -1; velocities cannot be negative \\(0 marks a "
         "fluid\\)"},
        {"S faster than P", elastic({"file_cs=" + f("cs_fast.su")}),
         "file_cs .*cs_fast.su: trace 4 sample 6 \\(counted from 0\\) holds the S velocity 2500 m/s, above the P "
         "velocity 2000 m/s of file_cp .*cp.su there"},
        {"Q not a number", acoustic({"ischeme=2", "file_qp=" + f("q_nan.su")}),
         "file_qp .*q_nan.su: trace 3 sample 1 .* quality factor nan"},
        {"negative Qs", elastic({"ischeme=4", "file_qs=" + f("q_neg.su")}),
         "file_qs .*q_neg.su: trace 5 sample 5 .* quality factor -40; quality factors must be positive"},
        {"signature sample not a number", acoustic({"file_src=" + f("sig_nan.su")}),
         "file_src .*sig_nan.su: trace 1 sample 30 \\(counted from 0\\) holds nan; a signature must hold finite"},
    };
    expectRefusals(cases);
    // Layers above the surface, fluids and a shear velocity equal to the P velocity run.
    Records r = runSetup(elastic({"file_cp=" + f("cp_top.su"), "file_cs=" + f("cs_top.su")}));
    EXPECT_FLOAT_EQ(r.mod.cp_min, 2000.0f);
    EXPECT_FLOAT_EQ(r.mod.cs_max, 2000.0f);
}

TEST_F(Values, HeaderFieldsThatAreNotNumbersOrDoNotFitAMillimetreWordAreRefused)
{
    const std::vector<Refusal> cases = {
        {"origin not a number", acoustic({"file_cp=" + f("cp_f2nan.su")}),
         "file_cp .*cp_f2nan.su: the first trace header gives f2=nan; spacings and origins must be finite"},
        // not a spacing of 0 that dx= could replace
        {"infinite spacing", acoustic({"file_cp=" + f("cp_d1inf.su"), "dx=4"}),
         "file_cp .*cp_d1inf.su: the first trace header gives d1=inf"},
        {"density origin not a number", acoustic({"file_den=" + f("ro_f1nan.su")}),
         "file_den .*ro_f1nan.su: the first trace header gives f1=nan"},
        {"signature interval not a number", acoustic({"file_src=" + f("sig_d1nan.su")}),
         "file_src .*sig_d1nan.su: the first trace header gives d1=nan"},
        {"model 10000 km out", acoustic({"file_cp=" + f("cp_far.su")}),
         "file_cp .*cp_far.su places the model at x=10000000.000..10000036.000 m .*32-bit integers, at most 2147483 m from "
         "0; shift the origin f2"},
        {"model 3000 km up", acoustic({"file_cp=" + f("cp_deep.su")}),
         "file_cp .*cp_deep.su places the model at depths z=-3000000.000..-2999956.000 m.* shift the origin f1"},
        {"last trace beyond the word", acoustic({"file_cp=" + f("cp_over.su")}),
         "places the model at x=2147454.000..2147490.000 m \\(10 traces 4 m apart\\)"},
        // a whole-grid snapshot reaches 5 taper columns further left than the model
        {"whole-grid snapshot beyond the word", acoustic({"file_cp=" + f("cp_left.su"), "snapwithbnd=1",
                                                          "tsnap1=0", "tsnap2=0.01", "dtsnap=0.01"}),
         "snapwithbnd=1: the whole-grid snapshots reach x=-2147490.000..-2147398.000 m with the absorbing strips"},
    };
    expectRefusals(cases);
    // Just inside the word the set-up runs, and so does the left model without the strips.
    Records r = runSetup(acoustic({"file_cp=" + f("cp_edge.su")}));
    EXPECT_FLOAT_EQ(r.mod.xmin + (NX - 1) * r.mod.dx, 2147482.0f);
    runSetup(acoustic({"file_cp=" + f("cp_left.su"), "tsnap1=0", "tsnap2=0.01", "dtsnap=0.01"}));
}

// At the edge of the word the receiver and source x of every trace header are the
// millimetres of the model positions, read back as plain 32-bit words.
TEST_F(Values, PositionsJustInsideTheWordAreWrittenUnwrapped)
{
    const std::string out = f("edge_rec.su");
    std::string cmd = std::string(TREMORA_BIN) + " file_cp=" + f("cp_edge.su") + " file_den=" + f("ro.su") +
                      " ischeme=1 dt=0.0005 tmod=0.01 wav_random=1 fmax=30 ntaper=5 xsrc=2147482 zsrc=8"
                      " rec_type_vz=0 file_rcv=" + out + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    FILE *fp = fopen(f("edge_rec_rp.su").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    unsigned char hdr[240];
    std::vector<float> samples;
    int k = 0;
    while (fread(hdr, 1, 240, fp) == 240) {
        int32_t sx, gx;
        uint16_t ns;
        std::memcpy(&sx, hdr + 72, 4);
        std::memcpy(&gx, hdr + 80, 4);
        std::memcpy(&ns, hdr + 114, 2);
        EXPECT_NEAR((double)sx, 2147482000.0, 256.0) << "trace " << k;
        // receivers every 4 m from the first model column, 2147446 m
        EXPECT_NEAR((double)gx, 2147446000.0 + 4000.0 * k, 256.0) << "trace " << k;
        samples.resize(ns);
        ASSERT_EQ(fread(samples.data(), 4, ns, fp), (size_t)ns);
        k++;
    }
    fclose(fp);
    EXPECT_EQ(k, NX);
}
