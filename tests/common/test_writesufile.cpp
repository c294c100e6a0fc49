#include "common.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace {

class PanelWriters : public ::testing::Test {
protected:
    void SetUp() override { initargs(args_.argc(), args_.argv()); }
    ArgVector args_{{"writer", "x=1"}};
    ScratchDir dir_;
};

TEST(TraceHeaderWord, IntervalsThatDoNotFitAreWrittenAsZero)
{
    // Integral microsecond counts of a single-precision product; a count outside
    // 0..65535 would wrap into a plausible but wrong interval, so it is written as 0.
    struct Case {
        float d1;
        unsigned expect;
    } cases[] = {
        {0.004f, 4000}, {0.1f, 0},          {0.0f, 0},       {-0.004f, 0}, {40.0f, 0},
        {1.0e6f, 0},    {0.065535f, 65535}, {0.065536f, 0},  {2.5e-6f, 3}, {5.0e-7f, 1},
        {-5.0e-7f, 0},  {3.0e38f, 0},       {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    // halves round away from zero
    for (const Case &c : cases) EXPECT_EQ(su_dt_word(c.d1), c.expect) << c.d1;
    EXPECT_EQ(su_dt_fit(65535.0, "x", "y"), 65535);
    EXPECT_EQ(su_dt_fit(65536.0, "x", "y"), 0);
    EXPECT_EQ(su_dt_fit(-1.0, "x", "y"), 0);
}

TEST_F(PanelWriters, EveryFailureNamesTheFileAndEndsWithStatusOne)
{
    float data[8] = {0};
    float *rows[1] = {data};
    const uint64_t nsamp[1] = {8};
    std::string missing = dir_.path() + "/no/such/dir/out.su";
    EXPECT_EXIT(writesufile(missing.c_str(), data, 4, 2, 0, 0, 0.004f, 1), ::testing::ExitedWithCode(1),
                "cannot create output file .*no/such/dir/out\\.su .*No such file or directory");
    // A full disk: a small panel fails at the flush, a large one at a write.
    EXPECT_EXIT(writesufile("/dev/full", data, 4, 2, 0, 0, 0.004f, 1), ::testing::ExitedWithCode(1),
                "/dev/full");
    std::vector<float> big(1 << 20);
    EXPECT_EXIT(writesufile("/dev/full", big.data(), 1 << 10, 1 << 10, 0, 0, 0.004f, 1),
                ::testing::ExitedWithCode(1), "write of the .* to /dev/full failed");
    EXPECT_EXIT(writesufilesrcnwav("/dev/full", rows, nsamp, 8, 1, 0, 0, 0.004f, 1), ::testing::ExitedWithCode(1),
                "/dev/full");
    EXPECT_EXIT(writesufile((dir_.path() + "/neg.su").c_str(), data, -1, 2, 0, 0, 0.004f, 1),
                ::testing::ExitedWithCode(1), "neg\\.su");
}

// Rewriting an output: a plain file of its own is replaced by a fresh one holding the new
// panel, while a symbolic link and a second hard link are written through, so every name
// that showed the old result shows the new one.
TEST_F(PanelWriters, RewrittenOutputsHoldTheNewPanelUnderEveryName)
{
    const auto bytes = [](const std::string &f) {
        std::ifstream in(f, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto ino = [](const std::string &f) {
        struct stat st {};
        return lstat(f.c_str(), &st) == 0 ? (long long)st.st_ino : -1LL;
    };
    float first[6] = {1, 2, 3, 4, 5, 6}, second[6] = {-1, -2, -3, -4, -5, -6};
    const std::string d = dir_.path(), plain = d + "/plain.su", fresh = d + "/fresh.su";
    writesufile(fresh.c_str(), second, 3, 2, 0, 0, 0.004f, 1);
    const std::string expect = bytes(fresh);

    writesufile(plain.c_str(), first, 3, 2, 0, 0, 0.004f, 1);
    ASSERT_NE(bytes(plain), expect);
    writesufile(plain.c_str(), second, 3, 2, 0, 0, 0.004f, 1);
    EXPECT_EQ(bytes(plain), expect);

    const std::string target = d + "/target.su", link = d + "/link.su";
    writesufile(target.c_str(), first, 3, 2, 0, 0, 0.004f, 1);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    writesufile(link.c_str(), second, 3, 2, 0, 0, 0.004f, 1);
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    EXPECT_EQ(bytes(target), expect);

    const std::string a = d + "/a.su", b = d + "/b.su";
    writesufile(a.c_str(), first, 3, 2, 0, 0, 0.004f, 1);
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    const long long before = ino(a);
    writesufile(a.c_str(), second, 3, 2, 0, 0, 0.004f, 1);
    EXPECT_EQ(ino(a), before);
    EXPECT_EQ(bytes(a), expect);
    EXPECT_EQ(bytes(b), expect);
}

}  // namespace
