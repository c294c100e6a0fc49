#include "common.h"
#include "focusing.h"

int main(int argc, char **argv)
{
    return runProgram(ondulisMain, argc, argv);
}
