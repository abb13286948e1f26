// The import-picture-from, replace-picture-from and export-picture-to operations.
#ifndef TAGSMITH_PICTURE_PICTURE_OPS_H_
#define TAGSMITH_PICTURE_PICTURE_OPS_H_

#include "editing/edit_context.h"

// import-picture-from: builds a PICTURE block from op.text (a picture
// specification), checks it and appends it as the chain's last block, setting
// *ctx.needs_write; then checks that the whole chain holds at most one picture
// of type 1 and one of type 2 (the new block stays in the chain when it does
// not). export-picture-to: writes the data of the first PICTURE block, or of
// the block at the number linked by op.block_number_link, to the file op.text
// ("-": standard output), byte for byte. replace-picture-from: as
// import-picture-from, but the new block takes the place of the first
// PICTURE block of its type, and every other block of that type is removed;
// with none, it is appended.
//
// Returns false when the operation failed, after reporting why on stderr.
bool PictureOperation(const ShorthandContext& ctx, const Operation& op);

#endif  // TAGSMITH_PICTURE_PICTURE_OPS_H_
