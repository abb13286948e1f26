#include "editing/chain_io.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "common/diagnostics.h"
#include "common/flac_ptr.h"
#include "common/standard_output.h"
#include "editing/chain_error_report.h"
#include "files/file_reader.h"
#include "formats/block_layout.h"
#include "formats/id3v2.h"
#include "formats/ogg_comment_read.h"
#include "formats/ogg_header_patch.h"

namespace {

bool EveryBlock(FLAC__Metadata_Chain* chain, bool (*passes)(const FLAC__StreamMetadata*)) {
  IteratorPtr it = NewIterator(chain);
  do {
    if (!passes(FLAC__metadata_iterator_get_block(it.get()))) return false;
  } while (FLAC__metadata_iterator_next(it.get()));
  return true;
}

bool LengthMatchesContents(const FLAC__StreamMetadata* block) {
  return BlockContentLength(*block) == block->length;
}

// Whether the block as read holds what the file holds. A VORBIS_COMMENT block
// of length 0 holds nothing to lose (libFLAC gives it a vendor string of its
// own): an edit settles its length, and a write refuses it unsettled.
bool ReadWhole(const FLAC__StreamMetadata* block) {
  return (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT && block->length == 0) ||
         LengthMatchesContents(block);
}

// The comment counts as the file stores them, one per VORBIS_COMMENT block
// in stream order, for a stream that begins after the id3v2_length bytes of
// its ID3v2 tag (Id3v2TagLength). libFLAC stops reading entries where the
// block ends and takes the number it found as the count, so a count too high
// is lost in the parse, and only the stored bytes show it. Blocks of length 0
// are left out, as CommentCounts leaves them out. Empty when the walk cannot
// find the blocks (the read's own checks cover such a file).
std::vector<uint32_t> StoredCommentCounts(FileReader& file, uint32_t id3v2_length) {
  std::vector<uint32_t> counts;
  unsigned char b[4];
  off_t at = id3v2_length;
  if (!file.ReadAt(at, b, 4) || memcmp(b, "fLaC", 4) != 0) return {};
  at += 4;
  for (bool last = false; !last;) {
    // <1> last-block flag, <7> block type, <24> length of the contents.
    if (!file.ReadAt(at, b, 4)) return {};
    last = (b[0] & 0x80) != 0;
    const unsigned type = b[0] & 0x7F;
    const uint32_t length = uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    if (type == FLAC__METADATA_TYPE_VORBIS_COMMENT && length > 0) {
      // <32 LE> vendor length, the vendor string, <32 LE> comment count.
      if (length < 8 || !file.ReadAt(at + 4, b, 4)) return {};
      const uint32_t vendor = LittleEndian32(b);
      if (vendor > length - 8 || !file.ReadAt(at + 8 + vendor, b, 4)) return {};
      counts.push_back(LittleEndian32(b));
    }
    at += 4 + static_cast<off_t>(length);
  }
  return counts;
}

bool CommentCountsMatchEntries(FLAC__Metadata_Chain* chain, FileReader& file,
                               uint32_t id3v2_length) {
  const std::vector<uint32_t> stored = StoredCommentCounts(file, id3v2_length);
  if (stored.empty()) return true;
  const std::vector<uint32_t> parsed = CommentCounts(chain);
  return parsed.size() != stored.size() || parsed == stored;
}

}  // namespace

std::vector<uint32_t> StoredCommentCounts(FileSystem& fs, int fd) {
  FileReader reader(fs, fd);
  return StoredCommentCounts(reader, Id3v2TagLength(reader));
}

ChainRead ReadChainFrom(FLAC__Metadata_Chain* chain, FileSystem& fs, int fd, bool ogg,
                        uint32_t* id3v2_length, FileHead* head) {
  // Through callbacks of ours on the session's descriptor: libFLAC's own
  // reads go by name, and a write must go to the very file that was read.
  FileReader reader(fs, fd, head);
  bool read =
      ogg ? FLAC__metadata_chain_read_ogg_with_callbacks(chain, &reader, FileReader::kCallbacks)
          : FLAC__metadata_chain_read_with_callbacks(chain, &reader, FileReader::kCallbacks);
  OggPagePatch patch;
  if (!read && ogg && FindUnflaggedLastHeader(reader, &patch)) {
    // The headers end where the first packet's count says, which libFLAC
    // does not look at: it is shown the stream with the last block flagged.
    PatchedFileReader patched(reader, std::move(patch));
    read = PatchedFileReader::kCallbacks.seek(&patched, 0, SEEK_SET) == 0 &&
           FLAC__metadata_chain_read_ogg_with_callbacks(chain, &patched,
                                                        PatchedFileReader::kCallbacks);
  }
  if (!read && !ogg) {
    // ID3v2 tags that libFLAC's reader cannot step over (Id3v2SpanningHeader).
    OggPagePatch spanning;
    if (Id3v2SpanningHeader(reader, &spanning.page)) {
      PatchedFileReader patched(reader, std::move(spanning));
      read =
          PatchedFileReader::kCallbacks.seek(&patched, 0, SEEK_SET) == 0 &&
          FLAC__metadata_chain_read_with_callbacks(chain, &patched, PatchedFileReader::kCallbacks);
    }
  }
  // libFLAC's Ogg reader takes at most kLibFlacOggCommentLimit comments in a
  // block; more are read here.
  if (!read && ogg) read = ReadOggChainWithManyComments(chain, reader);
  if (!read) return ChainRead::kFailed;
  *id3v2_length = ogg ? 0 : Id3v2TagLength(reader);
  if (!EveryBlock(chain, ReadWhole)) return ChainRead::kDamaged;
  if (!ogg && !CommentCountsMatchEntries(chain, reader, *id3v2_length)) return ChainRead::kDamaged;
  return ChainRead::kIntact;
}

std::vector<uint32_t> CommentCounts(FLAC__Metadata_Chain* chain) {
  std::vector<uint32_t> counts;
  IteratorPtr it = NewIterator(chain);
  do {
    const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
    if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT && block->length > 0) {
      counts.push_back(block->data.vorbis_comment.num_comments);
    }
  } while (FLAC__metadata_iterator_next(it.get()));
  return counts;
}

bool BlockLengthsMatchContents(FLAC__Metadata_Chain* chain) {
  return EveryBlock(chain, LengthMatchesContents);
}

bool CheckChainWritable(ChainRead read, const char* name) {
  if (read == ChainRead::kDamaged) {
    // Refused as the write failure it stands for.
    ChainStatusExplained(FLAC__METADATA_CHAIN_STATUS_BAD_METADATA, nullptr,
                         "%s: ERROR: writing FLAC file", name);
    return false;
  }
  if (StandardOutputFailed()) {
    Diagnostic("%s: ERROR: could not write to standard output\n", name);
    return false;
  }
  return true;
}
