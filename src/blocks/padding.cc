/*
 * Walks to the chain's end and hands a new PADDING block over there.
 */
#include "blocks/padding.h"

#include "common/fatal_error.h"
#include "common/flac_ptr.h"
#include "editing/chain_error_report.h"

bool AddPadding(const ShorthandContext& ctx, const Operation& op) {
  IteratorPtr it = NewIterator(ctx.chain);
  // A failed step leaves the iterator on the last block.
  while (FLAC__metadata_iterator_next(it.get())) {
  }
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING));
  if (!block) FatalError("out of memory allocating PADDING block");
  block->length = static_cast<uint32_t>(op.value);
  // Until this succeeds, the smart pointer still owns the block and frees it on the error return.
  if (!FLAC__metadata_iterator_insert_block_after(it.get(), block.get())) {
    ChainErrorReport(ctx.chain, "%s: ERROR: adding new PADDING block to metadata", ctx.filename);
    return false;
  }
  static_cast<void>(block.release());  // the chain owns it now
  *ctx.needs_write = true;
  return true;
}
