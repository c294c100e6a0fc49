// Replays the kept fuzz inputs (the seed corpus and every input that once broke a
// parser) through the same targets the fuzzers run, each in a child process: the
// child must end normally, or with status 1 and a message, never by a signal or a
// sanitizer report.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common.h"
#include "fuzz_support.h"

namespace {

// signal is meaningful only if signalled is true; status then stays -1. err is everything the
// child wrote to stderr.
struct Outcome {
    bool signalled = false;
    int signal = 0;
    int status = -1;
    std::string err;
};

Outcome runChild(int (*target)(const uint8_t *, size_t), const std::vector<uint8_t> &bytes)
{
    int pipefd[2];
    if (pipe(pipefd) != 0) abort();
    // Unflushed text would be copied into the child and written again when it exits.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        dup2(pipefd[1], 2);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 1);
        target(bytes.data(), bytes.size());
        // exit rather than _exit, so the atexit handler removes the scratch files, whose names
        // carry this child's pid.
        exit(0);
    }
    // The parent's own write end has to go first, or the read loop would never see end of file.
    close(pipefd[1]);
    Outcome o;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) o.err.append(buf, (size_t)n);
    close(pipefd[0]);
    int st = 0;
    // Waiting comes after the pipe is drained: a child with more output than the pipe holds would
    // block in write and never end.
    waitpid(pid, &st, 0);
    if (WIFSIGNALED(st)) {
        o.signalled = true;
        o.signal = WTERMSIG(st);
    } else {
        o.status = WEXITSTATUS(st);
    }
    return o;
}

std::vector<std::string> filesIn(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the files of FUZZ_DIR/kind/target through fn. One kind may be missing as long as another
// yields a file. A seconds of 0 turns the time limit off; otherwise the time includes the fork and
// reading the output.
void replay(const char *target, int (*fn)(const uint8_t *, size_t),
            std::initializer_list<const char *> kinds = {"corpus", "regressions"}, double seconds = 0)
{
    int count = 0;
    for (const char *kind : kinds) {
        for (const std::string &path : filesIn(std::string(FUZZ_DIR) + "/" + kind + "/" + target)) {
            SCOPED_TRACE(path);
            std::ifstream in(path, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto t0 = std::chrono::steady_clock::now();
            Outcome o = runChild(fn, bytes);
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (seconds > 0) {
                EXPECT_LT(took, seconds) << "a refusal this slow is as bad as a hang";
            }
            count++;
            EXPECT_FALSE(o.signalled) << "signal " << o.signal << "\n" << o.err;
            EXPECT_TRUE(o.status == 0 || o.status == 1) << "status " << o.status << "\n" << o.err;
            // The text is searched as well as the status, because undefined-behaviour checks can
            // print a report and let the program carry on to a normal exit.
            EXPECT_EQ(o.err.find("Sanitizer"), std::string::npos) << o.err;
            EXPECT_EQ(o.err.find("runtime error:"), std::string::npos) << o.err;
            if (o.status == 1) {
                EXPECT_FALSE(o.err.empty()) << "refused without a message";
            }
        }
    }
    // Without this a wrong directory name would pass with nothing replayed.
    EXPECT_GT(count, 0) << "no inputs kept for " << target;
}

} // namespace

TEST(FuzzReplay, ParameterPackage) { replay("params", fuzzParams); }
TEST(FuzzReplay, ModelAndSignatureProbes) { replay("su_probes", fuzzSuProbes); }
TEST(FuzzReplay, GatherReaders) { replay("gathers", fuzzGathers); }
TEST(FuzzReplay, ReceiverText) { replay("rcv_txt", fuzzRcvTxt); }
TEST(FuzzReplay, SetUpArguments) { replay("setup_args", fuzzSetupArgs); }


// A list given where one number is expected is refused by name; a trailing comma
// adds no value and stays accepted, as it is for every list.
TEST(OneValueQueries, ListsAreRefusedByName)
{
    // Only a single trailing comma is forgiven: a reads as 3, while d is expected to be refused.
    fuzz::setArgs({"a=3,", "b=2.5", "c=1,2", "d=4,,"});
    int i = 0;
    float f = 0.0f;
    EXPECT_EQ(getparint1("a", &i), 1);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(getparfloat1("b", &f), 1);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(getparint1("absent", &i), 0);
    // EXPECT_EXIT runs the call in a child process, so the exit leaves this test running, and
    // matches the pattern against the child's stderr.
    EXPECT_EXIT(getparint1("c", &i), ::testing::ExitedWithCode(1),
                "Error in tremora: parameter c takes one value, not the list of 2 values c=1,2");
    EXPECT_EXIT(getparfloat1("d", &f), ::testing::ExitedWithCode(1), "parameter d takes one value");
    fuzz::resetArgs();
}
