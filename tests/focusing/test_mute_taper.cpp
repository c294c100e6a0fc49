// Mute windows and lateral tapers against the windows they are meant to cut.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "focusing.h"

namespace {

constexpr int NT = 100;

std::vector<float> muted(int mode, int tm, int shift, int smooth, int nt = NT)
{
    std::vector<float> row((size_t)nt, 1.0f);
    std::vector<int> mute(1, tm);
    int ixpos[1] = {0};
    applyMute(row.data(), mute.data(), smooth, mode, 1, 1, nt, ixpos, 1, shift, 0, 0);
    return row;
}

// Expected factor of every sample: 1 kept, 0 zeroed, the taper value on an edge.
struct Span {
    int from, to; // half-open
    char kind;    // 'k' keep, 'z' zero, 'f' falling edge, 'r' rising edge
};

void expectSpans(const std::vector<float> &row, const std::vector<Span> &spans, int smooth, const char *what)
{
    std::vector<float> m((size_t)smooth);
    muteTaper(m.data(), smooth);
    for (const Span &s : spans)
        for (int t = s.from; t < s.to; t++) {
            float want = s.kind == 'k' ? 1.0f : s.kind == 'z' ? 0.0f
                       : s.kind == 'f' ? m[t - s.from] : m[smooth - 1 - (t - s.from)];
            EXPECT_NEAR(row[t], want, 1e-7) << what << " sample " << t;
        }
}

} // namespace

TEST(MuteTaper, CosineValues)
{
    float m[5];
    muteTaper(m, 5);
    const float want[5] = {0.9045f, 0.6545f, 0.3455f, 0.0955f, 0.0f};
    for (int k = 0; k < 5; k++) EXPECT_NEAR(m[k], want[k], 5e-5) << k;
}

TEST(ApplyMute, EveryModeKeepsAndCutsTheRightSamples)
{
    // tm = 20, shift = 12, smooth = 5 on 100 samples: im = 8
    expectSpans(muted(0, 20, 12, 5), {{0, 8, 'k'}, {8, 13, 'f'}, {13, 14, 'k'}, {14, 87, 'z'},
                                      {87, 92, 'r'}, {92, 100, 'k'}}, 5, "around");
    EXPECT_FLOAT_EQ(muted(0, 20, 12, 5)[87], 0.0f);
    // tm = 40: im = 28
    expectSpans(muted(1, 40, 12, 5), {{0, 23, 'z'}, {23, 28, 'r'}, {28, 100, 'k'}}, 5, "above");
    expectSpans(muted(-1, 40, 12, 5), {{0, 28, 'k'}, {28, 33, 'f'}, {33, 100, 'z'}}, 5, "below");
    expectSpans(muted(2, 40, 12, 5), {{0, 23, 'z'}, {23, 28, 'r'}, {28, 52, 'k'}, {52, 57, 'f'},
                                      {57, 100, 'z'}}, 5, "amplitude window");
    // Green's functions: between the arrival and its mirror; the samples just outside the
    // two zero runs keep their values
    expectSpans(muted(4, 40, 12, 5), {{0, 22, 'z'}, {22, 23, 'k'}, {23, 28, 'r'}, {28, 72, 'k'},
                                      {72, 77, 'f'}, {77, 78, 'k'}, {78, 100, 'z'}}, 5, "green");
}

TEST(ApplyMute, ArrivalInTheSecondHalfZeroesTheAroundWindow)
{
    for (int tm : {NT / 2, NT / 2 + 1, NT - 1}) {
        std::vector<float> r = muted(0, tm, 12, 5);
        for (int t = 0; t < NT; t++) ASSERT_EQ(r[t], 0.0f) << tm << " " << t;
    }
    std::vector<float> r = muted(0, NT / 2 - 1, 0, 0);
    EXPECT_EQ(r[0], 1.0f);
}

