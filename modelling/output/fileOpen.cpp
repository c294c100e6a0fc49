#include "output.h"
FILE *fileOpen(const char *, const char *, int) { return nullptr; }
int traceWrite(TraceHeader *, float *, int, FILE *) { return 0; }
