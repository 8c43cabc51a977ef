#pragma once

// Runs ifdflip on the command line given (argv[0] is the program's name) and
// returns its exit status: 0 when the file was converted, 1 when it was left
// unchanged, 2 after a usage or open failure.
int RunIfdflip(int argc, const char* const argv[]);
