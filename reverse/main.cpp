/*
 * Hands the command line to RunIfdflip and returns its exit status.
 */
#include "reverse/ifdflip_driver.h"

int main(int argc, char** argv) { return RunIfdflip(argc, argv); }
