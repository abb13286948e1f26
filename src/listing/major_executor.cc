#include "listing/major_executor.h"

#include <cstdio>

bool MajorExecutor(const std::string& filename, const CommandOptions&) {
  fprintf(stderr, "%s: ERROR: major operations are not available in this build\n",
          filename.c_str());
  return false;
}
