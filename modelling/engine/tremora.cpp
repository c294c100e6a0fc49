#include <cstdio>
#include "engine.h"
void timeStepRegion(StepContext *) {}
int tremoraMain(int, char **) { std::fprintf(stderr, "tremora: not built yet\n"); return 1; }
