/*
 * Checks the text-to-number converters at the limits of their result types: values that must
 * convert exactly, and values that must end the process with status 1 and an overflow message
 * naming the converter. A table drives the types whose limits a double can hold, through a
 * dispatcher that picks the converter by name. The 64-bit integer converters are compared in their
 * own types instead. A last test feeds the same odd texts to both groups.
 */
#include "common.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <string>

namespace {

// One row per limit: the converter, its text, and either the value it must
// give or the overflow it must end with.
struct Row {
    const char *fn;
    const char *text;
    // When true, value is not looked at and the row only has to exit; the tables put 0 there.
    bool fails;
    double value;  // exact for every integer row below 2^53; long rows compare as text
};

// Returning double loses nothing here, since it holds every 16-bit and 32-bit integer and every
// float exactly. An unknown name records a failure before returning 0, so a misspelt row that
// expects 0 still fails.
double convert(const std::string &fn, const char *s)
{
    if (fn == "eatoh") return eatoh(s);
    if (fn == "eatou") return eatou(s);
    if (fn == "eatoi") return eatoi(s);
    if (fn == "eatop") return eatop(s);
    if (fn == "eatof") return eatof(s);
    if (fn == "eatod") return eatod(s);
    ADD_FAILURE() << "no converter " << fn;
    return 0;
}

TEST(Converters, LimitsPerType)
{
    const Row rows[] = {
        {"eatoh", "32767", false, 32767},
        {"eatoh", "-32768", false, -32768},
        {"eatoh", "32768", true, 0},
        {"eatoh", "-32769", true, 0},
        {"eatou", "65535", false, 65535},
        {"eatou", "65536", true, 0},
        {"eatou", "-1", true, 0},
        {"eatoi", "2147483647", false, 2147483647.0},
        {"eatoi", "-2147483648", false, -2147483648.0},
        {"eatoi", "2147483648", true, 0},
        {"eatoi", "-2147483649", true, 0},
        {"eatoi", "1e3", false, 1},
        {"eatop", "4294967295", false, 4294967295.0},
        {"eatop", "4294967296", true, 0},
        {"eatop", "-1", true, 0},
        {"eatof", "3.4028235e38", false, FLT_MAX},
        {"eatof", "3.40282356e38", false, FLT_MAX},  // rounds down to the largest float
        {"eatof", "3.5e38", true, 0},
        {"eatof", "-3.5e38", true, 0},
        {"eatof", "1e400", true, 0},
        {"eatof", "1e-310", false, 0.0},  // underflow is not an overflow
        {"eatof", "1e-50", false, 0.0},
        {"eatof", "nan", true, 0},
        {"eatof", "-inf", true, 0},
        {"eatod", "3.5e38", false, 3.5e38},
        {"eatod", "1.7976931348623157e308", false, DBL_MAX},
        {"eatod", "1e400", true, 0},
        {"eatod", "-1e400", true, 0},
        {"eatod", "1e-310", false, 1e-310},
        {"eatod", "NAN", true, 0},
        {"eatod", "inf", true, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.fn) + "(\"" + r.text + "\")");
        if (r.fails) {
            // The call runs in a child process, so its exit does not stop the loop over the
            // remaining rows.
            EXPECT_EXIT(convert(r.fn, r.text), ::testing::ExitedWithCode(1),
                        std::string("atopkge: ") + r.fn + ": overflow");
        } else {
            // There is no tolerance: a float result is widened to double and must still equal
            // FLT_MAX, and eatod must keep the subnormal 1e-310.
            EXPECT_EQ(convert(r.fn, r.text), r.value);
        }
    }
}

// These limits cannot go through convert(): as a double, 9223372036854775807 rounds up to 2^63,
// which would hide an error of one.
TEST(Converters, SixtyFourBitLimits)
{
    EXPECT_EQ(eatol("9223372036854775807"), LONG_MAX);
    EXPECT_EQ(eatol("-9223372036854775808"), LONG_MIN);
    EXPECT_EQ(eatov("18446744073709551615"), ULONG_MAX);
    EXPECT_EQ(eatov("-1"), ULONG_MAX);  // the standard conversion's wrap
    EXPECT_EXIT(eatol("9223372036854775808"), ::testing::ExitedWithCode(1), "atopkge: eatol: overflow");
    EXPECT_EXIT(eatol("-9223372036854775809"), ::testing::ExitedWithCode(1), "atopkge: eatol: overflow");
    EXPECT_EXIT(eatov("18446744073709551616"), ::testing::ExitedWithCode(1), "atopkge: eatov: overflow");
}

TEST(Converters, TextAroundTheNumber)
{
    const std::function<double(const char *)> all[] = {
        [](const char *s) { return double(eatoh(s)); }, [](const char *s) { return double(eatou(s)); },
        [](const char *s) { return double(eatoi(s)); }, [](const char *s) { return double(eatop(s)); },
        [](const char *s) { return double(eatol(s)); }, [](const char *s) { return double(eatov(s)); },
        [](const char *s) { return double(eatof(s)); }, [](const char *s) { return eatod(s); },
    };
    // Text without digits gives 0 just as empty text does, so a caller cannot tell either from a
    // real zero.
    for (auto &f : all) {
        EXPECT_EQ(f(""), 0.0);
        EXPECT_EQ(f("7x"), 7.0);
        EXPECT_EQ(f("  12,5"), 12.0);  // leading blanks skipped, stops at the comma
        EXPECT_EQ(f("abc"), 0.0);
    }
    // Conversion is decimal, so it stops at the "x" and gives 0, not 16.
    EXPECT_EQ(eatoi("0x10"), 0);
    EXPECT_EQ(eatof("0.1"), 0.1f);  // rounded once more, to single precision
}

}  // namespace
