// Finding and adding the VORBIS_COMMENT block of a chain, for the operations
// that read or write tags. Each caller reports a failure its own way.
#ifndef TAGSMITH_CHAIN_COMMENT_BLOCK_H_
#define TAGSMITH_CHAIN_COMMENT_BLOCK_H_

#include <FLAC/metadata.h>

// The first VORBIS_COMMENT block from the iterator's block on (later ones are
// left alone), or null. Leaves the iterator on the last block when there is
// none, where AddVorbisComment adds one.
FLAC__StreamMetadata* FindVorbisComment(FLAC__Metadata_Iterator* it);

// Inserts an empty VORBIS_COMMENT block after the iterator's block and
// returns it; the chain owns it. Null when that fails: *out_of_memory is then
// true when the block could not be allocated, false when the chain refused it
// (the chain's status says why).
FLAC__StreamMetadata* AddVorbisComment(FLAC__Metadata_Iterator* it, bool* out_of_memory);

#endif  // TAGSMITH_CHAIN_COMMENT_BLOCK_H_
