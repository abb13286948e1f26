#ifndef TAGSMITH_DRIVER_DRIVER_H_
#define TAGSMITH_DRIVER_DRIVER_H_

#include "common/command_options.h"

// The whole run: parse, check the combinations, then the major operation or
// the shorthand operations on every file, then ReplayGain. Returns the exit
// status, 0 for success and 1 for failure.
int ProgramDriver(int argc, char** argv);

// The part of the run before any file is opened: parses argv into *options,
// copies the file names, each folder argument as the files below it
// (WalkFolder), and checks the combinations. Returns false, after reporting
// every fault and printing the short usage, when the run must end with
// status 1; also, without the short usage, when a folder could not be read.
bool ParseAndCheck(int argc, char** argv, CommandOptions* options);

#endif  // TAGSMITH_DRIVER_DRIVER_H_
