/*
 * Writes metadata blocks as text lines to a stdio stream. ListBlock prints the header lines shared
 * by every block, then picks a helper by block type; ListCommentPicture prints a header of its own
 * and reuses the picture helper. Each line is begun by Print, which puts the prefix in front, and
 * lines built in pieces are finished by direct writes to the same stream, so the order of calls is
 * the order of the output. Binary data ends in HexDump, which formats whole batches of lines in
 * memory, or is replaced by one summary line.
 */
#include "listing/block_listing.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "common/block_type_name.h"
#include "common/image_signature.h"
#include "common/picture_type.h"
#include "common/tag_entry_writer.h"

namespace {

// One hexdump line after the prefix:
//   "    OOOOOOOO: XX XX ... XX cccccccccccccccc\n"
constexpr size_t kBytesPerLine = 16;
// Columns count from the end of the prefix: offset digits at 4 to 11, hex from 14, characters from
// 62, line end at 78, so a line is 79 bytes without its prefix. HexDump and FillLine both rely on
// these numbers.
constexpr size_t kOffsetColumn = 4;
constexpr size_t kHexColumn = kOffsetColumn + 8 + 2;
constexpr size_t kCharColumn = kHexColumn + 3 * kBytesPerLine;
constexpr size_t kLineLength = kCharColumn + kBytesPerLine + 1;
// Lines are built in batches of about this many bytes, each written at once.
constexpr size_t kBatchBytes = 64 * 1024;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes "prefix:" (when there is a prefix), then the formatted text.
__attribute__((format(printf, 3, 4))) void Print(FILE* out, const char* prefix, const char* format,
                                                 ...) {
  // The prefix goes out on every call, so a line takes one Print at its start and other writes
  // after it; a second Print in the middle would repeat the prefix. As an argument of %s, a file
  // name with a percent sign is printed literally.
  if (prefix != nullptr) fprintf(out, "%s:", prefix);
  va_list args;
  va_start(args, format);
  vfprintf(out, format, args);
  va_end(args);
}

// Fills in the variable parts of one hexdump line: offset, count bytes in hex
// and as characters, and "00" and spaces for the positions after them.
inline void FillLine(char* line, uint32_t offset, const FLAC__byte* bytes, size_t count,
                     const char* shown) {
  // The highest four bits come first: digit 0 shifts by 28 and digit 7 by 0, so offset 0x1A0 gives
  // "000001A0".
  for (int digit = 0; digit < 8; ++digit) {
    line[kOffsetColumn + digit] = kHexDigits[(offset >> (28 - 4 * digit)) & 0xF];
  }
  char* hex = line + kHexColumn;
  char* chars = line + kCharColumn;
  // Each byte owns three columns, of which only the two digits are written here; the space after
  // them is already in the line. count must not exceed kBytesPerLine, or the hex digits would run
  // into the character column.
  for (size_t i = 0; i < count; ++i) {
    hex[3 * i] = kHexDigits[bytes[i] >> 4];
    hex[3 * i + 1] = kHexDigits[bytes[i] & 0xF];
    chars[i] = shown[bytes[i]];
  }
  // A batch is reused, so a short last line may lie over an older full one; both columns are
  // overwritten here. With 4 bytes left, positions 4 to 15 become "00" and a space.
  for (size_t i = count; i < kBytesPerLine; ++i) {
    hex[3 * i] = '0';
    hex[3 * i + 1] = '0';
    chars[i] = ' ';
  }
}

const char* TrueFalse(bool value) {
  return value ? "true" : "false";
}

// FLAC__uint64 may be a different type from unsigned long long on some platforms, and %llu needs
// exactly the latter in a variable argument list.
unsigned long long Wide(FLAC__uint64 value) {
  return static_cast<unsigned long long>(value);
}

void ListStreamInfo(const FLAC__StreamMetadata_StreamInfo& info, const char* prefix, FILE* out) {
  Print(out, prefix, "  minimum blocksize: %u samples\n", info.min_blocksize);
  Print(out, prefix, "  maximum blocksize: %u samples\n", info.max_blocksize);
  Print(out, prefix, "  minimum framesize: %u bytes\n", info.min_framesize);
  Print(out, prefix, "  maximum framesize: %u bytes\n", info.max_framesize);
  Print(out, prefix, "  sample_rate: %u Hz\n", info.sample_rate);
  Print(out, prefix, "  channels: %u\n", info.channels);
  Print(out, prefix, "  bits-per-sample: %u\n", info.bits_per_sample);
  Print(out, prefix, "  total samples: %llu\n", Wide(info.total_samples));
  // Only the label carries the prefix; the 16 bytes follow as 32 lower-case digits on the same
  // line, unlike the upper-case digits of HexDump.
  Print(out, prefix, "  MD5 signature: ");
  for (FLAC__byte byte : info.md5sum) fprintf(out, "%02x", byte);
  fputc('\n', out);
}

// The summary lines that stand for the data of an APPLICATION and a PICTURE
// block with --summarize-data.
void ListApplicationSummary(uint32_t size, const char* prefix, FILE* out) {
  Print(out, prefix, "  data contents: %u bytes\n", size);
}

void ListPictureSummary(const FLAC__StreamMetadata_Picture& picture, const char* kind,
                        const char* prefix, FILE* out) {
  Print(out, prefix, "  data: %u bytes (%s)\n", picture.data_length, kind);
}

// Takes the whole block, not just its application part, because the data size can only be worked
// out from the block's length.
void ListApplication(const FLAC__StreamMetadata& block, const char* prefix, bool hexdump,
                     bool summarize, FILE* out) {
  const FLAC__StreamMetadata_Application& app = block.data.application;
  Print(out, prefix, "  application ID: ");
  for (FLAC__byte byte : app.id) fprintf(out, "%02x", byte);
  fputc('\n', out);
  const uint32_t size = ApplicationDataSize(block);
  if (summarize) {
    ListApplicationSummary(size, prefix, out);
    return;
  }
  Print(out, prefix, "  data contents:\n");
  // The heading above is written even when there is no data.
  if (app.data == nullptr) return;
  if (hexdump) {
    HexDump(prefix, app.data, size, out);
  } else {
    // fwrite, since the data may contain zero bytes that would end a string.
    fwrite(app.data, 1, size, out);
  }
}

void ListSeekTable(const FLAC__StreamMetadata_SeekTable& table, const char* prefix, FILE* out) {
  Print(out, prefix, "  seek points: %u\n", table.num_points);
  for (uint32_t i = 0; i < table.num_points; ++i) {
    const FLAC__StreamMetadata_SeekPoint& point = table.points[i];
    // A placeholder's other two fields have no meaning, so they are left out. It still uses up an
    // index, which keeps the numbers equal to positions in the table.
    if (point.sample_number == FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER) {
      Print(out, prefix, "    point %u: PLACEHOLDER\n", i);
    } else {
      Print(out, prefix, "    point %u: sample_number=%llu, stream_offset=%llu, frame_samples=%u\n",
            i, Wide(point.sample_number), Wide(point.stream_offset), point.frame_samples);
    }
  }
}

void ListVorbisComment(const FLAC__StreamMetadata_VorbisComment& comments, const char* prefix,
                       bool utf8_convert, FILE* out) {
  // TagEntryWriter takes the opposite sense of utf8_convert. No line end is written here after a
  // value.
  const bool raw = !utf8_convert;
  Print(out, prefix, "  vendor string: ");
  TagEntryWriter(nullptr, comments.vendor_string, raw, out);
  Print(out, prefix, "  comments: %u\n", comments.num_comments);
  for (uint32_t i = 0; i < comments.num_comments; ++i) {
    Print(out, prefix, "    comment[%u]: ", i);
    TagEntryWriter(nullptr, comments.comments[i], raw, out);
  }
}

void ListCueSheet(const FLAC__StreamMetadata_CueSheet& cuesheet, const char* prefix, FILE* out) {
  Print(out, prefix, "  media catalog number: %s\n", cuesheet.media_catalog_number);
  Print(out, prefix, "  lead-in: %llu\n", Wide(cuesheet.lead_in));
  Print(out, prefix, "  is CD: %s\n", TrueFalse(cuesheet.is_cd));
  Print(out, prefix, "  number of tracks: %u\n", cuesheet.num_tracks);
  for (uint32_t i = 0; i < cuesheet.num_tracks; ++i) {
    const FLAC__StreamMetadata_CueSheet_Track& track = cuesheet.tracks[i];
    // Compared by position, not by track number: with 3 tracks, i = 2 is the last.
    const bool last = i + 1 == cuesheet.num_tracks;
    Print(out, prefix, "    track[%u]\n", i);
    Print(out, prefix, "      offset: %llu\n", Wide(track.offset));
    if (!last) {
      Print(out, prefix, "      number: %u\n", track.number);
    } else {
      // The last track is the lead-out, which has no index points; one that
      // has some is listed in full so the fault can be seen.
      Print(out, prefix, "      number: %u (%s)\n", track.number,
            track.num_indices == 0 ? "LEAD-OUT" : "INVALID");
      if (track.num_indices == 0) continue;
    }
    Print(out, prefix, "      ISRC: %s\n", track.isrc);
    Print(out, prefix, "      type: %s\n", track.type == 1 ? "DATA" : "AUDIO");
    Print(out, prefix, "      pre-emphasis: %s\n", TrueFalse(track.pre_emphasis));
    Print(out, prefix, "      number of index points: %u\n", track.num_indices);
    for (uint32_t j = 0; j < track.num_indices; ++j) {
      Print(out, prefix, "        index[%u]\n", j);
      Print(out, prefix, "          offset: %llu\n", Wide(track.indices[j].offset));
      Print(out, prefix, "          number: %u\n", track.indices[j].number);
    }
  }
}

void ListPicture(const FLAC__StreamMetadata_Picture& picture, const char* prefix, bool summarize,
                 FILE* out) {
  const char* description = reinterpret_cast<const char*>(picture.description);
  // A file may hold any 32-bit number here, not only the enumeration's values.
  Print(out, prefix, "  type: %u (%s)\n", PictureTypeNumber(picture), PictureTypeName(picture));
  // Passing a null pointer to %s is undefined, so absent text is listed as empty.
  Print(out, prefix, "  MIME type: %s\n", picture.mime_type != nullptr ? picture.mime_type : "");
  Print(out, prefix, "  description: %s\n", description != nullptr ? description : "");
  Print(out, prefix, "  width: %u\n", picture.width);
  Print(out, prefix, "  height: %u\n", picture.height);
  Print(out, prefix, "  depth: %u\n", picture.depth);
  Print(out, prefix, "  colors: %u%s\n", picture.colors, picture.colors == 0 ? " (unindexed)" : "");
  Print(out, prefix, "  data length: %u\n", picture.data_length);
  // The summary replaces both the "data:" heading and the dump; the length line above stays in
  // either case.
  if (summarize) {
    ListPictureSummary(picture, PictureDataKind(picture), prefix, out);
    return;
  }
  Print(out, prefix, "  data:\n");
  if (picture.data != nullptr) HexDump(prefix, picture.data, picture.data_length, out);
}

}  // namespace

