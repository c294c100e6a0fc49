// Decimal text to numbers. Each converter reads as far as the number goes and
// ignores the rest (the parameter package relies on that to stop at a comma);
// a value that does not fit its type ends the program instead of being clipped.
#include "common.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

const char *const srcname = "atopkge";

long toLong(const char *s, const char *fn, long lo, long hi)
{
    errno = 0;
    long v = strtol(s, nullptr, 10);
    if (errno == ERANGE || v < lo || v > hi) err("%s: %s: overflow", srcname, fn);
    return v;
}

// A minus sign follows strtoul: the negated value wraps, so "-1" lands above
// every narrower type's range and fails there.
unsigned long toULong(const char *s, const char *fn, unsigned long hi)
{
    errno = 0;
    unsigned long v = strtoul(s, nullptr, 10);
    if (errno == ERANGE || v > hi) err("%s: %s: overflow", srcname, fn);
    return v;
}

// strtod sets ERANGE for underflow too (1e-310 gives a subnormal or zero); only
// a result that lies beyond the largest finite value is an overflow. NaN is
// refused: no setting of either program has a meaning for it.
double toDouble(const char *s, const char *fn)
{
    errno = 0;
    double v = strtod(s, nullptr);
    if (std::isnan(v)) err("%s: %s: overflow", srcname, fn);
    if (errno == ERANGE && std::fabs(v) > 1.0) err("%s: %s: overflow", srcname, fn);
    if (std::isinf(v)) err("%s: %s: overflow", srcname, fn);
    return v;
}

}  // namespace

short eatoh(const char *s) { return static_cast<short>(toLong(s, "eatoh", SHRT_MIN, SHRT_MAX)); }
unsigned short eatou(const char *s) { return static_cast<unsigned short>(toULong(s, "eatou", USHRT_MAX)); }
int eatoi(const char *s) { return static_cast<int>(toLong(s, "eatoi", INT_MIN, INT_MAX)); }
unsigned int eatop(const char *s) { return static_cast<unsigned int>(toULong(s, "eatop", UINT_MAX)); }
long eatol(const char *s) { return toLong(s, "eatol", LONG_MIN, LONG_MAX); }
unsigned long eatov(const char *s) { return toULong(s, "eatov", ULONG_MAX); }
double eatod(const char *s) { return toDouble(s, "eatod"); }

float eatof(const char *s)
{
    double v = toDouble(s, "eatof");
    // Rounded to single precision, a value at or beyond FLT_MAX + half an ulp
    // becomes infinity: that is the float overflow. The test on the double
    // keeps the conversion itself inside the float range.
    const double limit = 0x1.ffffffp127;  // FLT_MAX + 2^103
    if (std::fabs(v) >= limit) err("%s: eatof: overflow", srcname);
    return static_cast<float>(v);
}
