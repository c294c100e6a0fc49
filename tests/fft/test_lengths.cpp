// The prime-factor length table and the choice of transform lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "fft.h"

namespace {

// Checks the table of prime-factor lengths against an independently built set of products, then
// the functions that choose a transform length from it. Fixed input and output pairs pin single
// choices, and a broad sweep tests the general rule with is_pow2 and in_table, which describe the
// two families of fast lengths. The last test covers requests too large for either family, which
// end the process.
bool is_pow2(long long n) { return n > 0 && (n & (n - 1)) == 0; }

bool in_table(int n)
{
    for (const NctabRow &row : nctab)
        if (row.n == n) return true;
    return false;
}

}  // namespace

TEST(Lengths, TableHoldsExactlyTheCoprimeProductsOfTheFactors)
{
    std::set<int> want;
    for (int a : {1, 2, 4, 8, 16})
        for (int b : {1, 3, 9})
            for (int c : {1, 5})
                for (int d : {1, 7})
                    for (int e : {1, 11})
                        for (int f : {1, 13}) want.insert(a * b * c * d * e * f);
    // 5 * 3 * 2 * 2 * 2 * 2 = 240. The factor lists are pairwise coprime, so no product turns up
    // twice and the set keeps them all.
    ASSERT_EQ(want.size(), 240u);
    std::vector<int> got;
    for (const NctabRow &row : nctab) got.push_back(row.n);
    EXPECT_EQ(got, std::vector<int>(want.begin(), want.end()));  // sorted, no repeats
    EXPECT_EQ(std::vector<int>(kfax, kfax + 10), (std::vector<int>{16, 13, 11, 9, 8, 7, 5, 4, 3, 2}));

    // Rows whose costs are fixed, and the ordering quirks that npfao depends on.
    const std::pair<int, double> fixed[] = {{1, 5.2e-05}, {3, 3e-05}, {13, 0.000103}, {16, 8.6e-05},
                                            {858, 0.004354}, {60060, 0.454545}, {65520, 0.517241}, {720720, 7.5}};
    // A length without a row yields -1, which equals none of the positive costs compared below.
    auto cost = [](int n) {
        for (const NctabRow &row : nctab)
            if (row.n == n) return row.cost;
        return -1.0;
    };
    for (auto [n, c] : fixed) EXPECT_EQ(cost(n), c) << n;
    // Cost does not rise steadily with length, so a longer transform can win: npfao(1, 16) gives 3
    // and npfao(13, 16) gives 15 in the next test.
    EXPECT_LT(cost(3), cost(2));
    EXPECT_LT(cost(15), cost(14));
    EXPECT_GT(cost(90090), cost(102960));
}

