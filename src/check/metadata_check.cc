/*
 * Walks the metadata blocks of a chain once, in order, and turns each broken rule into a finding
 * that carries the block's number and type name. CheckMetadata drives the walk: it compares
 * lengths and counts itself, then hands the block to the check for its type. The same walk fills
 * StreamFacts for the later audio check. Order matters, because the seek table check reads the
 * sample total that STREAMINFO left in the facts. A finding does not end the walk, so later blocks
 * are still checked.
 */
#include "check/metadata_check.h"

#include <FLAC/format.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "chain/block_layout.h"
#include "chain/chain_io.h"
#include "common/block_type_name.h"
#include "common/flac_ptr.h"
#include "common/image_signature.h"
#include "picture/image_probe.h"

namespace {

// Ties findings to the block under check, so that the functions below need not pass a place
// around. It borrows the report and lives for one turn of the loop in CheckMetadata.
struct BlockCheck {
  CheckReport* report;
  Place place;

  void Error(std::string text) const { report->Add(Severity::kError, place, std::move(text)); }
  void Warning(std::string text) const { report->Add(Severity::kWarning, place, std::move(text)); }
};

// The bounds the format sets on STREAMINFO's values.
bool CheckStreamInfo(const BlockCheck& check, const FLAC__StreamMetadata_StreamInfo& info) {
  // The result comes from comparing this count with the one at the end, so every test runs, each
  // bad value gets its own error, and errors found earlier do not count against STREAMINFO.
  const size_t errors = check.report->errors;
  if (!FLAC__format_sample_rate_is_valid(info.sample_rate)) {
    check.Error(FindingText("impossible sample rate of %u Hz", info.sample_rate));
  }
  if (info.bits_per_sample < FLAC__MIN_BITS_PER_SAMPLE ||
      info.bits_per_sample > FLAC__MAX_BITS_PER_SAMPLE) {
    check.Error(FindingText("impossible %u bits per sample", info.bits_per_sample));
  }
  if (info.channels < 1 || info.channels > FLAC__MAX_CHANNELS) {
    check.Error(FindingText("impossible number of channels, %u", info.channels));
  }
  if (info.min_blocksize < FLAC__MIN_BLOCK_SIZE) {
    check.Error(FindingText("minimum block size %u is below the smallest the format allows (%u)",
                            info.min_blocksize, FLAC__MIN_BLOCK_SIZE));
  }
  if (info.max_blocksize < info.min_blocksize) {
    check.Error(FindingText("maximum block size %u is below the minimum block size %u",
                            info.max_blocksize, info.min_blocksize));
  }
  // The format uses 0 for a frame size that is not known, so the two are compared only when both
  // are given.
  if (info.min_framesize != 0 && info.max_framesize != 0 &&
      info.max_framesize < info.min_framesize) {
    check.Error(FindingText("maximum frame size %u is below the minimum frame size %u",
                            info.max_framesize, info.min_framesize));
  }
  return check.report->errors == errors;
}

void CheckComments(const BlockCheck& check, const FLAC__StreamMetadata_VorbisComment& vc) {
  if (!FLAC__format_vorbiscomment_entry_value_is_legal(vc.vendor_string.entry,
                                                       vc.vendor_string.length)) {
    check.Error("the vendor string is not UTF-8");
  }
  for (uint32_t i = 0; i < vc.num_comments; ++i) {
    const FLAC__StreamMetadata_VorbisComment_Entry& entry = vc.comments[i];
    if (!FLAC__format_vorbiscomment_entry_is_legal(entry.entry, entry.length)) {
      check.Error(FindingText("comment[%" PRIu32 "] is not a NAME=value entry in UTF-8", i));
    }
  }
}

void CheckSeekTable(const BlockCheck& check, unsigned block_number,
                    const FLAC__StreamMetadata_SeekTable& table, StreamFacts* facts) {
  facts->seektable_block = block_number;
  const uint64_t total = facts->info.total_samples;
  bool placeholders = false;
  for (uint32_t i = 0; i < table.num_points; ++i) {
    const FLAC__StreamMetadata_SeekPoint& p = table.points[i];
    if (p.sample_number == FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER) {
      placeholders = true;
      continue;
    }
    // Placeholders belong at the end of the table, so each real point after one is an error and is
    // not kept.
    if (placeholders) {
      check.Error(FindingText("seek point %" PRIu32 " comes after a placeholder", i));
      continue;
    }
    // The comparison is with the last point kept, not the last one read. With samples 0, 9000,
    // 4000, 5000, 10000, both 4000 and 5000 are reported against 9000, and 10000 is kept. An equal
    // sample number is reported too, so the kept points strictly increase.
    if (!facts->seek_points.empty() &&
        p.sample_number <= facts->seek_points.back().point.sample_number) {
      check.Error(FindingText("seek point %" PRIu32 " (sample %" PRIu64
                              ") is not after the point before it (sample %" PRIu64 ")",
                              i, p.sample_number, facts->seek_points.back().point.sample_number));
      continue;
    }
    // Samples count from 0: with a total of 1000, sample 999 is kept and 1000 is reported. A total
    // of 0 means unknown, which leaves no limit to test against.
    if (total != 0 && p.sample_number >= total) {
      check.Error(FindingText("seek point %" PRIu32 " (sample %" PRIu64
                              ") is past the end of the stream (%" PRIu64 " samples)",
                              i, p.sample_number, total));
      continue;
    }
    facts->seek_points.push_back({i, p});
  }
}

bool IsMime(const char* mime, const char* name) {
  return strcmp(mime, name) == 0;
}

void CheckPicture(const BlockCheck& check, const FLAC__StreamMetadata& block) {
  const FLAC__StreamMetadata_Picture& picture = block.data.picture;
  const char* violation = nullptr;
  if (!FLAC__format_picture_is_legal(&picture, &violation)) {
    check.Error(std::string("the picture is not legal: ") + violation);
  }
  const char* mime = picture.mime_type;
  if (IsMime(mime, "-->") || picture.data_length == 0) return;  // a link, or nothing to see
  if (IsMime(mime, "image/png") || IsMime(mime, "image/jpeg") || IsMime(mime, "image/gif")) {
    // The probe writes the size fields only, so a shallow copy does.
    FLAC__StreamMetadata probed = block;
    if (ProbePictureInfo(&probed)) return;
    const char* found = ImageMimeFromSignature(picture.data, picture.data_length);
    check.Error(
        found == nullptr
            ? FindingText("the picture data is not %s (no image signature known here)", mime)
            : FindingText("the picture data is not %s (it starts as %s does)", mime, found));
    return;
  }
  // For other types only a signature that names a known image speaks against the label, and that
  // is a warning. Data without such a signature passes, as there is nothing to compare the label
  // with.
  const char* found = ImageMimeFromSignature(picture.data, picture.data_length);
  if (found != nullptr) {
    check.Warning(FindingText("the MIME type is \"%s\", but the picture data is %s", mime, found));
  }
}

}  // namespace

