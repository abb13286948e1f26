// The add-padding operation: room for later edits of the metadata.
#ifndef TAGSMITH_BLOCKS_PADDING_H_
#define TAGSMITH_BLOCKS_PADDING_H_

#include "editing/edit_context.h"

// Appends a PADDING block of op.value bytes (below 2^24, checked by the
// parser) after the chain's last block and sets *ctx.needs_write. Returns
// false, after reporting through ChainErrorReport, when libFLAC refuses the
// block; the chain and the flag are then as they were.
bool AddPadding(const ShorthandContext& ctx, const Operation& op);

#endif  // TAGSMITH_BLOCKS_PADDING_H_
