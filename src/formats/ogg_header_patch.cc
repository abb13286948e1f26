#include "formats/ogg_header_patch.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// <4> "OggS", <1> version, <1> flags, <64> granule, <32> serial, <32> page
// number, <32> checksum, <8> segment count, then one lacing value per segment.
constexpr size_t kPageHeaderLength = 27;
constexpr unsigned char kContinued = 0x01;

// The first packet: "\x7F" "FLAC", <8> major and <8> minor version, <16 BE>
// header packets after it, "fLaC", then STREAMINFO's block header.
constexpr size_t kAnnouncedAt = 7;
constexpr size_t kStreamInfoHeaderAt = 13;
constexpr unsigned char kLastBlock = 0x80;

struct Page {
  off_t offset = 0;
  std::string bytes;
  size_t header_length = 0;
};

bool ReadPage(FileReader& file, off_t offset, Page* page) {
  unsigned char header[kPageHeaderLength + 255];
  if (!file.ReadAt(offset, header, kPageHeaderLength) || memcmp(header, "OggS", 4) != 0) {
    return false;
  }
  const unsigned segments = header[26];
  if (!file.ReadAt(offset + kPageHeaderLength, header + kPageHeaderLength, segments)) return false;
  size_t body = 0;
  for (unsigned i = 0; i < segments; ++i) body += header[kPageHeaderLength + i];
  page->offset = offset;
  page->header_length = kPageHeaderLength + segments;
  page->bytes.assign(reinterpret_cast<const char*>(header), page->header_length);
  page->bytes.resize(page->header_length + body);
  return body == 0 || file.ReadAt(offset + static_cast<off_t>(page->header_length),
                                  page->bytes.data() + page->header_length, body);
}

void SetChecksum(std::string* bytes, size_t header_length) {
  ogg_page page;
  page.header = reinterpret_cast<unsigned char*>(bytes->data());
  page.header_len = static_cast<long>(header_length);
  page.body = page.header + header_length;
  page.body_len = static_cast<long>(bytes->size() - header_length);
  ogg_page_checksum_set(&page);
}

}  // namespace

bool FindUnflaggedLastHeader(FileReader& file, OggPagePatch* patch) {
  Page page;
  if (!ReadPage(file, 0, &page)) return false;
  const auto* first =
      reinterpret_cast<const unsigned char*>(page.bytes.data() + page.header_length);
  const size_t first_length = page.bytes.size() - page.header_length;
  if (first_length <= kStreamInfoHeaderAt ||
      memcmp(first,
             "\x7F"
             "FLAC",
             5) != 0 ||
      (first[kStreamInfoHeaderAt] & kLastBlock) != 0) {
    return false;
  }
  const unsigned announced = unsigned{first[kAnnouncedAt]} << 8 | first[kAnnouncedAt + 1];
  if (announced == 0) return false;
  // Walk the packets by the lacing values, noting where each one begins.
  unsigned packet = 0;  // the number of the packet the next segment belongs to
  bool at_packet_start = true;
  Page last_header;  // the page on which the last announced packet begins
  size_t last_at = 0;
  for (off_t offset = 0;; offset += static_cast<off_t>(page.bytes.size())) {
    if (offset > 0 && !ReadPage(file, offset, &page)) return false;
    const auto* header = reinterpret_cast<const unsigned char*>(page.bytes.data());
    if ((header[5] & kContinued) != 0 && at_packet_start) return false;
    size_t at = page.header_length;
    for (unsigned i = 0; i < header[26]; ++i) {
      const unsigned lacing = header[kPageHeaderLength + i];
      if (at_packet_start && lacing > 0) {
        const auto byte = static_cast<unsigned char>(page.bytes[at]);
        if (packet > announced) {
          // The packet after the headers must be an audio frame, and the one
          // before it a header packet with a first byte to take the flag (an
          // empty packet has none, and was never noted).
          if (byte != 0xFF || last_header.bytes.empty()) return false;
          std::string& bytes = last_header.bytes;
          bytes[last_at] =
              static_cast<char>(static_cast<unsigned char>(bytes[last_at]) | kLastBlock);
          SetChecksum(&bytes, last_header.header_length);
          patch->offset = last_header.offset;
          patch->page = std::move(bytes);
          return true;
        }
        if (packet > 0) {
          if (byte == 0xFF || (byte & kLastBlock) != 0) return false;
          if (packet == announced) {
            last_header = page;
            last_at = at;
          }
        }
      }
      at += lacing;
      at_packet_start = lacing < 255;
      if (at_packet_start) ++packet;
    }
  }
}

PatchedFileReader::PatchedFileReader(FileReader& file, OggPagePatch patch)
    : file_(file), patch_(std::move(patch)) {}

const FLAC__IOCallbacks PatchedFileReader::kCallbacks = {Read, nullptr, Seek, Tell, Eof, nullptr};

size_t PatchedFileReader::Read(void* data, size_t size, size_t count, FLAC__IOHandle handle) {
  auto* r = static_cast<PatchedFileReader*>(handle);
  const FLAC__int64 start = FileReader::kCallbacks.tell(&r->file_);
  const size_t got = FileReader::kCallbacks.read(data, size, count, &r->file_);
  // The part of the read that falls on the patched page.
  const FLAC__int64 end = start + static_cast<FLAC__int64>(got * size);
  const FLAC__int64 from = std::max<FLAC__int64>(start, r->patch_.offset);
  const FLAC__int64 to = std::min<FLAC__int64>(
      end, r->patch_.offset + static_cast<FLAC__int64>(r->patch_.page.size()));
  if (from < to) {
    memcpy(static_cast<char*>(data) + (from - start),
           r->patch_.page.data() + (from - r->patch_.offset), static_cast<size_t>(to - from));
  }
  return got;
}

int PatchedFileReader::Seek(FLAC__IOHandle handle, FLAC__int64 offset, int whence) {
  return FileReader::kCallbacks.seek(&static_cast<PatchedFileReader*>(handle)->file_, offset,
                                     whence);
}

FLAC__int64 PatchedFileReader::Tell(FLAC__IOHandle handle) {
  return FileReader::kCallbacks.tell(&static_cast<PatchedFileReader*>(handle)->file_);
}

int PatchedFileReader::Eof(FLAC__IOHandle handle) {
  return FileReader::kCallbacks.eof(&static_cast<PatchedFileReader*>(handle)->file_);
}
