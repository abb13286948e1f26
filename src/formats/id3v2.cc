#include "formats/id3v2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/diagnostics.h"
#include "files/write_callbacks.h"

namespace {

constexpr char kStreamMarker[] = "fLaC";
constexpr size_t kMarkerLength = 4;
constexpr size_t kHeaderLength = 10;

// The new file's stream as libFLAC's rewrite writes it, less the first bytes:
// libFLAC copies everything before the first block (the tag and the marker)
// and then writes the blocks, so what follows the dropped bytes must be the
// marker.
struct DroppingOutput {
  FILE* out = nullptr;
  uint64_t to_drop = 0;
  size_t marker_checked = 0;
  bool wrong_start = false;
};

size_t DroppingWrite(const void* data, size_t size, size_t count, FLAC__IOHandle handle) {
  auto* d = static_cast<DroppingOutput*>(handle);
  const char* bytes = static_cast<const char*>(data);
  size_t length = size * count;
  const size_t dropped = static_cast<size_t>(std::min<uint64_t>(length, d->to_drop));
  d->to_drop -= dropped;
  bytes += dropped;
  length -= dropped;
  for (size_t i = 0; i < length && d->marker_checked < kMarkerLength; ++i) {
    if (bytes[i] != kStreamMarker[d->marker_checked++]) {
      d->wrong_start = true;
      return 0;
    }
  }
  if (length > 0 && fwrite(bytes, 1, length, d->out) != length) return 0;
  return count;
}

const FLAC__IOCallbacks kDroppingCallbacks = {nullptr, DroppingWrite, nullptr,
                                              nullptr, nullptr,       nullptr};

// Metadata that fits where the old metadata was: libFLAC writes it in place
// (into memory here), and the new file is the marker, that region, and the
// old file from where its metadata ended.
FLAC__Metadata_ChainStatus WriteFitting(FLAC__Metadata_Chain* chain, bool use_padding,
                                        uint32_t tag_length, FILE* old_file, FILE* new_file) {
  Region region;
  const FLAC__Metadata_ChainStatus status = WriteToRegion(chain, use_padding, &region);
  if (status != FLAC__METADATA_CHAIN_STATUS_OK) return status;
  if (region.start != static_cast<off_t>(tag_length + kMarkerLength)) {
    return FLAC__METADATA_CHAIN_STATUS_INTERNAL_ERROR;
  }
  if (fwrite(kStreamMarker, 1, kMarkerLength, new_file) != kMarkerLength ||
      fwrite(region.bytes.data(), 1, region.bytes.size(), new_file) != region.bytes.size()) {
    return FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR;
  }
  if (fseeko(old_file, region.start + static_cast<off_t>(region.bytes.size()), SEEK_SET) != 0) {
    return FLAC__METADATA_CHAIN_STATUS_SEEK_ERROR;
  }
  std::string buffer(size_t{1} << 16, '\0');
  size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), old_file)) > 0) {
    if (fwrite(buffer.data(), 1, got, new_file) != got) {
      return FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR;
    }
  }
  return ferror(old_file) ? FLAC__METADATA_CHAIN_STATUS_READ_ERROR : FLAC__METADATA_CHAIN_STATUS_OK;
}

}  // namespace

namespace {

// The length of the ID3v2 tag whose header is at offset: the header, the
// rest its last 4 bytes give in 7 bits each, and the footer of 10 bytes a
// version 4 tag flags (bit 4 of its flags). 0 when no tag header is there.
uint32_t TagAt(FileReader& reader, uint32_t offset, bool with_footer) {
  unsigned char header[kHeaderLength];
  if (!reader.ReadAt(offset, header, sizeof header) || memcmp(header, "ID3", 3) != 0) return 0;
  uint32_t rest = 0;
  for (size_t i = 6; i < kHeaderLength; ++i) {
    if ((header[i] & 0x80) != 0) return 0;
    rest = (rest << 7) | header[i];
  }
  const bool footer = with_footer && header[3] == 4 && (header[5] & 0x10) != 0;
  return static_cast<uint32_t>(kHeaderLength) + rest + (footer ? kHeaderLength : 0);
}

bool MarkerAt(FileReader& reader, uint32_t offset) {
  char marker[kMarkerLength];
  return reader.ReadAt(offset, marker, sizeof marker) &&
         memcmp(marker, kStreamMarker, kMarkerLength) == 0;
}

}  // namespace

uint32_t Id3v2TagLength(FileReader& reader) {
  // Tags one after the other, as taggers that add one to a file that has
  // one leave them; bounded so that the total fits a tag header's 28 bits.
  constexpr uint32_t kMost = (uint32_t{1} << 28) - 1;
  uint32_t length = 0;
  for (uint32_t tag; (tag = TagAt(reader, length, true)) > 0;) {
    if (tag > kMost - length) return 0;
    length += tag;
  }
  return length > 0 && MarkerAt(reader, length) ? length : 0;
}

bool Id3v2SpanningHeader(FileReader& reader, std::string* header) {
  const uint32_t length = Id3v2TagLength(reader);
  // libFLAC's own measure: the first tag, without its footer.
  if (length == 0 || length == TagAt(reader, 0, false)) return false;
  const uint32_t rest = length - static_cast<uint32_t>(kHeaderLength);
  *header = std::string("ID3\3\0\0", 6);
  for (int shift = 21; shift >= 0; shift -= 7) *header += static_cast<char>((rest >> shift) & 0x7F);
  return true;
}

NewFileWriter Id3v2DroppingWriter(FLAC__Metadata_Chain* chain, bool use_padding,
                                  uint32_t tag_length) {
  return [chain, use_padding, tag_length](FILE* old_file, FILE* new_file) {
    if (!FLAC__metadata_chain_check_if_tempfile_needed(chain, use_padding)) {
      return WriteFitting(chain, use_padding, tag_length, old_file, new_file);
    }
    DroppingOutput output;
    output.out = new_file;
    output.to_drop = tag_length;
    if (!FLAC__metadata_chain_write_with_callbacks_and_tempfile(
            chain, use_padding, old_file, kStdioCallbacks, &output, kDroppingCallbacks)) {
      return output.wrong_start ? FLAC__METADATA_CHAIN_STATUS_INTERNAL_ERROR
                                : FLAC__metadata_chain_status(chain);
    }
    return output.marker_checked == kMarkerLength ? FLAC__METADATA_CHAIN_STATUS_OK
                                                  : FLAC__METADATA_CHAIN_STATUS_INTERNAL_ERROR;
  };
}

void WarnOfId3v2Tag(const char* name, uint32_t tag_length) {
  fflush(stdout);
  Diagnostic(
      "%s: WARNING: an ID3v2 tag of %u bytes stands in front of the FLAC stream, which many "
      "players refuse; --remove-id3v2-tag removes it\n",
      name, tag_length);
}
