#ifndef TAGSMITH_STREAMOPS_SEEKPOINTS_H_
#define TAGSMITH_STREAMOPS_SEEKPOINTS_H_

#include "driver/shorthand_executor.h"

// Returns false when the operation failed, after reporting why on stderr.
bool AddSeekpoints(const ShorthandContext& ctx, const Operation& op);

#endif  // TAGSMITH_STREAMOPS_SEEKPOINTS_H_
