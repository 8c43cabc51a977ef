#pragma once

// Runs ifdprobe on the command line given (argv[0] is the program's name)
// and returns its exit status: 0 for a walk that ended normally and a clean
// second phase, 2 for a usage or open failure, 1 otherwise.
int RunIfdprobe(int argc, const char* const argv[]);
