/*
 * Checks the metadata of a stream in two passes that report into the same CheckReport.
 * CheckRawBlocks walks the bytes of a native file from block header to block header and holds each
 * length against the fields inside the block. CheckMetadata then walks the blocks as libFLAC
 * parsed them and judges their values. The RawBlocks of the first pass tell the second which
 * blocks already had a layout finding, so their lengths are not reported twice. The second pass
 * also fills StreamFacts, which the audio check uses afterwards.
 */
#include "check/metadata_check.h"

#include <FLAC/format.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/block_type_name.h"
#include "common/flac_ptr.h"
#include "common/image_signature.h"
#include "common/picture_type.h"
#include "editing/chain_io.h"
#include "formats/block_layout.h"
#include "picture/image_probe.h"

namespace {

// Ties the report to the place of one block, so that the checks below pass a text only and their
// findings still name the block.
struct BlockCheck {
  CheckReport* report;
  Place place;

  void Error(std::string text) const { report->Add(Severity::kError, place, std::move(text)); }
  void Warning(std::string text) const { report->Add(Severity::kWarning, place, std::move(text)); }
};

// The bounds the format sets on STREAMINFO's values.
bool CheckStreamInfo(const BlockCheck& check, const FLAC__StreamMetadata_StreamInfo& info) {
  // The result compares error counts before and after, so errors of earlier checks do not matter.
  // It holds past the limit on kept findings too, since Add counts those as well.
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
  // A frame size of 0 means unknown, so the two are compared only when both are given: a minimum
  // of 14 with a maximum of 0 passes.
  if (info.min_framesize != 0 && info.max_framesize != 0 &&
      info.max_framesize < info.min_framesize) {
    check.Error(FindingText("maximum frame size %u is below the minimum frame size %u",
                            info.max_framesize, info.min_framesize));
  }
  return check.report->errors == errors;
}

// What strict UTF-8 refuses in the text that libFLAC's looser check lets
// through: a code point above U+10FFFF, a surrogate, an overlong form.
// Null when there is none.
const char* StrictUtf8Fault(const FLAC__byte* text, size_t length) {
  // Decodes one character per round: the lead byte gives the number of continuation bytes and the
  // top bits, and each continuation byte adds six bits. ED A0 80 gives 0xD, 0x360, then 0xD800, a
  // surrogate; F4 90 80 80 gives 0x110000, which is above the last code point.
  size_t i = 0;
  while (i < length) {
    const unsigned lead = text[i];
    unsigned count = 0;
    uint32_t point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      count = 1, point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      count = 2, point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      count = 3, point = lead & 0x07;
    } else {
      return "a byte that begins no character";
    }
    // Keeps the reads below inside the text: with a length of 3, a lead byte at 1 that wants two
    // more would need index 3.
    if (i + count >= length) return "a character cut short";
    for (unsigned k = 1; k <= count; ++k) {
      if ((text[i + k] & 0xC0) != 0x80) return "a character cut short";
      point = point << 6 | (text[i + k] & 0x3F);
    }
    // The smallest code point that needs each count of continuation bytes. C0 80 decodes to 0 with
    // a count of 1, below 0x80, so it is overlong. A count of 0 does not get here, as ASCII bytes
    // are passed over above.
    static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (point < kSmallest[count]) return "a character in an overlong form";
    if (point >= 0xD800 && point <= 0xDFFF) return "a surrogate code point";
    if (point > 0x10FFFF) return "a code point above U+10FFFF";
    i += count + 1;
  }
  return nullptr;
}

