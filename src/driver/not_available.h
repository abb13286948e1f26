// Placeholder for operation kinds whose code is not in this build yet.
#ifndef TAGSMITH_DRIVER_NOT_AVAILABLE_H_
#define TAGSMITH_DRIVER_NOT_AVAILABLE_H_

#include <cstdio>

#include "driver/shorthand_executor.h"

inline bool NotAvailable(const ShorthandContext& ctx, const Operation& op) {
  fprintf(stderr, "%s: ERROR: operation %u is not available in this build\n", ctx.filename,
          static_cast<unsigned>(op.kind));
  return false;
}

#endif  // TAGSMITH_DRIVER_NOT_AVAILABLE_H_
