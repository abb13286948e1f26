#include "tags/comment_list.h"

#include <FLAC/metadata.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Each entry takes its 32-bit length field and its bytes in the block.
FLAC__uint32 StoredSize(const FLAC__StreamMetadata_VorbisComment_Entry& entry) {
  return FLAC__STREAM_METADATA_VORBIS_COMMENT_ENTRY_LENGTH_LEN / 8 + entry.length;
}

// Makes room for count entries. The array may come from libFLAC (exactly its
// entries) or from here (room to spare); the allocator knows its real size, so
// both are handled alike, and libFLAC frees or resizes either with the C
// allocator as usual.
bool Reserve(FLAC__StreamMetadata_VorbisComment* comments, size_t count) {
  using Entry = FLAC__StreamMetadata_VorbisComment_Entry;
  const size_t room =
      comments->comments != nullptr ? malloc_usable_size(comments->comments) / sizeof(Entry) : 0;
  if (count <= room) return true;
  const size_t grown = std::max({count, 2 * room, size_t{16}});
  void* array = realloc(comments->comments, grown * sizeof(Entry));
  if (array == nullptr) return false;
  comments->comments = static_cast<Entry*>(array);
  return true;
}

}  // namespace

void SetCommentsLength(FLAC__StreamMetadata* block) {
  const FLAC__StreamMetadata_VorbisComment& comments = block->data.vorbis_comment;
  FLAC__uint32 length = StoredSize(comments.vendor_string) +
                        FLAC__STREAM_METADATA_VORBIS_COMMENT_NUM_COMMENTS_LEN / 8;
  for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
    length += StoredSize(comments.comments[i]);
  }
  block->length = length;
}

bool AppendCommentEntry(FLAC__StreamMetadata* block,
                        FLAC__StreamMetadata_VorbisComment_Entry entry) {
  FLAC__StreamMetadata_VorbisComment& comments = block->data.vorbis_comment;
  if (!Reserve(&comments, size_t{comments.num_comments} + 1)) return false;
  comments.comments[comments.num_comments++] = entry;
  block->length += StoredSize(entry);
  return true;
}

bool AppendCommentCopy(FLAC__StreamMetadata* block, const char* text, size_t length) {
  FLAC__StreamMetadata_VorbisComment_Entry entry;
  entry.length = static_cast<FLAC__uint32>(length);
  entry.entry = static_cast<FLAC__byte*>(malloc(length + 1));
  if (entry.entry == nullptr) return false;
  memcpy(entry.entry, text, length);
  entry.entry[length] = '\0';
  if (AppendCommentEntry(block, entry)) return true;
  free(entry.entry);
  return false;
}

namespace {

// Removes every entry for which remove(entry) holds, keeping the others in
// order, in one pass. Returns the number removed.
template <typename Predicate>
unsigned RemoveCommentsIf(FLAC__StreamMetadata* block, Predicate remove) {
  FLAC__StreamMetadata_VorbisComment& comments = block->data.vorbis_comment;
  FLAC__uint32 kept = 0;
  for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
    FLAC__StreamMetadata_VorbisComment_Entry& entry = comments.comments[i];
    if (remove(entry)) {
      block->length -= StoredSize(entry);
      free(entry.entry);
    } else {
      comments.comments[kept++] = entry;
    }
  }
  const unsigned removed = comments.num_comments - kept;
  comments.num_comments = kept;
  return removed;
}

}  // namespace

unsigned RemoveMatchingComments(FLAC__StreamMetadata* block, const char* name) {
  const unsigned name_length = static_cast<unsigned>(strlen(name));
  return RemoveCommentsIf(block, [name, name_length](const auto& entry) {
    return FLAC__metadata_object_vorbiscomment_entry_matches(entry, name, name_length);
  });
}

unsigned RemoveCommentsNotNamed(FLAC__StreamMetadata* block,
                                const std::vector<std::string>& names) {
  return RemoveCommentsIf(block, [&names](const auto& entry) {
    for (const std::string& name : names) {
      if (FLAC__metadata_object_vorbiscomment_entry_matches(entry, name.c_str(),
                                                            static_cast<unsigned>(name.size()))) {
        return false;
      }
    }
    return true;
  });
}

void MoveLastCommentTo(FLAC__StreamMetadata* block, FLAC__uint32 index) {
  FLAC__StreamMetadata_VorbisComment& comments = block->data.vorbis_comment;
  if (index >= comments.num_comments) return;
  std::rotate(comments.comments + index, comments.comments + comments.num_comments - 1,
              comments.comments + comments.num_comments);
}
