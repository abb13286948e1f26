#ifndef TAGSMITH_CUESHEET_CUESHEET_OPS_H_
#define TAGSMITH_CUESHEET_CUESHEET_OPS_H_

#include "driver/shorthand_executor.h"

// Returns false when the operation failed, after reporting why on stderr.
bool CuesheetOperation(const ShorthandContext& ctx, const Operation& op);

#endif  // TAGSMITH_CUESHEET_CUESHEET_OPS_H_
