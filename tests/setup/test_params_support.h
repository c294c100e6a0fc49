// Helpers of the set-up tests: run getParameters on an argument list, and write
// input files through the numpy fixture script (never through the code under test).
#ifndef TREMORA_TEST_PARAMS_SUPPORT_H
#define TREMORA_TEST_PARAMS_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common.h"
#include "setup.h"

namespace setup_test {

struct Records {
    ModelGrid mod;
    ReceiverArray rec;
    SnapshotPlan sna;
    WaveletSpec wav;
    SourceArray src;
    ShotTable shot;
    BoundaryConditions bnd;
};

// Records the argument vector (program name first) for the parameter package; the
// strings stay alive until the next call, as the package keeps pointers into them.
inline void setArgs(const std::vector<std::string> &args)
{
    static std::vector<std::string> store;
    static std::vector<char *> argv;
    store.clear();
    store.push_back("tremora");
    store.insert(store.end(), args.begin(), args.end());
    argv.clear();
    for (std::string &s : store) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    initargs((int)store.size(), argv.data());
}

inline Records runSetup(const std::vector<std::string> &args)
{
    setArgs(args);
    Records r;
    getParameters(&r.mod, &r.rec, &r.sna, &r.wav, &r.src, &r.shot, &r.bnd, 0);
    return r;
}

// A run of getParameters that must end with status 1 and a message on standard error.
struct Refusal {
    const char *name;
    std::vector<std::string> args;
    std::string message;  // regular expression; an error line is expected unless it names one
};

inline void expectRefusals(const std::vector<Refusal> &cases)
{
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        // Messages preceded by warnings state both; the others are the error line.
        std::string re = c.message.find("Error in tremora") != std::string::npos
                             ? c.message
                             : "Error in tremora: .*" + c.message;
        EXPECT_EXIT(runSetup(c.args), ::testing::ExitedWithCode(1), re) << c.name;
    }
}

// Fresh scratch directory for one test suite.
inline std::string scratchDir(const char *tag)
{
    std::string tmpl = std::string("/tmp/tremora_") + tag + "_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        ADD_FAILURE() << "mkdtemp failed";
        return "/tmp";
    }
    return std::string(buf.data());
}

// Removes a scratch directory made by scratchDir.
inline void removeScratch(const std::string &dir)
{
    if (dir.rfind("/tmp/tremora_", 0) == 0) std::system(("rm -rf '" + dir + "'").c_str());
}

inline std::string fixtureScript()
{
    return std::string(TEST_TOOLS_DIR) + "/../setup/test_model_fixture.py";
}

// Runs the fixture script (kind "su" or "model"); the JSON must hold no single quote.
inline void makeFixture(const std::string &kind, const std::string &out,
                        const std::string &json)
{
    std::string cmd = std::string(PYTHON3) + " " + fixtureScript() + " " + kind + " '" + out +
                      "' '" + json + "'";
    int rc = std::system(cmd.c_str());
    ASSERT_EQ(rc, 0) << "fixture failed: " << cmd;
}

// Collects fixtures and writes them with one run of the script.
class FixtureBatch {
public:
    void add(const std::string &kind, const std::string &out, const std::string &json)
    {
        jobs_ += (jobs_.empty() ? "[" : ",") + std::string("[\"") + kind + "\",\"" + out +
                 "\"," + json + "]";
    }
    void run(const std::string &dir)
    {
        if (jobs_.empty()) return;
        std::string list = dir + "/fixtures.json";
        std::ofstream(list) << jobs_ << "]";
        jobs_.clear();
        std::string cmd = std::string(PYTHON3) + " " + fixtureScript() + " batch '" + list + "'";
        int rc = std::system(cmd.c_str());
        ASSERT_EQ(rc, 0) << "fixture failed: " << cmd;
    }

private:
    std::string jobs_;
};

inline std::string constModelJson(int nz, int nx, float d, float v)
{
    char json[512];
    snprintf(json, sizeof json,
             "{\"ns\":%d,\"ntr\":%d,\"hdr\":{\"trid\":130,\"d1\":%.9g,\"d2\":%.9g},"
             "\"values\":{\"kind\":\"const\",\"v\":%.9g}}",
             nz, nx, d, d, v);
    return json;
}

// A homogeneous model file of nx traces of nz samples with spacing d (d1 = d2).
inline void makeConstModel(const std::string &path, int nz, int nx, float d, float v)
{
    makeFixture("su", path, constModelJson(nz, nx, d, v));
}

inline std::vector<float> readFloats(const std::string &path, size_t n)
{
    std::vector<float> v(n);
    FILE *fp = fopen(path.c_str(), "rb");
    if (!fp) {
        ADD_FAILURE() << "cannot open " << path;
        return v;
    }
    size_t got = fread(v.data(), sizeof(float), n, fp);
    fclose(fp);
    EXPECT_EQ(got, n) << path;
    return v;
}

} // namespace setup_test

#endif
