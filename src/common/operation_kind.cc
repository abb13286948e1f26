#include "common/operation_kind.h"

#include <cstdio>

bool NoRoutine(const char* filename, OperationKind kind) {
  fprintf(stderr, "%s: ERROR: internal error: no routine for --%s\n", filename, RowOf(kind).option);
  return false;
}
