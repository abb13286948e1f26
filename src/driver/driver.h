#ifndef TAGSMITH_DRIVER_DRIVER_H_
#define TAGSMITH_DRIVER_DRIVER_H_

// The whole run: parse, check the combinations, then the major operation or
// the shorthand operations on every file, then ReplayGain. Returns the exit
// status, 0 for success and 1 for failure.
int ProgramDriver(int argc, char** argv);

#endif  // TAGSMITH_DRIVER_DRIVER_H_