// The vendor string and each comment go through libFLAC's check first and the strict one only if
// they pass, so each gives at most one finding.
void CheckComments(const BlockCheck& check, const FLAC__StreamMetadata_VorbisComment& vc) {
  const char* fault = nullptr;
  if (!FLAC__format_vorbiscomment_entry_value_is_legal(vc.vendor_string.entry,
                                                       vc.vendor_string.length)) {
    check.Error("the vendor string is not UTF-8");
  } else if ((fault = StrictUtf8Fault(vc.vendor_string.entry, vc.vendor_string.length)) !=
             nullptr) {
    check.Error(FindingText("the vendor string holds %s, which UTF-8 does not allow", fault));
  }
  for (uint32_t i = 0; i < vc.num_comments; ++i) {
    const FLAC__StreamMetadata_VorbisComment_Entry& entry = vc.comments[i];
    if (!FLAC__format_vorbiscomment_entry_is_legal(entry.entry, entry.length)) {
      check.Error(FindingText("comment[%" PRIu32 "] is not a NAME=value entry in UTF-8", i));
    } else if ((fault = StrictUtf8Fault(entry.entry, entry.length)) != nullptr) {
      check.Error(
          FindingText("comment[%" PRIu32 "] holds %s, which UTF-8 does not allow", i, fault));
    }
  }
}

// Copies the sound seek points into the facts and reports the others. The total comes from
// facts->info, so STREAMINFO has to be handled before this runs.
void CheckSeekTable(const BlockCheck& check, unsigned block_number,
                    const FLAC__StreamMetadata_SeekTable& table, StreamFacts* facts) {
  facts->seektable_block = block_number;
  const uint64_t total = facts->info.total_samples;
  bool placeholders = false;
  for (uint32_t i = 0; i < table.num_points; ++i) {
    const FLAC__StreamMetadata_SeekPoint& p = table.points[i];
    // Placeholders are reserved room and belong at the end of the table. They are not copied, and
    // a real point after one is an error.
    if (p.sample_number == FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER) {
      placeholders = true;
      continue;
    }
    if (placeholders) {
      check.Error(FindingText("seek point %" PRIu32 " comes after a placeholder", i));
      continue;
    }
    // The comparison is with the last point accepted, not with the entry just before. In 0, 8192,
    // 4096, 6000 both later points are refused against 8192, so the points kept stay strictly
    // ascending.
    if (!facts->seek_points.empty() &&
        p.sample_number <= facts->seek_points.back().point.sample_number) {
      check.Error(FindingText("seek point %" PRIu32 " (sample %" PRIu64
                              ") is not after the point before it (sample %" PRIu64 ")",
                              i, p.sample_number, facts->seek_points.back().point.sample_number));
      continue;
    }
    // A total of 0 means the length is unknown, and there is no end to compare with. With 10000
    // samples, 9999 is the last one a point may name.
    if (total != 0 && p.sample_number >= total) {
      check.Error(FindingText("seek point %" PRIu32 " (sample %" PRIu64
                              ") is past the end of the stream (%" PRIu64 " samples)",
                              i, p.sample_number, total));
      continue;
    }
    // The index in the table is kept with the point, because skipped points make it differ from
    // the position in this list.
    facts->seek_points.push_back({i, p});
  }
}

// An exact comparison, in which upper and lower case differ.
bool IsMime(const char* mime, const char* name) {
  return strcmp(mime, name) == 0;
}

// A picture that is not legal is still looked at further, so one block can give a finding on its
// fields and another on its data.
void CheckPicture(const BlockCheck& check, const FLAC__StreamMetadata& block) {
  const FLAC__StreamMetadata_Picture& picture = block.data.picture;
  const char* violation = nullptr;
  if (!FLAC__format_picture_is_legal(&picture, &violation)) {
    check.Error(std::string("the picture is not legal: ") + violation);
  }
  const char* mime = picture.mime_type;
  if (IsMime(mime, "-->") || picture.data_length == 0) return;  // a link, or nothing to see
  // For these three types the data must prove the claim, and a failed probe is an error. For other
  // types the signature alone is compared, and a mismatch is a warning.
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
  // Data with no known signature gives no finding here, since nothing contradicts the MIME type.
  const char* found = ImageMimeFromSignature(picture.data, picture.data_length);
  if (found != nullptr) {
    check.Warning(FindingText("the MIME type is \"%s\", but the picture data is %s", mime, found));
  }
}

// The name of a block type for a place: libFLAC's, "UNKNOWN" for the
// types it has none for, and "INVALID" for 127, which no block may have.
const char* RawTypeName(unsigned type) {
  if (type == 127) return "INVALID";
  return BlockTypeName(static_cast<FLAC__MetadataType>(type));
}

