// The whole-block operations of a major run on one file's chain: list the
// selected blocks, remove them, merge or sort the padding. The chain is read
// and written by the caller (RunMajorOperation, in the driver).
#ifndef TAGSMITH_BLOCKS_BLOCK_OPERATIONS_H_
#define TAGSMITH_BLOCKS_BLOCK_OPERATIONS_H_

#include "common/operation_kind.h"
#include "editing/edit_context.h"

// Runs the major kind on ctx.chain: list says the selected blocks through
// ctx.results and changes nothing; remove
// deletes the selected blocks after STREAMINFO (remove-all every one of them),
// each replaced by PADDING of its length when ctx.use_padding; merge-padding
// and sort-padding do what they say. Sets *changed when the chain is to be
// written. Returns false when the operation failed, after reporting why on
// stderr (append is not implemented).
bool RunBlockOperation(const MajorContext& ctx, OperationKind kind, bool* changed);

#endif  // TAGSMITH_BLOCKS_BLOCK_OPERATIONS_H_
