/*
 * Flushes standard output first, so earlier results precede the error message.
 */
#include "common/fatal_error.h"

#include <cstdio>
#include <cstdlib>

#include "common/diagnostics.h"

void FatalError(const char* text) {
  fflush(stdout);
  Diagnostic("ERROR: %s\n", text);
  exit(1);
}
