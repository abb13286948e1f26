/*
 * Pending standard output is flushed first, so it precedes the error text.
 */
#include "common/fatal_error.h"

#include <cstdio>
#include <cstdlib>

void FatalError(const char* text) {
  fflush(stdout);
  fprintf(stderr, "ERROR: %s\n", text);
  exit(1);
}
