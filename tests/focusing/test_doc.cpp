// Layout of the self-documentation: every parameter line's description starts in one column.
#include <gtest/gtest.h>

#include <string>

#include "focusing.h"

// Walks the null-terminated sdoc array, tracking the current option group, and checks the name,
// dot leader and description column of lines indented by three blanks.
TEST(SelfDocumentation, ParameterLinesAlignTheirDescriptions)
{
    int params = 0;
    bool rayGroup = false;
    ASSERT_NE(sdoc[1], nullptr);
    EXPECT_STREQ(sdoc[1], " ONDULIS - Iterative Green's function and focusing functions retrieval");
    for (int i = 0; sdoc[i]; i++) {
        std::string l = sdoc[i];
        // The flag holds until another line with a single leading blank, a new heading, clears it.
        if (l.rfind(" RAYTIME AND WAVELET OPTIONS", 0) == 0) rayGroup = true;
        else if (l.size() > 1 && l[0] == ' ' && l[1] != ' ') rayGroup = false;
        if (l.rfind("   ", 0) != 0) continue;
        params++;
        const size_t eq = l.find('='), blank = l.find(' ', 3);
        ASSERT_NE(eq, std::string::npos) << l;
        ASSERT_LT(eq, blank) << l;
        const bool w = l.rfind("   w=", 0) == 0;
        const size_t col = rayGroup && !w ? 31 : 30;
        ASSERT_GT(l.size(), col) << l;
        EXPECT_EQ(l[col - 1], ' ') << l;
        EXPECT_NE(l[col], ' ') << l;
        // With the first blank after the name at index 8 and col 30, indices 9 to 28 must be dots;
        // 29 is the blank checked above.
        for (size_t c = blank + 1; c < col - 1; c++) ASSERT_EQ(l[c], '.') << l;
    }
    EXPECT_EQ(params, 47);
}
