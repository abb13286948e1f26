// Finding and adding the VORBIS_COMMENT block of a chain, for the operations
// that read or write tags, and the pictures an Ogg FLAC file keeps as
// METADATA_BLOCK_PICTURE comments. Each caller reports a failure its own way.
#ifndef TAGSMITH_CHAIN_COMMENT_BLOCK_H_
#define TAGSMITH_CHAIN_COMMENT_BLOCK_H_

#include <FLAC/metadata.h>

#include <cstdint>
#include <string>

#include "common/flac_ptr.h"

// The first VORBIS_COMMENT block from the iterator's block on (later ones are
// left alone), or null. Leaves the iterator on the last block when there is
// none, where AddVorbisComment adds one.
FLAC__StreamMetadata* FindVorbisComment(FLAC__Metadata_Iterator* it);

// Inserts an empty VORBIS_COMMENT block after the iterator's block and
// returns it; the chain owns it. Null when that fails: *out_of_memory is then
// true when the block could not be allocated, false when the chain refused it
// (the chain's status says why).
FLAC__StreamMetadata* AddVorbisComment(FLAC__Metadata_Iterator* it, bool* out_of_memory);

// Taggers keep the pictures of Ogg files in the comments: an entry named
// METADATA_BLOCK_PICTURE (letter case ignored) whose value is the base64 of
// a PICTURE block's contents (no block header). In an Ogg FLAC file tagsmith
// takes such an entry for a picture, and writes each picture both ways: as a
// PICTURE block, which the Ogg FLAC mapping carries as a header packet and
// players built on FLAC decoders read, and as that comment, holding the same
// bytes, which is where taggers look.
constexpr char kPictureCommentName[] = "METADATA_BLOCK_PICTURE";

// Whether the entry's name is METADATA_BLOCK_PICTURE, whatever its value.
bool IsPictureComment(const FLAC__StreamMetadata_VorbisComment_Entry& entry);

// The contents of a PICTURE block, as the block and the comment hold them:
// type, MIME type and description (each after its 32-bit length), width,
// height, depth, colours, the data's length and the data, numbers big-endian.
std::string PictureContents(const FLAC__StreamMetadata_Picture& picture);

// The PICTURE block a METADATA_BLOCK_PICTURE entry holds; null when the
// entry is another, or its value is not the base64 of a PICTURE block's
// contents, exactly.
BlockPtr DecodePictureComment(const FLAC__StreamMetadata_VorbisComment_Entry& entry);

// The entry "METADATA_BLOCK_PICTURE=<base64 of the picture's contents>".
std::string PictureComment(const FLAC__StreamMetadata_Picture& picture);

// Whether the entry holds exactly the picture's contents.
bool CommentHoldsPicture(const FLAC__StreamMetadata_VorbisComment_Entry& entry,
                         const FLAC__StreamMetadata_Picture& picture);

#endif  // TAGSMITH_CHAIN_COMMENT_BLOCK_H_
