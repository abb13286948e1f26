/*
 * The caller's iterator carries the position from search to insertion: a failed search leaves it
 * where the new block goes.
 */
#include "chain/comment_block.h"

#include "common/flac_ptr.h"

FLAC__StreamMetadata* FindVorbisComment(FLAC__Metadata_Iterator* it) {
  do {
    if (FLAC__metadata_iterator_get_block_type(it) == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      return FLAC__metadata_iterator_get_block(it);
    }
  } while (FLAC__metadata_iterator_next(it));
  return nullptr;
}

FLAC__StreamMetadata* AddVorbisComment(FLAC__Metadata_Iterator* it, bool* out_of_memory) {
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
  *out_of_memory = !block;
  // When the insertion fails the chain has not taken the block, so BlockPtr still owns it and
  // frees it.
  if (!block || !FLAC__metadata_iterator_insert_block_after(it, block.get())) return nullptr;
  return block.release();  // the chain owns it now
}
