// Temporary bodies so dependants link while the library is filled in.
#include "common.h"
#include <cstdlib>
#include <cstdlib>
// Converts parameter text to numbers through the C library, and gives fixed results for the other
// calls: those with a return value ignore their arguments and return zero. The functions share no
// state and need no order of calls. A conversion reports no error, so text without a leading
// number reads as 0.
short eatoh(const char *s) { return (short)atoi(s); }
unsigned short eatou(const char *s) { return (unsigned short)atoi(s); }
int eatoi(const char *s) { return atoi(s); }
// Base 10 is fixed, so "0x10" stops after the leading zero and gives 0.
unsigned int eatop(const char *s) { return (unsigned)strtoul(s, nullptr, 10); }
long eatol(const char *s) { return strtol(s, nullptr, 10); }
unsigned long eatov(const char *s) { return strtoul(s, nullptr, 10); }
float eatof(const char *s) { return (float)strtod(s, nullptr); }
double eatod(const char *s) { return strtod(s, nullptr); }
void requestdoc(int) {}
// Does not return: the process ends with status 1.
void pagedoc(void) { exit(1); }
uint16_t su_dt_word(float) { return 0; }
int writesufile(const char *, float *, int, int, float, float, float, float) { return 0; }
int writesufilesrcnwav(const char *, float **, const uint64_t *, int, int, float, float, float, float) { return 0; }
float gaussGen(void) { return 0.0f; }
float gaussian(float) { return 0.0f; }
void spline3(float, float, float, float, float, float, float *, float *, float *, float *) {}
void seedCMWC4096(void) {}
uint64_t CMWC4096(void) { return 0; }
double dcmwc4096(void) { return 0.0; }
uint64_t xorshift(void) { return 0; }
double wallclock_time(void) { return 0.0; }
void name_ext(char *, const char *) {}
void name_ext(char *, size_t, const char *) {}
void threadAffinity(void) {}
void setFlushToZero(void) {}
