/*
 * Program entry; hands the arguments over and returns the exit status.
 */
#include "focusing.h"

int main(int argc, char **argv)
{
    return ondulisMain(argc, argv);
}
