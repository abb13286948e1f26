// Appending and removing Vorbis comment entries at a cost that does not grow
// with the number of entries already in the block. libFLAC's own calls
// recompute the block length over every entry each time (and its array grows
// one entry at a time), so importing n tags, or removing every tag of a name
// from n, took time in proportion to n squared.
#ifndef TAGSMITH_TAGS_COMMENT_LIST_H_
#define TAGSMITH_TAGS_COMMENT_LIST_H_

#include <FLAC/format.h>

#include <cstddef>
#include <string>
#include <vector>

// Sets the block's length from its vendor string and entries. libFLAC reads
// some damaged blocks (one too short for its vendor string, say) as an empty
// list with a vendor string of its own and keeps the length from the file;
// the calls below keep a correct length correct, so settle it first.
void SetCommentsLength(FLAC__StreamMetadata* block);

// Appends entry after the block's last entry and takes ownership of
// entry.entry (allocated with malloc, NUL-terminated, as libFLAC's own
// entries are). Returns false when memory runs out; the block is then as it
// was and the entry still the caller's.
bool AppendCommentEntry(FLAC__StreamMetadata* block,
                        FLAC__StreamMetadata_VorbisComment_Entry entry);

// Appends a copy of the length bytes at text. Returns false when memory runs
// out, leaving the block as it was.
bool AppendCommentCopy(FLAC__StreamMetadata* block, const char* text, size_t length);

// Removes every entry whose name is `name` (letter case ignored), keeping the
// others in order. Returns the number removed.
unsigned RemoveMatchingComments(FLAC__StreamMetadata* block, const char* name);

// Removes every entry whose name is none of names (letter case ignored), and
// every entry without a name, keeping the others in order. Returns the number
// removed.
unsigned RemoveCommentsNotNamed(FLAC__StreamMetadata* block, const std::vector<std::string>& names);

// Moves the last entry to position index (at most the number of entries
// less one), the entries from there on one place later.
void MoveLastCommentTo(FLAC__StreamMetadata* block, FLAC__uint32 index);

#endif  // TAGSMITH_TAGS_COMMENT_LIST_H_
