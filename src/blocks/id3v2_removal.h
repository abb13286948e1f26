// The remove-id3v2-tag operation.
#ifndef TAGSMITH_BLOCKS_ID3V2_REMOVAL_H_
#define TAGSMITH_BLOCKS_ID3V2_REMOVAL_H_

#include "editing/edit_context.h"

// When an ID3v2 tag stands in front of the stream (ctx.id3v2_length), asks
// for the write that leaves it out: sets *ctx.remove_id3v2 and needs-write.
// A file without one is left alone. Never fails.
bool RemoveId3v2Tag(const ShorthandContext& ctx, const Operation& op);

#endif  // TAGSMITH_BLOCKS_ID3V2_REMOVAL_H_
