// Whether the program's results reached standard output.
#ifndef TAGSMITH_COMMON_STANDARD_OUTPUT_H_
#define TAGSMITH_COMMON_STANDARD_OUTPUT_H_

#include <cstdio>

// True when anything written to standard output so far could not be written
// (a full disk, a closed pipe); what is still buffered is written first. The
// failure stays: every later call returns true as well.
inline bool StandardOutputFailed() {
  return fflush(stdout) != 0 || ferror(stdout) != 0;
}

#endif  // TAGSMITH_COMMON_STANDARD_OUTPUT_H_
