/*
 * Passes tremoraMain and the command line to runProgram, whose result becomes the exit status.
 */
#include "common.h"
#include "engine.h"
int main(int argc, char **argv) { return runProgram(tremoraMain, argc, argv); }
