/*
 * Hands the command line to tremoraMain, whose result becomes the exit status.
 */
#include "engine.h"
int main(int argc, char **argv) { return tremoraMain(argc, argv); }
