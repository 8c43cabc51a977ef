#pragma once
// Descriptors 0, 1 and 2 open before any file is.
//
// A program started with one of them closed would be given its input file
// as that descriptor by the next open, and whatever it prints would then be
// written into the file. Each closed one is opened on /dev/null instead.

// Returns false when a closed one could not be opened; the program must then
// stop before it opens anything else.
bool OpenStandardStreams();