void CheckMetadata(FLAC__Metadata_Chain* chain, const std::vector<uint32_t>& stored_counts,
                   CheckReport* report, StreamFacts* facts) {
  IteratorPtr it = NewIterator(chain);
  unsigned number = 0;
  size_t comment_blocks = 0;
  bool seektable_seen = false;
  // Counts the walk of the file's bytes found for other blocks than libFLAC
  // did are not compared.
  const bool counts_known =
      !stored_counts.empty() && stored_counts.size() == CommentCounts(chain).size();
  // The first block is handled before the iterator moves on; stepping first would skip STREAMINFO
  // and leave the facts unset for the seek table.
  do {
    const FLAC__StreamMetadata& block = *FLAC__metadata_iterator_get_block(it.get());
    const BlockCheck check{report, BlockPlace(number, BlockTypeName(block.type))};
    // A comment block of length 0 lacks even the vendor length and the count, so it is left out of
    // the length comparison and has no entry in stored_counts.
    const bool empty_comments =
        block.type == FLAC__METADATA_TYPE_VORBIS_COMMENT && block.length == 0;
    const uint64_t contents = BlockContentLength(block);
    if (!empty_comments && contents != block.length) {
      check.Error(
          FindingText("the block header gives a length of %u bytes, its contents take %" PRIu64,
                      block.length, contents));
    }
    switch (block.type) {
      case FLAC__METADATA_TYPE_STREAMINFO:
        facts->info = block.data.stream_info;
        facts->plausible = CheckStreamInfo(check, block.data.stream_info);
        break;
      case FLAC__METADATA_TYPE_SEEKTABLE:
        // The facts hold the points of one table, so a further table is reported but not looked
        // into; its points would mix with those of the first.
        if (seektable_seen) {
          check.Error("a second SEEKTABLE block: a stream may have one only");
        } else {
          seektable_seen = true;
          CheckSeekTable(check, number, block.data.seek_table, facts);
        }
        break;
      case FLAC__METADATA_TYPE_VORBIS_COMMENT:
        if (!empty_comments) {
          const uint32_t entries = block.data.vorbis_comment.num_comments;
          // Testing counts_known first keeps the index in range. The index moves only past blocks
          // that hold something: when an empty block comes before one with 3 entries, that one is
          // still compared with stored_counts[0].
          if (counts_known && stored_counts[comment_blocks] != entries) {
            check.Error(FindingText("the block stores a count of %" PRIu32
                                    " comments, but holds %" PRIu32,
                                    stored_counts[comment_blocks], entries));
          }
          ++comment_blocks;
        }
        CheckComments(check, block.data.vorbis_comment);
        break;
      case FLAC__METADATA_TYPE_CUESHEET: {
        const char* violation = nullptr;
        const FLAC__StreamMetadata_CueSheet& sheet = block.data.cue_sheet;
        if (!FLAC__format_cuesheet_is_legal(&sheet, sheet.is_cd, &violation)) {
          check.Error(std::string("the cue sheet is not legal: ") + violation);
        }
        break;
      }
      case FLAC__METADATA_TYPE_PICTURE:
        CheckPicture(check, block);
        break;
      default:
        break;
    }
    ++number;
  } while (FLAC__metadata_iterator_next(it.get()));
}
