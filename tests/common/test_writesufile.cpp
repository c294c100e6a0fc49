#include "common.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class PanelWriters : public ::testing::Test {
protected:
    void SetUp() override { initargs(args_.argc(), args_.argv()); }
    ArgVector args_{{"writer", "x=1"}};
    ScratchDir dir_;
};

TEST(TraceHeaderWord, DtWrapsWithoutOverflow)
{
    // Integral microsecond counts of a single-precision product, low 16 bits.
    struct Case {
        float d1;
        unsigned expect;
    } cases[] = {
        {0.004f, 4000},  {0.1f, 34464},    {0.0f, 0},      {-0.004f, 61536}, {40.0f, 23040},
        {1.0e6f, 0},     {0.065536f, 0},   {2.5e-6f, 3},   {5.0e-7f, 1},     {-5.0e-7f, 65535},
        {3.0e38f, 0},
    };
    // 40 s is 40000000 us = 610 * 65536 + 23040; 1e6 s gives the float 999999995904, a
    // multiple of 65536; halves round away from zero; 3e38 s has no finite count.
    for (const Case &c : cases) EXPECT_EQ(su_dt_word(c.d1), c.expect) << c.d1;
}

TEST_F(PanelWriters, EveryFailureNamesTheFileAndEndsWithStatusOne)
{
    float data[8] = {0};
    float *rows[1] = {data};
    const uint64_t nsamp[1] = {8};
    std::string missing = dir_.path() + "/no/such/dir/out.su";
    EXPECT_EXIT(writesufile(missing.c_str(), data, 4, 2, 0, 0, 0.004f, 1), ::testing::ExitedWithCode(1),
                "cannot create SU file .*no/such/dir/out\\.su");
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

}  // namespace
