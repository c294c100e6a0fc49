/*
 * Checks output file naming, the wall clock, the flush-to-zero mode and the thread affinity
 * report. Naming is tested by direct calls on local buffers. The clock and the floating-point mode
 * keep state, so they run in a fresh process and a separate thread. The affinity tests start a
 * helper program through the shell and search the text it prints.
 */
#include "common.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <sched.h>
#include <set>
#include <thread>

namespace {

TEST(NameExt, TagGoesBeforeTheExtensionOfTheFileItself)
{
    // The endings .su, .segy, .mat and .hdf are kept; other names end in .su. An unknown ending is
    // cut at its last dot, so "x.y.z" becomes "x.y_001.su", but "a.su.gz" is cut at the known
    // ".su" inside it.
    struct Case {
        const char *in, *tag, *out;
    } cases[] = {
        {"recv.su", "_rvz", "recv_rvz.su"},
        {"model.segy", "_rvz", "model_rvz.segy"},
        {"m.mat", "_rp", "m_rp.mat"},
        {"h.hdf", "_rp", "h_rp.hdf"},
        {"out.bin", "_rvz", "out_rvz.su"},
        {"gather", "_rvz", "gather_rvz.su"},
        {"a.su.gz", "_rvz", "a_rvz.su"},
        {"x.y.z", "_001", "x.y_001.su"},
        {"snap.su", "_svx_003", "snap_svx_003.su"},
        // Dots in directories never move the output to another place.
        {"run.d/data", "_rvz", "run.d/data_rvz.su"},
        {"runs.sub/recv.su", "_rvz", "runs.sub/recv_rvz.su"},
        {"/tmp/a.segy.d/b.mat", "_bp", "/tmp/a.segy.d/b_bp.mat"},
        {"./recv", "_rp", "./recv_rp.su"},
    };
    for (const Case &c : cases) {
        // The name is edited in place, so the buffer needs room for the tag and a possible new
        // extension.
        char buf[NAME_EXT_BUFSIZE];
        strcpy(buf, c.in);
        name_ext(buf, c.tag);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

TEST(NameExt, NameThatWouldNotFitEndsTheProgram)
{
    char small[16] = "abcdefghij.su";
    name_ext(small, sizeof small, "_a");  // 15 characters and the NUL: fits exactly
    EXPECT_STREQ(small, "abcdefghij_a.su");
    // One more tag character makes 16 characters, leaving no room for the NUL.
    char tight[16] = "abcdefghij.su";
    EXPECT_EXIT(name_ext(tight, sizeof tight, "_ab"), ::testing::ExitedWithCode(1), "longer than 15");
    EXPECT_STREQ(tight, "abcdefghij.su");
    // The tag and the added ".su" take 7 characters, so the result passes the buffer size by 3
    // even before the NUL.
    std::string longname(NAME_EXT_BUFSIZE - 4, 'n');
    char buf[NAME_EXT_BUFSIZE];
    strcpy(buf, longname.c_str());
    EXPECT_EXIT(name_ext(buf, "_rvz"), ::testing::ExitedWithCode(1), "longer than 1023");
}

TEST(WallclockDeath, SecondsSinceTheFirstCall)
{
    // This style starts the test program again for the child, so the clock's first call there
    // really is the first in its process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The result travels as an exit status, 0 or 2. The upper bound of 0.6 s leaves room for a
    // sleep that overruns on a busy machine.
    EXPECT_EXIT(
        {
            double t0 = wallclock_time();
            usleep(300000);
            double t1 = wallclock_time();
            exit(t0 == 0.0 && t1 > 0.29 && t1 < 0.6 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FlushToZero, SubnormalsVanishInTheCallingThreadOnly)
{
    // Volatile makes the multiplications happen at run time; products computed by the compiler
    // would ignore the thread's mode.
    volatile float tiny = FLT_MIN;  // smallest normal
    volatile float half = 0.5f;
    volatile float sub = 1.0e-44f;  // subnormal input
    // Half of FLT_MIN is subnormal but not zero. The -1 values make sure a zero seen later was
    // written by the thread.
    float before = tiny * half, after = -1, subIn = -1;
    std::thread t([&] {
        setFlushToZero();
        after = tiny * half;        // subnormal result flushed
        subIn = sub * 2.0f;         // subnormal operand read as zero
    });
    t.join();
    float mainAgain = tiny * half;
#if defined(__x86_64__) || defined(__SSE__)
    EXPECT_EQ(after, 0.0f);
    EXPECT_EQ(subIn, 0.0f);
#endif
    EXPECT_GT(before, 0.0f);
    EXPECT_GT(mainAgain, 0.0f);  // the main thread keeps its own mode
}

// Processors this test process may use.
std::vector<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    // On failure the list is empty, which makes the affinity test skip its cases.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int p = 0; p < CPU_SETSIZE; p++)
        if (CPU_ISSET(p, &set)) cpus.push_back(p);
    return cpus;
}

std::string affinityHelper() { return std::string(COMMON_HELPER_DIR) + "/affinity_helper"; }

TEST(ThreadAffinity, ReportsTheMaskItRunsUnder)
{
    std::vector<int> cpus = allowedCpus();
    std::set<int> have(cpus.begin(), cpus.end());
    // The report shortens runs of three or more processors to a range but lists a pair singly, so
    // "1-3,5-6" comes back as "1-3,5,6".
    struct Case {
        const char *taskset, *list;
        std::vector<int> cpus;
    } cases[] = {{"0,1", "0,1", {0, 1}},
                 {"0,2,3,4,7", "0,2-4,7", {0, 2, 3, 4, 7}},
                 {"5", "5", {5}},
                 {"1-3,5-6", "1-3,5,6", {1, 2, 3, 5, 6}}};
    int ran = 0;
    for (const Case &c : cases) {
        bool available = true;
        for (int p : c.cpus) available = available && have.count(p);
        // A mask with processors this process may not use could not be reported in full, so the
        // case is left out.
        if (!available) continue;
        int status = 0;
        std::string out = runCommand(std::string("taskset -c ") + c.taskset + " " + affinityHelper() + " 1 2>&1",
                                     &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("affinity_helper: Hello world from thread 0, on "), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("(core affinity = ") + c.list + ")\n"), std::string::npos)
            << c.taskset << ": " << out;
        ran++;
    }
    // Without this, a run in which no case applied would look like a pass.
    if (ran == 0) GTEST_SKIP() << "processors 0-7 are not available to this test";
}

TEST(ThreadAffinity, OneWholeLinePerThread)
{
    int status = 0;
    std::string out = runCommand(affinityHelper() + " 4 2>&1", &status);
    EXPECT_EQ(status, 0);
    std::set<int> threads;
    size_t pos = 0, lines = 0;
    while ((pos = out.find("Hello world from thread ", pos)) != std::string::npos) {
        size_t eol = out.find('\n', pos);
        ASSERT_NE(eol, std::string::npos);
        // The piece runs from the greeting to the line end. If threads mixed their output, the
        // mask or the closing parenthesis would be missing from it.
        std::string line = out.substr(pos, eol - pos);
        EXPECT_NE(line.find("(core affinity = "), std::string::npos) << line;
        EXPECT_EQ(line.back(), ')') << line;
        threads.insert(atoi(line.c_str() + strlen("Hello world from thread ")));
        // Continuing from the line end keeps the next search from finding the same greeting again.
        pos = eol;
        lines++;
    }
    EXPECT_EQ(lines, 4u) << out;
    // Together with the count of four, the set shows that each thread reported exactly once.
    EXPECT_EQ(threads, (std::set<int>{0, 1, 2, 3}));
}

}  // namespace
