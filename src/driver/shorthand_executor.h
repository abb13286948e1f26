// Hands each shorthand operation to the routine that implements its kind.
#ifndef TAGSMITH_DRIVER_SHORTHAND_EXECUTOR_H_
#define TAGSMITH_DRIVER_SHORTHAND_EXECUTOR_H_

#include "editing/edit_context.h"

// Runs one shorthand operation on the chain. Returns false when it failed; the
// failure has been reported on standard error (a major kind fails silently).
bool RunShorthandOperation(const ShorthandContext& ctx, const Operation& op);

#endif  // TAGSMITH_DRIVER_SHORTHAND_EXECUTOR_H_
