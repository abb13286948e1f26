#ifndef TAGSMITH_BLOCKS_STREAMINFO_OPS_H_
#define TAGSMITH_BLOCKS_STREAMINFO_OPS_H_

#include "editing/edit_context.h"

// Shows (through ctx.results) or overwrites one STREAMINFO field. Set kinds
// store the already checked value as given and set needs-write. Fails only when the chain does not
// start with STREAMINFO.
bool StreamInfoOperation(const ShorthandContext& ctx, const Operation& op);

#endif  // TAGSMITH_BLOCKS_STREAMINFO_OPS_H_