// The order of tests decides the answer: a "-->" picture without data is "empty", not "URL", and
// data under "-->" is never examined for an image signature.
const char* PictureDataKind(const FLAC__StreamMetadata_Picture& picture) {
  if (picture.data_length == 0) return "empty";
  if (picture.mime_type != nullptr && strcmp(picture.mime_type, "-->") == 0) return "URL";
  const char* mime = ImageMimeFromSignature(picture.data, picture.data_length);
  return mime != nullptr ? mime : "not PNG, JPEG or GIF";
}

uint32_t ApplicationDataSize(const FLAC__StreamMetadata& block) {
  // The ID takes 4 bytes, so a length of 20 gives 16. The comparison comes before the subtraction
  // because the values are unsigned: a length of 2 would otherwise wrap to 4294967294.
  const uint32_t id_bytes = FLAC__STREAM_METADATA_APPLICATION_ID_LEN / 8;
  return block.data.application.data != nullptr && block.length > id_bytes ? block.length - id_bytes
                                                                           : 0;
}

void ListBlock(const FLAC__StreamMetadata& block, uint32_t block_number, const char* prefix,
               bool utf8_convert, bool application_data_format_is_hexdump, FILE* out,
               bool summarize_data) {
  Print(out, prefix, "METADATA block #%u\n", block_number);
  Print(out, prefix, "  type: %u (%s)\n", static_cast<unsigned>(block.type),
        BlockTypeName(block.type));
  Print(out, prefix, "  is last: %s\n", TrueFalse(block.is_last));
  Print(out, prefix, "  length: %u\n", block.length);
  switch (block.type) {
    case FLAC__METADATA_TYPE_STREAMINFO:
      ListStreamInfo(block.data.stream_info, prefix, out);
      break;
    // Padding has no fields, so its listing ends with the length line.
    case FLAC__METADATA_TYPE_PADDING:
      break;
    case FLAC__METADATA_TYPE_APPLICATION:
      ListApplication(block, prefix, application_data_format_is_hexdump, summarize_data, out);
      break;
    case FLAC__METADATA_TYPE_SEEKTABLE:
      ListSeekTable(block.data.seek_table, prefix, out);
      break;
    case FLAC__METADATA_TYPE_VORBIS_COMMENT:
      ListVorbisComment(block.data.vorbis_comment, prefix, utf8_convert, out);
      break;
    case FLAC__METADATA_TYPE_CUESHEET:
      ListCueSheet(block.data.cue_sheet, prefix, out);
      break;
    case FLAC__METADATA_TYPE_PICTURE:
      ListPicture(block.data.picture, prefix, summarize_data, out);
      break;
    // Types without a case of their own are dumped in hex whatever the application data format or
    // summarize_data says.
    default:
      Print(out, prefix, "  data contents:\n");
      if (block.data.unknown.data != nullptr) {
        HexDump(prefix, block.data.unknown.data, block.length, out);
      }
      break;
  }
}

