/*
 * Reports a kind that a routine has no case for, and fails.
 */
#include "common/operation_kind.h"

#include "common/diagnostics.h"

bool NoRoutine(const char* filename, OperationKind kind) {
  Diagnostic("%s: ERROR: internal error: no routine for --%s\n", filename, RowOf(kind).option);
  return false;
}