TEST(ApplyMute, EdgesOutsideTheRowAreSkippedAndOtherModesDoNothing)
{
    // im - s < 0: only the part of the rising edge inside the row
    std::vector<float> m(5);
    muteTaper(m.data(), 5);
    std::vector<float> r = muted(1, 14, 12, 5); // im = 2, edge over -3..1
    EXPECT_FLOAT_EQ(r[0], m[1]);
    EXPECT_FLOAT_EQ(r[1], m[0]);
    EXPECT_FLOAT_EQ(r[2], 1.0f);
    // First arrivals before the row (tm = -30, im = -42) and past its end (tm = 130,
    // im = 118): every edge lies outside, so each window leaves a whole row kept or a
    // whole row zeroed. Mode 4 with the late arrival zeroes [0, 112) first, which
    // already covers the row.
    const struct {
        int mode, tm;
        char kind;
    } outside[] = {
        {1, -30, 'k'},      {0, -30, 'z'},      {-1, -30, 'z'},     {2, -30, 'z'},     {4, -30, 'k'},
        {1, NT + 30, 'z'},  {0, NT + 30, 'z'},  {-1, NT + 30, 'k'}, {2, NT + 30, 'z'}, {4, NT + 30, 'z'},
    };
    for (const auto &c : outside) {
        const std::string what = "mode " + std::to_string(c.mode) + " tm " + std::to_string(c.tm);
        expectSpans(muted(c.mode, c.tm, 12, 5), {{0, NT, c.kind}}, 5, what.c_str());
    }
    for (int mode : {3, 5, -2, 99}) {
        std::vector<float> u = muted(mode, 40, 12, 5);
        for (float v : u) ASSERT_EQ(v, 1.0f) << mode;
    }
}

TEST(ApplyMute, RowsFollowTheirOperatorTrace)
{
    // two rows, each muted at the arrival of the grid trace it belongs to
    const int nxs = 3, nt = 64;
    std::vector<float> data((size_t)nxs * nt, 1.0f);
    std::vector<int> mute = {10, 20, 30};
    int ixpos[2] = {2, 0};
    applyMute(data.data(), mute.data(), 0, -1, 1, nxs, nt, ixpos, 2, 0, 0, 0);
    EXPECT_EQ(data[29], 1.0f);
    EXPECT_EQ(data[30], 0.0f);
    EXPECT_EQ(data[nt + 9], 1.0f);
    EXPECT_EQ(data[nt + 10], 0.0f);
    EXPECT_EQ(data[2 * nt + 5], 1.0f); // row 2 is not a used shot: untouched
}

TEST(LateralTaper, ProfilesOfTheTwoSides)
{
    float t[10];
    lateralTaper(t, 10, 3);
    const float want[10] = {0.0f, 0.25f, 0.75f, 1, 1, 1, 1, 1, 0.75f, 0.25f};
    for (int i = 0; i < 10; i++) EXPECT_NEAR(t[i], want[i], 1e-6) << i;
    lateralTaper(t, 10, 0);
    for (int i = 0; i < 10; i++) EXPECT_EQ(t[i], 1.0f);
    lateralTaper(t, 4, 2); // the two sides meet
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_NEAR(t[1], 0.5f, 1e-6);
    EXPECT_EQ(t[2], 1.0f);
    EXPECT_NEAR(t[3], 0.5f, 1e-6);
}

TEST(FindShotInMute, NearestOfAscendingAndDescending)
{
    const float up[4] = {0, 10, 20, 30}, down[4] = {30, 20, 10, 0};
    int idx;
    EXPECT_EQ(findShotInMute(up, 4, &idx, 14.0f), 1);
    EXPECT_EQ(findShotInMute(up, 4, &idx, 15.0f), 1);
    EXPECT_EQ(findShotInMute(up, 4, &idx, -5.0f), 0);
    EXPECT_EQ(findShotInMute(up, 4, &idx, 99.0f), 3);
    EXPECT_EQ(findShotInMute(down, 4, &idx, 14.0f), 2);
    EXPECT_EQ(idx, 2);
}
