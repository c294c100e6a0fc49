// getParameters on whole argument lists: the time axis and the signature sampling
// decisions, the defaults that follow from them, and every refused input, which
// must end with status 1 and a sentence naming the value.
#include "test_params_support.h"

#include "fft.h"

#include <regex>

using namespace setup_test;

namespace {

// Both sizes are 20, and the hand-written JSON literals below repeat 20 as ns and ntr, so a change
// here must be made there too. The expected messages depend on it as well: they quote 19 or 20
// traces, 18 or 21 samples, and positions worked out from 20 samples per trace.
const int NZ = 20, NX = 20;

// Writes one set of small model and signature files for the whole suite and builds argument lists
// that refer to them. The tests start from base() or withSignature(), which describe runs that
// succeed, and add the few arguments under test. They then inspect the records that runSetup
// returns, the captured standard error, or the exit status of a child process. The files are
// shared, so a test must not overwrite one that another test reads.
class Params : public ::testing::Test {
protected:
    // Shared by all tests of the suite and empty until SetUpTestSuite runs. Paths must therefore
    // be built inside test bodies, not in static initialisers.
    static std::string dir;
    // removeScratch deletes only paths that start with /tmp/tremora_, so the plain /tmp that
    // scratchDir returns on failure is left alone.
    static void TearDownTestSuite() { removeScratch(dir); }
    // Google Test calls this once before the first test of the suite. The add calls merely queue
    // jobs; no file exists until fx.run starts the script, once for the whole list.
    static void SetUpTestSuite()
    {
        // This must come first, because each output path below is built from dir at the moment it
        // is queued.
        dir = scratchDir("params");
        FixtureBatch fx;
        // The set cp, ro, cs shares one 20 x 20 grid with 4 m spacing, so base() passes the check
        // that every model file matches file_cp. The files that follow deviate from it in one
        // respect each.
        fx.add("su", dir + "/cp.su", constModelJson(NZ, NX, 4.0f, 2000.0f));
        fx.add("su", dir + "/ro.su", constModelJson(NZ, NX, 4.0f, 1800.0f));
        fx.add("su", dir + "/cs.su", constModelJson(NZ, NX, 4.0f, 1200.0f));
        fx.add("su", dir + "/q50.su", constModelJson(NZ, NX, 4.0f, 50.0f));
        fx.add("su", dir + "/cp0.su", constModelJson(NZ, NX, 4.0f, 0.0f));
        // One trace too few here, one sample too many in cs_long.su and two samples too few in
        // q_small.su: the mismatches cover both dimensions and both directions.
        fx.add("su", dir + "/ro_short.su", constModelJson(NZ, NX - 1, 4.0f, 1800.0f));
        fx.add("su", dir + "/cs_long.su", constModelJson(NZ + 1, NX, 4.0f, 1200.0f));
        fx.add("su", dir + "/q_small.su", constModelJson(NZ - 2, NX, 4.0f, 50.0f));
        // A large model grid (dx = 20) for signatures sampled at 4 ms.
        fx.add("su", dir + "/cp20.su", constModelJson(NZ, NX, 20.0f, 2000.0f));
        // No shear file is made for the 20 m grid, since withSignature runs the acoustic scheme,
        // which needs no file_cs.
        fx.add("su", dir + "/ro20.su", constModelJson(NZ, NX, 20.0f, 1800.0f));
        std::string q0 = "[";
        // Values are stored trace after trace, so k = 77 is 3 * 20 + 17: trace 3, sample 17, the
        // position the refusal messages must name. The separator is wrapped in std::string because
        // two string literals cannot be joined with +.
        for (int k = 0; k < NZ * NX; k++) q0 += std::string(k ? "," : "") + (k == 77 ? "0" : "40");
        fx.add("su", dir + "/q_zero.su",
               R"({"ns":20,"ntr":20,"hdr":{"d1":4,"d2":4},"values":{"kind":"array","data":)" +
                   q0 + "]}}");
        std::string r0 = "[";
        // k = 5 lies in the first trace, so the expected message names trace 0 sample 5.
        for (int k = 0; k < NZ * NX; k++) r0 += std::string(k ? "," : "") + (k == 5 ? "0" : "1800");
        fx.add("su", dir + "/ro_zero.su",
               R"({"ns":20,"ntr":20,"hdr":{"d1":4,"d2":4},"values":{"kind":"array","data":)" +
                   r0 + "]}}");
        // The cut leaves a file that does not end on a trace boundary, which the reader has to
        // refuse instead of using the traces that are complete.
        fx.add("su", dir + "/cp_cut.su",
               R"({"ns":20,"ntr":20,"hdr":{"d1":4,"d2":4},"values":{"kind":"const","v":2000},"truncate":8})");
        // Gaussian signatures at 4 ms: the estimate is about 13.8 Hz.
        fx.add("su", dir + "/sig.su",
               R"({"ns":500,"ntr":1,"hdr":{"trid":1,"dt":4000},"values":{"kind":"gauss","dt":0.004,"t0":0.6,"sigma":[0.04]}})");
        // The header gives no interval although the samples are computed at 4 ms. A run with
        // dt=0.004 thus reads the pulse as it was made, and a run without dt= has no time step at
        // all.
        fx.add("su", dir + "/sig_dt0.su",
               R"({"ns":500,"ntr":1,"hdr":{"trid":0,"dt":0,"d1":0},"values":{"kind":"gauss","dt":0.004,"t0":0.6,"sigma":[0.04]}})");
        fx.add("su", dir + "/sig_cut.su",
               R"({"ns":500,"ntr":2,"hdr":{"trid":1,"dt":4000},"values":{"kind":"gauss","dt":0.004,"t0":0.6,"sigma":[0.04,0.04]},"truncate":12})");
        // A single unit sample among zeros has a flat amplitude spectrum, so no highest frequency
        // stands out. This forces the path where fmax must be given.
        std::string spike = "[";
        for (int k = 0; k < 100; k++) spike += std::string(k ? "," : "") + (k == 30 ? "1" : "0");
        fx.add("su", dir + "/sig_flat.su",
               R"({"ns":100,"ntr":1,"hdr":{"trid":1,"dt":4000},"values":{"kind":"array","data":)" +
                   spike + "]}}");
        // Must stay the last step: jobs added after it would not be written unless run were called
        // again.
        fx.run(dir);
    }
    // Gives the full path of a fixture file. It does not check that the file exists, so a mistyped
    // name shows up as a different refusal from the one expected.
    static std::string f(const char *name) { return dir + "/" + name; }
    // A valid elastic run without a signature file.
    static std::vector<std::string> base(std::vector<std::string> extra)
    {
        // The extra arguments go to the end of the list, and the tests rely on a later argument
        // replacing an earlier one of the same name: base({"dt=0"}) must be refused for dt=0 even
        // though dt=0.0005 comes first. No ischeme is given, so the default elastic scheme 3
        // applies. tmod / dt makes 100 steps, which keeps each run short.
        std::vector<std::string> a = {"file_cp=" + f("cp.su"), "file_den=" + f("ro.su"),
                                      "file_cs=" + f("cs.su"), "dt=0.0005", "tmod=0.05",
                                      "wav_random=1"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    // A valid acoustic run on the 20 m grid driven by the signature file sig.su.
    static std::vector<std::string> withSignature(std::vector<std::string> extra)
    {
        // Neither dt nor tmod is given, so both have to come from sig.su. The coarse grid makes
        // the 4 ms step usable: 2000 m/s * 0.004 s / 20 m is 0.4 of a cell per step, whereas the 4
        // m grid would give 2 cells, beyond what an explicit scheme can follow.
        std::vector<std::string> a = {"file_cp=" + f("cp20.su"), "file_den=" + f("ro20.su"),
                                      "ischeme=1", "file_src=" + f("sig.su")};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
};
// The static member needs this one definition outside the class.
std::string Params::dir;

} // namespace

TEST_F(Params, SignatureFileSetsTheTimeAxisAndItsResampling)
{
    // Defaults from the file: dt = 4 ms, tmod = 499 * 4 ms, fmax from the spectrum.
    Records r = runSetup(withSignature({}));
    EXPECT_FLOAT_EQ(r.mod.dt, 0.004f);
    // 500 samples enclose 499 intervals, so the span is 1.996 s and not 2 s. The step count then
    // adds one for time zero and comes back to 500.
    EXPECT_FLOAT_EQ(r.mod.tmod, 499 * 0.004f);
    EXPECT_EQ(r.mod.nt, 500);
    // ns and nt agree here because nothing is resampled. In the finer runs below, nt becomes the
    // resampled length.
    EXPECT_EQ(r.wav.ns, 500);
    EXPECT_EQ(r.wav.nt, 500);
    EXPECT_FLOAT_EQ(r.wav.fileDt, 0.004f);
    EXPECT_FLOAT_EQ(r.wav.dt, 0.004f);
    // The value is an estimate read from a sampled spectrum, hence the tolerance of 1 Hz.
    EXPECT_NEAR(r.wav.fmax, 13.8, 1.0);
    // fw was not given, so it follows the fmax found in the file, not a fixed default.
    EXPECT_FLOAT_EQ(r.mod.fw, 0.5f * r.wav.fmax);

    // Four times finer modelling: interpolated to s * optncr(ns) samples.
    auto fine = withSignature({"dt=0.001"});
    // EXPECT_EXIT runs the block in a child process and matches its standard error. A successful
    // set-up returns, so the block has to end the child itself; _exit does not flush stdio
    // buffers, hence the fflush before it.
    EXPECT_EXIT({ runSetup(fine); fflush(stderr); _exit(0); }, ::testing::ExitedWithCode(0),
                "file_src dt-scalefactor=4.000000 : wav.dt=4.000000e-03 ==interpolated==> "
                "mod.dt=1.000000e-03");
    // The child's records are lost with the child, so the same set-up runs again here to inspect
    // them.
    r = runSetup(fine);
    // The factor applies to the transform length optncr(500), not to the 500 samples of the file.
    EXPECT_EQ(r.wav.nt, 4 * optncr(500));
    EXPECT_FLOAT_EQ(r.wav.dt, 0.001f);
    // The 0.5 rounds to the nearest step, so a tmod slightly below 1.996 in float still gives 1996
    // steps, and 1997 with the one at time zero.
    EXPECT_EQ(r.mod.nt, (int)(r.mod.tmod * 1000.0f + 0.5) + 1);

    // A ratio that is not whole: the report gives the factor the length is stretched
    // by, and the resampled signature lasts as long as the file's.
    auto ratio = withSignature({"dt=0.0016", "disable_check=1"});
    EXPECT_EXIT({ runSetup(ratio); fflush(stderr); _exit(0); }, ::testing::ExitedWithCode(0),
                "file_src dt-scalefactor=2.500000 : wav.dt=4.000000e-03 ==interpolated==> "
                "mod.dt=1.600000e-03");
    r = runSetup(ratio);
    // 4 ms / 1.6 ms is 2.5, written as 5 / 2 in integers. The multiplication must come first, as 5
    // / 2 alone would give 2.
    EXPECT_EQ(r.wav.nt, 5 * optncr(500) / 2);
    // Equal duration is the property that matters: 2.5 times the samples at 1 / 2.5 of the
    // interval. A length rounded to a whole factor would stretch or shorten the pulse in time.
    EXPECT_NEAR(r.wav.nt * 0.0016, optncr(500) * 0.004, 1e-6);

    // Within a microsecond the two intervals are the same: no resampling.
    r = runSetup(withSignature({"dt=0.0040004"}));
    // The two intervals differ by 0.4 microseconds. The signature keeps its own 0.004 s and its
    // 500 samples, even though dt= was given.
    EXPECT_EQ(r.wav.nt, 500);
    EXPECT_FLOAT_EQ(r.wav.dt, 0.004f);

    // A coarser modelling step: the signatures take the modelling dt.
    r = runSetup(withSignature({"dt=0.005", "disable_check=1"}));
    // The ratio is 0.8 here, so this is the branch below one. Just the interval is checked, not
    // the resulting length.
    EXPECT_FLOAT_EQ(r.wav.dt, 0.005f);

    // A file without a sample interval is sampled at the given dt.
    r = runSetup(withSignature({"file_src=" + f("sig_dt0.su"), "dt=0.004", "fmax=12"}));
    // fileDt holds the dt= value in place of the zero in the header, and the default tmod is then
    // built from it. sig_dt0.su replaces the sig.su that withSignature put earlier in the list.
    EXPECT_FLOAT_EQ(r.wav.fileDt, 0.004f);
    EXPECT_FLOAT_EQ(r.wav.dt, 0.004f);
    EXPECT_FLOAT_EQ(r.mod.tmod, 499 * 0.004f);

    // No estimate from the spectrum is accepted once fmax is given.
    r = runSetup(withSignature({"file_src=" + f("sig_flat.su"), "fmax=12"}));
    // The same file without fmax= is refused in the refusal test below, so the given value must be
    // used before an estimate is demanded.
    EXPECT_FLOAT_EQ(r.wav.fmax, 12.0f);
}

TEST_F(Params, QualityFactorDefaults)
{
    // fmax is given to make the fw default predictable: half of 30 is 15. The later dt=0.0002
    // replaces the 0.0005 of base().
    Records r = runSetup(base({"ischeme=4", "Qp=20", "fmax=30", "dt=0.0002"}));
    EXPECT_FLOAT_EQ(r.mod.Qs, 20.0f);  // Qs follows Qp
    EXPECT_FLOAT_EQ(r.mod.fw, 15.0f);  // half of fmax
    // A constant Qp must leave the file name null, since null is what tells a constant from values
    // given point by point.
    EXPECT_EQ(r.mod.file_qp, nullptr);
    r = runSetup(base({"ischeme=2", "file_qp=" + f("q50.su"), "fw=7"}));
    EXPECT_EQ(std::string(r.mod.file_qp), f("q50.su"));
    // An explicit fw wins over the half-of-fmax default.
    EXPECT_FLOAT_EQ(r.mod.fw, 7.0f);
    r = runSetup(base({"ischeme=-1", "qr=0.25"}));
    EXPECT_FLOAT_EQ(r.mod.qr, 0.25f);
}

// sh acts only with ischeme=1 and iorder=4; elsewhere the scheme's own kernel runs
// and the user is told that no SH waves are modelled.
TEST_F(Params, ShOutsideTheAcousticOrder4SchemeWarnsAndKeepsTheScheme)
{
    // The two lists miss the condition in different ways: the first has the wrong scheme, the
    // default 3, and the second has the right scheme with the wrong order.
    for (auto extra : {std::vector<std::string>{"sh=1"},
                       std::vector<std::string>{"ischeme=1", "sh=1", "iorder=6"}}) {
        ::testing::internal::CaptureStderr();
        // Runs in this process, between capture and release of standard error, so that both the
        // message and the records can be examined.
        Records r = runSetup(base(extra));
        std::string msg = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(msg.find("sh=1: SH waves are modelled only with ischeme=1 and iorder=4"),
                  std::string::npos) << msg;
        // The flag is reported but not reset: code that reads mod.sh still sees 1 and must test
        // the scheme and the order too.
        EXPECT_EQ(r.mod.sh, 1);
    }
}

// Settings that a file, the scheme or the edges make ineffective are named once at
// verbosity 0; the values the records get are the specified ones.
TEST_F(Params, OverriddenSettingsWarnOnceSayingWhy)
{
    // Each row adds its arguments to a valid run, so the set-up has to succeed in all of them. The
    // rows with a null warning guard against false alarms in configurations close to those that do
    // warn, such as Qp= beside file_qp in scheme 4, where Qs still needs the constant.
    struct Case {
        std::vector<std::string> args;
        const char *warning;  // regular expression, exactly once; null: no warning at all
    } cases[] = {
        {base({}), nullptr},
        {base({"ischeme=4", "file_qp=" + f("q50.su"), "Qp=30"}), nullptr},  // Qp stands in for Qs
        {base({"ischeme=-1", "top=1", "bottom=3", "left=1", "right=1", "ntaper=8", "tapfact=0.4"}), nullptr},
        {base({"rec_delay=0.0502"}), nullptr},  // the last step still records
        {base({"dx=4"}), "dx=4 is not used: the model files give their grid spacing \\(4 m\\); dx= stands in only "
                         "for a spacing of 0"},
        {base({"ischeme=2", "Qs=20"}), "Qs=20 is not used: the visco-acoustic scheme \\(ischeme=2\\) has no S waves"},
        {base({"ischeme=2", "file_qs=" + f("q50.su")}), "file_qs=.*q50.su is not used: the visco-acoustic scheme"},
        {base({"ischeme=2", "file_qp=" + f("q50.su"), "Qp=30"}), "Qp=30 is not used: file_qp=.*q50.su gives Qp point "
                                                                "by point"},
        {base({"ischeme=4", "file_qs=" + f("q50.su"), "Qs=30"}), "Qs=30 is not used: file_qs=.*q50.su gives Qs"},
        {base({"R=0.001"}), "R shapes the PML: no effect, as no edge is a perfectly matched layer \\(edge type 2\\)"},
        {base({"R=0.001", "m=3"}), "R and m shape the PML: no effect"},
        {base({"ischeme=1", "top=2", "bottom=2", "left=2", "right=2", "ntaper=10", "tapfact=0.5"}),
         "tapfact=0.5: no effect, as no edge is tapered \\(edge type 4\\)"},
        {base({"top=1", "bottom=3", "left=1", "right=3", "ntaper=10"}),
         "ntaper=10: no effect, as no edge absorbs \\(top, bottom, left and right are 1, 3, 1, 3\\)"},
        {base({"top=1", "bottom=1", "left=1", "right=1", "npml=12"}), "npml=12: no effect, as no edge absorbs"},
    };
    // A failing row does not stop the loop, and the trace prints its argument list to tell which
    // one it was.
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ::testing::internal::CaptureStderr();
        runSetup(c.args);
        const std::string err = ::testing::internal::GetCapturedStderr();
        // With null the whole error output must be empty, so an unrelated message at verbosity 0
        // fails the row as well.
        if (!c.warning) {
            EXPECT_EQ(err, "");
            continue;
        }
        // The default grammar of std::regex treats parentheses as groups, so literal ones are
        // escaped in the table. Its dot does not match a line break, which keeps each pattern
        // within one line of output.
        const std::regex re(c.warning);
        // Counts the matches instead of searching for one: 0 means the warning is missing, and 2
        // means it was printed twice. Other warnings in the same output are tolerated here.
        EXPECT_EQ(std::distance(std::sregex_iterator(err.begin(), err.end(), re), std::sregex_iterator()), 1) << err;
    }
}

// Every name the set-up reads in a configuration counts as read there, also when its
// value is overridden: the end-of-set-up report must not take it for a misspelling.
TEST_F(Params, NamesTheSetUpReadsAreNeverReportedAsUnused)
{
    // Arguments given to all five schemes. Some have no effect in these runs, such as R without a
    // PML edge. They are here on purpose, because an ineffective setting must still count as read.
    // A parameter newly read by the set-up belongs in this list, or in the scheme lists if just
    // some schemes read it.
    const std::vector<std::string> common = {
        "verbose=0", "disable_check=0", "iorder=4", "grid_dir=0", "src_at_rcv=1", "file_snap=s.su",
        "file_beam=b.su", "file_rcv=r.su", "fmax=30", "src_type=1", "src_orient=1", "top=1", "bottom=4",
        "left=4", "right=4", "taptop=0", "ntaper=6", "R=0.001", "m=2", "tapfact=0.3", "xsrc=40", "zsrc=8",
        "nshot=2", "dxshot=8", "dzshot=0", "src_positions=single", "src_random=0", "plane_wave=0", "wav_random=1",
        "src_window=0", "src_angle=0", "src_velo=1500", "distribution=0", "src_multiwav=0", "amplitude=0",
        "tlength=0.01", "src_injectionrate=0", "seed=3", "tsnap1=0", "tsnap2=0.02", "dtsnap=0.01", "dxsnap=4",
        "dzsnap=4", "xsnap1=0", "xsnap2=40", "zsnap1=0", "zsnap2=40", "sna_vxvztime=0", "beam=1", "snapwithbnd=0",
        "sna_type_vz=1", "sna_type_vx=1", "sna_type_p=1", "sna_type_txx=1", "sna_type_tzz=1", "sna_type_txz=1",
        "sna_type_pp=1", "sna_type_ss=1", "sinkdepth=0", "sinkdepth_src=0", "sinkvel=0", "dtrcv=0.002",
        "rec_delay=0", "rec_ntsam=10", "rec_int_p=0", "rec_int_vx=0", "rec_int_vz=0", "scale=0", "rec_type_vz=1",
        "rec_type_vx=1", "rec_type_ud=0", "rec_type_p=1", "rec_type_txx=1", "rec_type_tzz=1", "rec_type_txz=1",
        "rec_type_pp=1", "rec_type_ss=1", "xrcv1=0", "xrcv2=40", "zrcv1=4", "zrcv2=4", "dxrcv=4", "dzrcv=0",
        "rrcv=8", "dphi=90", "oxrcv=40", "ozrcv=40", "xrcva=12", "zrcva=12"};
    // file_cs is read by the elastic schemes only: the others report it, rightly.
    const std::string cs = "file_cs=" + f("cs.su");
    // The first entry of each list must be the ischeme argument, as the loop uses it as the label
    // of a failure. Scheme 2 gets Qs and file_qs although it has no S waves: both are overridden,
    // yet neither may be reported as a misspelling.
    const std::vector<std::vector<std::string>> schemes = {
        {"ischeme=3", "sh=0", cs},
        {"ischeme=1", "sh=0"},
        {"ischeme=2", "Qp=50", "Qs=40", "fw=10", "file_qs=" + f("q50.su")},
        {"ischeme=4", "file_qp=" + f("q50.su"), "file_qs=" + f("q50.su"), "fw=10", cs},
        {"ischeme=-1", "qr=0.2"},
    };
    for (const auto &scheme : schemes) {
        SCOPED_TRACE(scheme[0]);
        // base() cannot be used here, because it adds file_cs for every scheme, and schemes that
        // do not read it would rightly report it.
        std::vector<std::string> args = {"file_cp=" + f("cp.su"), "file_den=" + f("ro.su"), "dt=0.0005",
                                          "tmod=0.05"};
        args.insert(args.end(), common.begin(), common.end());
        args.insert(args.end(), scheme.begin(), scheme.end());
        ::testing::internal::CaptureStderr();
        runSetup(args);
        // Has to follow runSetup, since it is the set-up's reading that marks a name as used. It
        // also has to come before the capture ends, or its report would escape the check.
        reportUnusedParameters(nullptr);
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Looks for the wording of the end-of-set-up report. The override warnings say "is not
        // used:" with a colon, so those that these lists provoke do not match.
        EXPECT_EQ(err.find("is not used by"), std::string::npos) << err;
    }
}

TEST_F(Params, RefusedInputsEndWithAMessageNamingTheValue)
{
    // Messages are regular expressions, so parentheses and the plus in 1e+09 are escaped. Unless a
    // message names the error line itself, expectRefusals puts "Error in tremora: .*" before it,
    // so a mere warning cannot satisfy the case. Limits are tested close to the edge where
    // possible: with dt=0.0005, rec_delay=0.0503 is 100.6 steps and is refused, while 0.0502 is
    // 100.4 steps and is accepted in the warning test, the last step being 100.
    const std::vector<Refusal> cases = {
        // Combinations that no kernel serves.
        {"unknown scheme", base({"ischeme=5"}), "ischeme=5 is not a scheme"},
        {"scheme 0", base({"ischeme=0"}), "ischeme=0 is not a scheme"},
        {"order 8", base({"iorder=8"}), "iorder=8: the finite-difference order must be 2, 4 or 6"},
        {"order 3", base({"ischeme=1", "iorder=3"}), "iorder=3: the finite-difference order"},
        {"elastic order 2", base({"iorder=2"}), "iorder=2 is not available for ischeme=3"},
        {"visco-acoustic order 2", base({"ischeme=2", "iorder=2"}), "iorder=2 is not available for ischeme=2"},
        {"visco-elastic order 2", base({"ischeme=4", "iorder=2"}), "iorder=2 is not available for ischeme=4"},
        {"qr order 2", base({"ischeme=-1", "iorder=2"}), "iorder=2 is not available for ischeme=-1"},
        {"source type 9", base({"src_type=9"}), "src_type=9: source types are 1 P"},
        {"source type 0", base({"src_type=0"}), "src_type=0: source types are"},
        {"orientation 6", base({"src_orient=6"}), "src_orient=6: orientations are"},
        {"orientation 0", base({"src_orient=0"}), "src_orient=0: orientations are"},
        {"stress source in a fluid", base({"ischeme=1", "src_type=3"}), "Invalid src_type for acoustic scheme!"},
        // Nothing may divide by zero.
        {"fmax 0", base({"fmax=0"}), "fmax=0: the maximum frequency must be positive"},
        {"fmax negative", base({"fmax=-5"}), "fmax=-5: the maximum frequency must be positive"},
        {"dt 0", base({"dt=0"}), "dt=0: the modelling time step must be positive"},
        {"dt negative", base({"dt=-0.001"}), "dt=-0.001: the modelling time step must be positive"},
        {"tmod 0", base({"tmod=0"}), "tmod=0: the modelled time span must be positive"},
        {"tmod negative", base({"tmod=-1"}), "tmod=-1: the modelled time span must be positive"},
        {"ntaper negative", base({"ntaper=-3"}), "ntaper=-3: the absorbing width must not be negative"},
        {"npml negative", base({"npml=-2"}), "npml=-2: the absorbing width must not be negative"},
        {"no frequency estimate", withSignature({"file_src=" + f("sig_flat.su")}),
         "sig_flat.su gives no estimate of its highest frequency; set fmax="},
        {"signature without interval", withSignature({"file_src=" + f("sig_dt0.su"), "fmax=12"}),
         "Warning in tremora: dt in wavelet \\(file_src\\) equal to 0.0 or negative.*Use parameter "
         "dt= to overule.*Error in tremora: dt=0: the modelling time step must be positive"},
        {"too many time steps", base({"tmod=1e9", "dt=0.0001"}), "tmod=1e\\+09 with dt=0.0001 gives more time steps"},
        // a first receiver sample after the last step: nothing would be recorded
        {"receiver delay beyond the run", base({"rec_delay=0.0503"}),
         "no receiver sample falls inside the modelled time: rec_delay=0.0503 lies beyond tmod=0.05; lower "
         "rec_delay or raise tmod"},
        // Every model file must have the grid of file_cp.
        {"density file short", base({"file_den=" + f("ro_short.su")}),
         "Warning in tremora: nx differs for file_cp and file_den!\n.*Error in tremora: file_den "
         ".*ro_short.su holds 19 traces of 20 samples, but file_cp"},
        {"shear file long", base({"file_cs=" + f("cs_long.su")}),
         "Warning in tremora: nz differs for file_cp and file_cs!\n.*Error in tremora: file_cs "
         ".*cs_long.su holds 20 traces of 21 samples"},
        {"Qp file small", base({"ischeme=2", "file_qp=" + f("q_small.su")}),
         "file_qp .*q_small.su holds 20 traces of 18 samples, but file_cp"},
        {"Qs file small", base({"ischeme=4", "file_qs=" + f("q_small.su")}),
         "file_qs .*q_small.su holds 20 traces of 18 samples"},
        // The perfectly matched layer absorbs only in the acoustic scheme.
        {"pml elastic", base({"top=2"}), "top=2: the perfectly matched layer absorbs only in the "
                                         "acoustic scheme \\(ischeme=1, P or SH waves, or -1\\); use top=4"},
        {"pml visco-acoustic", base({"ischeme=2", "left=2"}), "left=2: the perfectly matched layer.*use left=4"},
        {"pml visco-elastic", base({"ischeme=4", "bottom=2"}), "bottom=2: the perfectly matched layer"},
        {"pml of one point", base({"ischeme=1", "left=2", "npml=1"}), "npml=1: a PML edge needs a layer of at least 2 points"},
        {"pml of no point", base({"ischeme=1", "left=2", "ntaper=0", "npml=0"}), "npml=0: a PML edge needs"},
        {"R 0", base({"ischeme=1", "left=2", "R=0"}), "R=0: the PML reflection coefficient must lie between 0 and 1"},
        {"R 1", base({"ischeme=1", "left=2", "R=1"}), "R=1: the PML reflection coefficient"},
        {"m 0", base({"ischeme=1", "left=2", "m=0"}), "m=0: the PML profile exponent must be positive"},
        {"edge type 5", base({"top=5"}), "top=5: edge types are 1 free surface, 2 pml, 3 rigid and 4 taper"},
        {"edge type 0", base({"right=0"}), "right=0: edge types are"},
        // Quality factors.
        {"Qp 0", base({"ischeme=2", "Qp=0"}), "Qp=0: quality factors must be positive"},
        {"Qp negative", base({"ischeme=4", "Qp=-10"}), "Qp=-10: quality factors must be positive"},
        {"Qs 0", base({"ischeme=4", "Qs=0"}), "Qs=0: quality factors must be positive"},
        {"fw 0", base({"ischeme=2", "fw=0"}), "fw=0: the reference frequency of Q must be positive"},
        {"Q file with a zero", base({"ischeme=2", "file_qp=" + f("q_zero.su")}),
         "file_qp .*q_zero.su: trace 3 sample 17 \\(counted from 0\\) holds the quality factor 0; quality "
         "factors must be positive"},
        // Grid indices are 32-bit.
        {"grid beyond 2^31", base({"ntaper=30000", "top=4"}), "the padded grid of 60024 x 60024 points .* exceeds 2\\^31"},
        // Missing or broken files.
        {"no file_cp", {"file_den=" + f("ro.su"), "dt=0.001", "tmod=1"}, "parameter file_cp required!"},
        {"no file_den", {"file_cp=" + f("cp.su"), "dt=0.001", "tmod=1"}, "parameter file_den required!"},
        {"no file_cs", {"file_cp=" + f("cp.su"), "file_den=" + f("ro.su"), "dt=0.001", "tmod=1"},
         "parameter file_cs required!"},
        {"no dt", {"file_cp=" + f("cp.su"), "file_den=" + f("ro.su"), "ischeme=1", "tmod=1"},
         "dt must be given or use file_src="},
        {"no tmod", {"file_cp=" + f("cp.su"), "file_den=" + f("ro.su"), "ischeme=1", "dt=0.001"},
         "tmod must be given"},
        {"zero density", base({"file_den=" + f("ro_zero.su")}),
         "file_den .*ro_zero.su: trace 0 sample 5 \\(counted from 0\\) holds the density 0; densities must be positive"},
        {"no velocity", base({"file_cp=" + f("cp0.su")}), "file_cp .*cp0.su holds no positive P velocity"},
        {"truncated model", base({"file_cp=" + f("cp_cut.su")}), "cp_cut.su: .* is not a whole number of traces"},
        {"truncated signature", withSignature({"file_src=" + f("sig_cut.su")}),
         "sig_cut.su: .* is not a whole number of traces"},
        // The first fault in the order of the steps is the one reported.
        {"scheme before files", {"ischeme=9"}, "ischeme=9 is not a scheme"},
        {"density before shear", {"file_cp=" + f("cp.su"), "dt=0.001"}, "parameter file_den required!"},
    };
    // Each case runs in a child process, so the exit does not end the test and no state passes to
    // the next case. Two of the size limits in numbers: 60024 is 20 points plus 30000 on both
    // sides plus 4, and its square, about 3.6e9, exceeds 2^31, about 2.1e9; 1e9 s at 0.0001 s
    // would take 1e13 steps.
    expectRefusals(cases);
}

// The medium reader checks the files again, so a direct caller cannot read past a
// buffer either, and it names the first zero density in storage order.
TEST_F(Params, MediumReaderRefusesFilesThatDoNotFitTheGrid)
{
    // A valid set-up supplies a consistent grid and boundary record. File names are swapped
    // afterwards, which bypasses the checks in getParameters and leaves the reader to find the
    // fault.
    Records r = runSetup(base({}));
    // The buffers have the padded size, not NZ * NX, because the reader works on the padded grid.
    // The cast comes before the product so that it is formed in size_t.
    const size_t n = (size_t)r.mod.paddedNz * r.mod.paddedNx;
    std::vector<float> a(n), b(n), c(n), d(n), e(n);
    // Takes the grid by value and passes null for the last three arrays, which the elastic scheme
    // of this run does not need.
    auto read = [&](ModelGrid m) {
        readModel(m, r.bnd, a.data(), b.data(), c.data(), d.data(), e.data(), nullptr, nullptr,
                  nullptr);
    };
    // m is set back to r.mod before each case, so a single file is wrong at a time and the message
    // can be tied to it.
    ModelGrid m = r.mod;
    // f returns a temporary string, so its characters are duplicated to outlive this statement.
    m.file_den = strdup(f("ro_short.su").c_str());
    EXPECT_EXIT(read(m), ::testing::ExitedWithCode(1), "file_den .*ro_short.su holds 19 traces");
    m = r.mod;
    m.file_cs = strdup(f("cs_long.su").c_str());
    EXPECT_EXIT(read(m), ::testing::ExitedWithCode(1), "file_cs .*cs_long.su holds 20 traces of 21");
    m = r.mod;
    m.file_cp = strdup(f("cp_cut.su").c_str());
    EXPECT_EXIT(read(m), ::testing::ExitedWithCode(1), "cp_cut.su: .*not a whole number of traces");

    // Zeros at (trace 3, samples 7 and 9) and (trace 5, sample 0): trace 3 sample 7 is named.
    std::string values = "[";
    // Traces form the outer loop and samples the inner one, which matches the storage order of the
    // file.
    for (int i = 0; i < NX; i++)
        for (int j = 0; j < NZ; j++) {
            // In storage order the zeros lie at 67, 69 and 100. A reader that scanned sample by
            // sample across the traces would meet trace 5 sample 0 first, so the expected message
            // also fixes the scan order.
            bool zero = (i == 3 && (j == 7 || j == 9)) || (i == 5 && j == 0);
            values += std::string(i || j ? "," : "") + (zero ? "0" : "1800");
        }
    // The batch has already run, so this file is written by a script call of its own. It lies in
    // dir and is removed with the rest.
    makeFixture("su", f("ro_zeros.su"),
                R"({"ns":20,"ntr":20,"hdr":{"d1":4,"d2":4},"values":{"kind":"array","data":)" +
                    values + "]}}");
    m = r.mod;
    m.file_den = strdup(f("ro_zeros.su").c_str());
    EXPECT_EXIT(read(m), ::testing::ExitedWithCode(1),
                "Zero density for trace=3 sample=7\n.*ERROR zero density is not a valid value");

    m = r.mod;
    // Changing the scheme in the copy is enough to make the reader load file_qp; getParameters is
    // not run again.
    m.ischeme = 2;
    m.file_qp = strdup(f("q_zero.su").c_str());
    std::vector<float> s(n), p(n);
    // The lambda does not fit here: scheme 2 needs two of the arrays that it passes as null, while
    // the fourth and fifth arrays can be null instead. The zero is the one at index 77 of
    // q_zero.su.
    EXPECT_EXIT(readModel(m, r.bnd, a.data(), b.data(), c.data(), nullptr, nullptr, s.data(),
                          nullptr, p.data()),
                ::testing::ExitedWithCode(1), "file_qp .*q_zero.su: Q=0 at trace 3 sample 17");
}