uint32_t BigEndian32(const unsigned char* b) {
  // Each byte is widened before the shift, as a byte of 0x80 or more shifted by 24 would not fit a
  // signed int. 00 00 01 2C gives 300.
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// Reads the fields of one block's contents in order, noting the first that
// runs past the end of the block.
struct FieldReader {
  // A reference, so the block's bytes have to outlive the reader. The position at does not go past
  // their end, which keeps data.size() - at from wrapping below zero.
  const std::string& data;
  size_t at = 0;
  std::string fault;

  bool Skip(size_t n, const char* what) {
    // Once a fault is noted, later calls do nothing and fail, so the first fault is the one
    // reported.
    if (!fault.empty()) return false;
    // Compared with the bytes left rather than as at + n, which a huge n could overflow.
    if (n > data.size() - at) {
      fault = FindingText("%s runs past the end of the block", what);
      return false;
    }
    at += n;
    return true;
  }
  // A 32-bit length (big- or little-endian) and as many bytes after it.
  bool Counted(bool little, const char* what, size_t* length = nullptr) {
    if (!fault.empty()) return false;
    if (data.size() - at < 4) {
      fault = FindingText("%s's length runs past the end of the block", what);
      return false;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(data.data() + at);
    const uint32_t n = little ? LittleEndian32(b) : BigEndian32(b);
    at += 4;
    // The four length bytes are already behind at. In a block of 10 bytes that opens with a length
    // of 8, only 6 are left, so this is a fault.
    if (n > data.size() - at) {
      fault =
          FindingText("%s's length of %" PRIu32 " bytes runs past the end of the block", what, n);
      return false;
    }
    if (length != nullptr) *length = n;
    at += n;
    return true;
  }
  // Does no bounds check of its own: the caller must have skipped over these four bytes
  // successfully first.
  uint32_t Number(size_t at_offset, bool little) const {
    const auto* b = reinterpret_cast<const unsigned char*>(data.data() + at_offset);
    return little ? LittleEndian32(b) : BigEndian32(b);
  }
  // What is left after the last field.
  void End(const char* last) {
    if (fault.empty() && at != data.size()) {
      fault =
          FindingText("%zu bytes follow %s, up to the end of the block", data.size() - at, last);
    }
  }
};

// The first fault of a block's length against its contents; "" for none.
std::string LayoutFault(const BlockCheck& check, unsigned type, const std::string& data) {
  // Besides a fault text and "", the result can be "-": a warning has been added here already, and
  // the caller marks the block as reported without adding an error.
  const size_t length = data.size();
  switch (type) {
    case FLAC__METADATA_TYPE_STREAMINFO:
      return length == 34 ? "" : FindingText("a length of %zu bytes; STREAMINFO takes 34", length);
    case FLAC__METADATA_TYPE_APPLICATION:
      return length >= 4 ? ""
                         : FindingText(
                               "a length of %zu bytes leaves no room for the 4-byte "
                               "application ID",
                               length);
    case FLAC__METADATA_TYPE_SEEKTABLE:
      // 36 bytes are two points; 40 leave a remainder of 4 and are reported. An empty table
      // passes.
      return length % 18 == 0 ? ""
                              : FindingText(
                                    "a length of %zu bytes is not a whole number of "
                                    "18-byte seek points",
                                    length);
    case FLAC__METADATA_TYPE_VORBIS_COMMENT: {
      // An empty comment block is let through, as CheckMetadata does with its empty_comments.
      if (length == 0) return "";
      FieldReader r{data, 0, {}};
      if (!r.Counted(true, "the vendor string")) return r.fault;
      const size_t count_at = r.at;
      if (!r.Skip(4, "the comment count")) return r.fault;
      const uint32_t count = r.Number(count_at, true);
      // Stops at the stored count or at the end of the block, whichever comes first. Each entry
      // takes at least its 4 length bytes, so a huge count cannot keep the loop going. A count of
      // 5 with three entries stored ends here without a fault and is left to the comparison of
      // counts in CheckMetadata.
      for (uint32_t i = 0; i < count && r.at < length; ++i) {
        char what[32];
        snprintf(what, sizeof what, "comment[%" PRIu32 "]", i);
        if (!r.Counted(true, what)) return r.fault;
      }
      // A count above the entries stored is the count's fault, said with it.
      if (r.at < length) r.End("the last comment");
      return r.fault;
    }
    case FLAC__METADATA_TYPE_PICTURE: {
      FieldReader r{data, 0, {}};
      size_t mime = 0, description = 0;
      // The MIME text starts after the 4-byte picture type and its own 4-byte length.
      const size_t mime_at = 8;
      if (!r.Skip(4, "the picture type") || !r.Counted(false, "the MIME type", &mime)) {
        return r.fault;
      }
      // Taken before the description is read, while at still points to its length. With
      // "image/png" as MIME type, at is 8 + 9 = 17 and the description starts at 21.
      const size_t description_at = r.at + 4;
      // The 16 bytes are four 32-bit numbers: width, height, colour depth and number of colours.
      if (!r.Counted(false, "the description", &description) ||
          !r.Skip(16, "the picture's size and colours") || !r.Counted(false, "the picture data")) {
        return r.fault;
      }
      r.End("the picture data");
      if (!r.fault.empty()) return r.fault;
      // libFLAC keeps both texts as C strings: a NUL cuts them short.
      const auto nul = [&](size_t from, size_t n) {
        // Both ranges were bounds-checked by Counted, so the view stays inside the block.
        return std::string_view(data.data() + from, n).find('\0');
      };
      if (const size_t cut = nul(mime_at, mime); cut != std::string_view::npos) {
        check.Warning(
            FindingText("the MIME type holds a NUL byte after %zu bytes: readers see "
                        "only what comes before it",
                        cut));
        return "-";
      }
      if (const size_t cut = nul(description_at, description); cut != std::string_view::npos) {
        check.Warning(
            FindingText("the description holds a NUL byte after %zu bytes: readers "
                        "see only what comes before it",
                        cut));
        return "-";
      }
      return "";
    }
    case FLAC__METADATA_TYPE_CUESHEET: {
      // The catalog number, the lead-in, the CD flag and reserved bits, the
      // track count; each track its offset, number, ISRC, flags and reserved
      // bits, index count, and 12 bytes per index.
      FieldReader r{data, 0, {}};
      // The fixed fields are 128 bytes of catalog number, 8 of lead-in and 259 of flag and
      // reserved bits, 395 in all. The track count is therefore the byte at 395, and the second
      // Skip makes sure it exists.
      if (!r.Skip(395, "the cue sheet's fixed fields") || !r.Skip(1, "the track count")) {
        return r.fault;
      }
      const unsigned tracks = static_cast<unsigned char>(data[395]);
      for (unsigned t = 0; t < tracks; ++t) {
        char what[32];
        snprintf(what, sizeof what, "track %u", t);
        if (!r.Skip(36, what)) return r.fault;
        // The index count is the last of the track's 36 bytes, just before at. A track with two
        // indices takes 36 + 24 = 60 bytes.
        const unsigned indices = static_cast<unsigned char>(data[r.at - 1]);
        if (!r.Skip(size_t{12} * indices, what)) return r.fault;
      }
      r.End("the last track");
      return r.fault;
    }
    default:
      return "";
  }
}

}  // namespace

RawBlocks CheckRawBlocks(int fd, uint64_t start, uint64_t size, CheckReport* report) {
  RawBlocks raw;
  // Skips the 4-byte "fLaC" marker, which the caller has already matched at start.
  uint64_t at = start + 4;
  Place previous;
  for (unsigned number = 0;; ++number) {
    unsigned char header[4];
    // Taking the smaller of size and at keeps the subtraction from wrapping when at lies past the
    // end; the result is then 0 and the walk stops.
    if (size - std::min(size, at) < 4 || pread(fd, header, 4, static_cast<off_t>(at)) != 4) {
      report->Add(Severity::kError, BytePlace(at),
                  number == 0 ? std::string("the file ends before its STREAMINFO block")
                              : FindingText("the file ends after block %u, which is not flagged "
                                            "as the last block",
                                            number - 1));
      return raw;
    }
    const bool last = (header[0] & 0x80) != 0;
    const unsigned type = header[0] & 0x7F;
    const uint32_t length = uint32_t{header[1]} << 16 | uint32_t{header[2]} << 8 | header[3];
    // Has to come before the test for type 127: the sync byte 0xFF would otherwise read as a last
    // block of that type. The mask accepts 0xF8 and 0xF9, which differ in the blocking strategy
    // bit. The finding goes to the previous block, whose flag is the one missing.
    if (number > 0 && header[0] == 0xFF && (header[1] & 0xFE) == 0xF8) {
      // The frame sync code: the block before was the last.
      report->Add(Severity::kError, previous,
                  "the block is not flagged as the last block, but the audio frames follow it");
      return raw;
    }
    BlockCheck check{report, BlockPlace(number, RawTypeName(type))};
    if (type == 127) {
      check.Error("block type 127 is invalid: the metadata cannot be read past it");
      return raw;
    }
    // Four header bytes were read at this offset, so size - at - 4 does not wrap.
    if (length > size - at - 4) {
      check.Error(FindingText("a length of %" PRIu32 " bytes runs past the end of the file, "
                              "%" PRIu64 " bytes from the block's start",
                              length, size - at - 4));
      return raw;
    }
    std::string data;
    // Blocks of other types are not read into memory: a large padding block costs only its header.
    const bool parsed =
        type == FLAC__METADATA_TYPE_STREAMINFO || type == FLAC__METADATA_TYPE_APPLICATION ||
        type == FLAC__METADATA_TYPE_SEEKTABLE || type == FLAC__METADATA_TYPE_VORBIS_COMMENT ||
        type == FLAC__METADATA_TYPE_PICTURE || type == FLAC__METADATA_TYPE_CUESHEET;
    std::string fault;
    if (parsed) {
      data.resize(length);
      if (pread(fd, data.data(), length, static_cast<off_t>(at + 4)) !=
          static_cast<ssize_t>(length)) {
        check.Error("the block cannot be read");
        return raw;
      }
      fault = LayoutFault(check, type, data);
      if (!fault.empty() && fault != "-") check.Error(fault);
    }
    // One entry per block passed, parsed or not, so the index is the block number that
    // CheckMetadata looks up. A "-" counts as reported too.
    raw.reported.push_back(!fault.empty());
    previous = check.place;
    // The length has 24 bits, but the position is kept in 64 so that large files do not overflow
    // it.
    at += 4 + uint64_t{length};
    if (last) break;
  }
  // Reached only through a block flagged as the last. CheckFile runs the audio check only when
  // this is set.
  raw.complete = true;
  return raw;
}

void CheckMetadata(FLAC__Metadata_Chain* chain, const std::vector<uint32_t>& stored_counts,
                   const RawBlocks& raw, CheckReport* report, StreamFacts* facts) {
  // The iterator starts on the first block of the chain, which is why the loop below tests for a
  // next block at its end.
  IteratorPtr it = NewIterator(chain);
  unsigned number = 0;
  size_t comment_blocks = 0;
  bool seektable_seen = false;
  bool streaminfo_seen = false;
  bool comments_seen = false;
  // Indexed by picture type, so slot 0 stays unused.
  bool icon_seen[3] = {false, false, false};  // pictures of types 1 and 2
  // Counts the walk of the file's bytes found for other blocks than libFLAC
  // did are not compared.
  const bool counts_known =
      !stored_counts.empty() && stored_counts.size() == CommentCounts(chain).size();
  do {
    const FLAC__StreamMetadata& block = *FLAC__metadata_iterator_get_block(it.get());
    const BlockCheck check{report, BlockPlace(number, BlockTypeName(block.type))};
    const bool empty_comments =
        block.type == FLAC__METADATA_TYPE_VORBIS_COMMENT && block.length == 0;
    const uint64_t contents = BlockContentLength(block);
    // For Ogg the caller passes no entries, and the size test then makes every block unreported.
    const bool reported = number < raw.reported.size() && raw.reported[number];
    if (!empty_comments && !reported && contents != block.length) {
      check.Error(
          FindingText("the block header gives a length of %u bytes, its contents take %" PRIu64,
                      block.length, contents));
    }
    switch (block.type) {
      case FLAC__METADATA_TYPE_STREAMINFO:
        // Leaves the switch, not the loop: the facts keep the first block's values and the block
        // is still counted.
        if (streaminfo_seen) {
          check.Error("a second STREAMINFO block: a stream has one only");
          break;
        }
        streaminfo_seen = true;
        if (number != 0) {
          check.Error(FindingText("STREAMINFO is block %u: it must be the first block", number));
        }
        // Copied even when the values are impossible; plausible tells the two cases apart.
        facts->info = block.data.stream_info;
        facts->plausible = CheckStreamInfo(check, block.data.stream_info);
        break;
      case FLAC__METADATA_TYPE_SEEKTABLE:
        if (seektable_seen) {
          check.Error("a second SEEKTABLE block: a stream may have one only");
        } else {
          seektable_seen = true;
          // Only the first table reaches the facts, so the points of two tables do not mix.
          CheckSeekTable(check, number, block.data.seek_table, facts);
        }
        break;
      case FLAC__METADATA_TYPE_VORBIS_COMMENT:
        if (comments_seen) {
          check.Warning("a second VORBIS_COMMENT block: readers take the tags of the first only");
        }
        comments_seen = true;
        if (!empty_comments) {
          const uint32_t entries = block.data.vorbis_comment.num_comments;
          // comment_blocks advances for blocks with contents only. If the first comment block is
          // empty, the second is compared with stored_counts[0].
          if (counts_known && stored_counts[comment_blocks] != entries) {
            check.Error(FindingText("the block stores a count of %" PRIu32
                                    " comments, but holds %" PRIu32,
                                    stored_counts[comment_blocks], entries));
          }
          ++comment_blocks;
        }
        // A second comment block gets its entries checked too, although it has already drawn a
        // warning.
        CheckComments(check, block.data.vorbis_comment);
        break;
      case FLAC__METADATA_TYPE_CUESHEET: {
        const char* violation = nullptr;
        const FLAC__StreamMetadata_CueSheet& sheet = block.data.cue_sheet;
        if (FLAC__format_cuesheet_is_legal(&sheet, sheet.is_cd, &violation)) break;
        // Tries the sheet again without the CD rules. Passing null for the text leaves violation
        // as the first call set it, so the warning names the CD rule broken.
        if (sheet.is_cd && FLAC__format_cuesheet_is_legal(&sheet, false, nullptr)) {
          // A sound cue sheet that breaks a rule of audio CDs: the file plays
          // and reads as it is.
          check.Warning(std::string("the cue sheet is marked as an audio CD's, but does not keep "
                                    "to the CD-DA rules: ") +
                        violation);
        } else {
          check.Error(std::string("the cue sheet is not legal: ") + violation);
        }
        break;
      }
      case FLAC__METADATA_TYPE_PICTURE: {
        const uint32_t type = PictureTypeNumber(block.data.picture);
        // Only the two icon types are limited to one each; several pictures of another type, such
        // as front covers, are accepted.
        if (type == 1 || type == 2) {
          if (icon_seen[type]) {
            check.Warning(FindingText("a second picture of type %" PRIu32
                                      " (%s): a stream may hold one "
                                      "only",
                                      type, type == 1 ? "the file icon" : "another file icon"));
          }
          icon_seen[type] = true;
        }
        CheckPicture(check, block);
        break;
      }
      default:
        break;
    }
    // Counts blocks of every type, so it matches both the block number in places and the index
    // into raw.reported.
    ++number;
  } while (FLAC__metadata_iterator_next(it.get()));
  // No single block is at fault, so the place is left empty and stands for the whole file.
  if (!streaminfo_seen) {
    report->Add(Severity::kError, {}, "the stream has no STREAMINFO block");
  }
}