// The block passed in must hold a picture, as its picture member is read without a look at the
// type.
void ListCommentPicture(const FLAC__StreamMetadata& picture, uint32_t block_number,
                        uint32_t comment_index, const char* prefix, FILE* out,
                        bool summarize_data) {
  Print(out, prefix, "METADATA block #%u comment[%u]: picture\n", block_number, comment_index);
  Print(out, prefix, "  length: %u\n", picture.length);
  ListPicture(picture.data.picture, prefix, summarize_data, out);
}

void HexDump(const char* prefix, const FLAC__byte* data, uint32_t size, FILE* out) {
  // Also keeps the clamp below valid: with no lines its upper bound would be 0, under the lower
  // bound of 1.
  if (size == 0) return;
  // The character column for every byte value, from the current locale.
  char shown[256];
  // Built once per call, so isprint runs 256 times however large the data is.
  for (int c = 0; c < 256; ++c) shown[c] = c >= 32 && isprint(c) ? static_cast<char>(c) : '.';

  // A batch of lines whose fixed parts (prefix, spaces, colons, line ends) are
  // laid out once; each line then only gets its offset, hex digits and
  // characters filled in.
  const size_t prefix_length = prefix != nullptr ? strlen(prefix) + 1 : 0;
  const size_t stride = prefix_length + kLineLength;
  // Rounds up without adding to size first, which could overflow: 33 bytes give 2 + 1 = 3 lines.
  const uint32_t lines = size / kBytesPerLine + (size % kBytesPerLine != 0);
  // A 6-character prefix makes the stride 7 + 79 = 86, so a batch holds 762 lines. The lower bound
  // covers a prefix longer than a batch, the upper one keeps the buffer small for short data.
  const size_t batch_lines = std::clamp<size_t>(kBatchBytes / stride, 1, lines);
  std::vector<char> batch(stride * batch_lines, ' ');
  for (size_t n = 0; n < batch_lines; ++n) {
    char* line = batch.data() + n * stride;
    if (prefix != nullptr) {
      memcpy(line, prefix, prefix_length - 1);
      line[prefix_length - 1] = ':';
    }
    // Column 12, right after the eight offset digits; column 13 keeps its space.
    line[prefix_length + kHexColumn - 2] = ':';
    line[stride - 1] = '\n';
  }

  uint64_t offset = 0;  // wide, so stepping past the end cannot wrap
  while (offset < size) {
    size_t filled = 0;
    for (; filled < batch_lines && offset < size; ++filled, offset += kBytesPerLine) {
      char* line = batch.data() + filled * stride + prefix_length;
      // Never zero inside the loop, and below 16 only on the last line. offset is less than the
      // 32-bit size here, so narrowing it for FillLine loses nothing.
      const uint64_t left = size - offset;
      if (left >= kBytesPerLine) {
        FillLine(line, static_cast<uint32_t>(offset), data + offset, kBytesPerLine, shown);
      } else {
        FillLine(line, static_cast<uint32_t>(offset), data + offset, static_cast<size_t>(left),
                 shown);
      }
    }
    // Only the rows filled in this round are written: 764 lines in batches of 762 end with a write
    // of 2 rows, and the older rows behind them stay out.
    fwrite(batch.data(), 1, filled * stride, out);
  }
}