TEST(Lengths, ListedValues)
{
    struct Case {
        int (*f)(int);
        const char *name;
        int n, want;
    };
    // The real-data choice needs an even length: for 1000 optncc gives 1001 = 7 * 11 * 13, which
    // is odd, while optncr gives 1008 = 2 * 504. Above the last row, 720720, npfa stays at that
    // row, but optncc moves on to 2^20.
    const Case cases[] = {
        {optncc, "optncc", 1, 1},       {optncc, "optncc", 2, 2},         {optncc, "optncc", 3, 3},
        {optncc, "optncc", 17, 18},     {optncc, "optncc", 31, 32},       {optncc, "optncc", 100, 104},
        {optncc, "optncc", 127, 128},   {optncc, "optncc", 129, 130},     {optncc, "optncc", 1000, 1001},
        {optncc, "optncc", 1023, 1024}, {optncc, "optncc", 1025, 1040},   {optncc, "optncc", 4097, 4290},
        {optncc, "optncc", 16385, 17160}, {optncc, "optncc", 65537, 72072}, {optncc, "optncc", 500000, 524288},
        {optncc, "optncc", 720721, 1048576},
        {optncr, "optncr", 1, 1},       {optncr, "optncr", 2, 2},         {optncr, "optncr", 3, 4},
        {optncr, "optncr", 5, 6},       {optncr, "optncr", 17, 18},       {optncr, "optncr", 33, 36},
        {optncr, "optncr", 60, 60},     {optncr, "optncr", 100, 104},     {optncr, "optncr", 1000, 1008},
        {optncr, "optncr", 1023, 1024}, {optncr, "optncr", 65537, 68640}, {optncr, "optncr", 200000, 205920},
        {optncr, "optncr", 262145, 288288}, {optncr, "optncr", 500000, 524288},
        {npfa, "npfa", 0, 1},           {npfa, "npfa", 1, 1},             {npfa, "npfa", 360361, 720720},
        {npfa, "npfa", 10000000, 720720},
        {npfar, "npfar", 721, 728},     {npfar, "npfar", 17, 18},         {npfar, "npfar", 3, 4},
    };
    for (const Case &c : cases) EXPECT_EQ(c.f(c.n), c.want) << c.name << "(" << c.n << ")";

    // With an empty range the result is the first row that is long enough, 104 = 8 * 13.
    EXPECT_EQ(npfao(100, 100), 104);
    EXPECT_EQ(npfao(1, 16), 3);
    EXPECT_EQ(npfao(13, 16), 15);
    EXPECT_EQ(npfao(1000, 1100), 1008);
    EXPECT_EQ(npfao(60000, 70000), 60060);
    // The real form works on halves rounded up, 1999 to 1000 and 2199 to 1100, and doubles the row
    // found: 2 * 1008 = 2016.
    EXPECT_EQ(npfaro(1999, 2199), 2 * npfao(1000, 1100));
    EXPECT_EQ(npfao(800000, 900000), 720720);
    EXPECT_EQ(npfaro(1600000, 1700000), 1441440);

    int n = 1000;
    EXPECT_EQ(optnccf(&n), 1001);
    EXPECT_EQ(optncrf(&n), 1008);
}

// Every length handed out is at least n, fast for its kind, and the nearest fast length
// of the two families (a tie going to the power of two).
TEST(Lengths, EveryReturnedLengthIsFastForItsKind)
{
    std::vector<int> ns;
    for (int n = 1; n <= 20000; n++) ns.push_back(n);
    for (long long n = 20001; n <= (1 << 30); n = n * 1.0007 + 1) ns.push_back(static_cast<int>(n));
    for (int e = 1; e <= 30; e++) ns.push_back(1 << e), ns.push_back((1 << e) - 1), ns.push_back((1 << e) + 1);
    for (const NctabRow &row : nctab) ns.push_back(row.n), ns.push_back(row.n + 1), ns.push_back(2 * row.n + 1);
    // The power-of-two loop also adds 2^30 + 1, which must go because such a request exits the
    // process.
    ns.erase(std::remove_if(ns.begin(), ns.end(), [](int n) { return n > (1 << 30); }), ns.end());

    for (int n : ns) {
        // p is the smallest power of two not below n and caps both answers: for n = 1025 it is
        // 2048, and optncc gives 1040.
        long long p = 1;
        while (p < n) p <<= 1;
        const int cc = optncc(n), cr = optncr(n);
        ASSERT_GE(cc, n);
        ASSERT_GE(cr, n);
        ASSERT_TRUE(is_pow2(cc) || in_table(cc)) << "optncc(" << n << ") = " << cc;
        // A real length qualifies through its half, so an odd table row such as 1001 is not
        // accepted here.
        ASSERT_TRUE(is_pow2(cr) || (cr % 2 == 0 && in_table(cr / 2))) << "optncr(" << n << ") = " << cr;
        ASSERT_LE(cc, p);
        ASSERT_LE(cr, p);
    }
}

TEST(Lengths, BeyondTheLargestPowerOfTwoEndsWithMessage)
{
    // 2^30 is the largest power of two an int can hold, so one more is the first request that
    // neither family can meet.
    EXPECT_EXIT(optncr((1 << 30) + 1), testing::ExitedWithCode(1), "optncr: no transform length");
    EXPECT_EXIT(optncc(2147483647), testing::ExitedWithCode(1), "optncc: no transform length");
}
