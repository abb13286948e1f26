#include "picture/image_probe.h"

#include <FLAC/metadata.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/image_signature.h"

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The data being probed. Every reader below is called only after the caller
// has checked that the bytes it reads lie inside.
struct Bytes {
  const uint8_t* data;
  size_t size;
};

uint32_t BigEndian16(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 8 | p[1];
}
uint32_t BigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint32_t LittleEndian16(const uint8_t* p) {
  return static_cast<uint32_t>(p[1]) << 8 | p[0];
}

bool StartsWith(Bytes bytes, const void* prefix, size_t length) {
  return bytes.size >= length && memcmp(bytes.data, prefix, length) == 0;
}

bool IsGifSignature(Bytes bytes) {
  return StartsWith(bytes, "GIF87a", 6) || StartsWith(bytes, "GIF89a", 6);
}

// A PNG file is the signature and a list of chunks:
//   <4> data length L   <4> type   <L> data   <4> CRC
// IHDR's 13 data bytes: <4> width <4> height <1> bit depth <1> colour type,
// then compression, filter and interlace methods. A palette image (colour
// type 3) takes its colour count from the PLTE chunk, 3 bytes an entry.
bool ProbePng(Bytes bytes, FLAC__StreamMetadata_Picture* picture) {
  if (!StartsWith(bytes, kPngSignature, sizeof kPngSignature)) return false;
  size_t pos = sizeof kPngSignature;
  bool need_palette = false;
  while (bytes.size - pos > 12) {
    const uint8_t* chunk = bytes.data + pos;
    const size_t remaining = bytes.size - pos;
    const uint32_t length = BigEndian32(chunk);
    if (length == 13 && memcmp(chunk + 4, "IHDR", 4) == 0) {
      if (remaining < 25) return false;
      picture->width = BigEndian32(chunk + 8);
      picture->height = BigEndian32(chunk + 12);
      const uint32_t bit_depth = chunk[16];
      const uint8_t colour_type = chunk[17];
      if (colour_type == 3) {
        picture->depth = 24;  // palette entries are RGB triples
        need_palette = true;
        pos += 25;
        continue;
      }
      switch (colour_type) {
        case 0:
          picture->depth = bit_depth;
          break;  // grey
        case 2:
          picture->depth = 3 * bit_depth;
          break;  // RGB
        case 4:
          picture->depth = 2 * bit_depth;
          break;  // grey and alpha
        case 6:
          picture->depth = 4 * bit_depth;
          break;  // RGBA
        default:
          break;
      }
      picture->colors = 0;
      return true;
    }
    if (need_palette && memcmp(chunk + 4, "PLTE", 4) == 0) {
      picture->colors = length / 3;
      return true;
    }
    if (remaining - 12 < length) return false;
    pos += size_t{length} + 12;
  }
  return false;
}

// C0 to CF, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
// coding conditions).
bool IsStartOfFrame(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// A JPEG file is a list of segments, each an FF marker byte M (any number of
// FF fill bytes may come before it) and, for the markers met before the
// first scan, a 2-byte length S that counts itself and the segment's data.
// A start-of-frame segment after M:
//   <2> S   <1> sample precision   <2> height   <2> width   <1> components
bool ProbeJpeg(Bytes bytes, FLAC__StreamMetadata_Picture* picture) {
  if (!StartsWith(bytes, "\xFF\xD8", 2)) return false;
  size_t pos = 2;
  for (;;) {
    while (pos < bytes.size && bytes.data[pos] != 0xFF) ++pos;
    while (pos < bytes.size && bytes.data[pos] == 0xFF) ++pos;
    if (pos >= bytes.size) return false;
    const uint8_t* m = bytes.data + pos;
    if (*m == 0xD9 || *m == 0xDA) return false;  // end of image, start of scan
    const size_t following = bytes.size - pos - 1;
    if (following < 2) return false;
    const uint32_t length = BigEndian16(m + 1);
    if (IsStartOfFrame(*m)) {
      if (length < 8 || length > following) return false;
      picture->height = BigEndian16(m + 4);
      picture->width = BigEndian16(m + 6);
      picture->depth = static_cast<uint32_t>(m[3]) * m[8];
      picture->colors = 0;
      return true;
    }
    if (length < 2 || length > following) return false;
    pos += 1 + length;
  }
}

// A GIF file starts with the signature and the logical screen descriptor:
//   <2> width   <2> height   <1> flags, whose low 3 bits n give a global
// colour table of 2^(n+1) entries. Colours are always 24-bit RGB.
bool ProbeGif(Bytes bytes, FLAC__StreamMetadata_Picture* picture) {
  if (bytes.size < 14 || !IsGifSignature(bytes)) return false;
  picture->width = LittleEndian16(bytes.data + 6);
  picture->height = LittleEndian16(bytes.data + 8);
  picture->depth = 24;
  picture->colors = 1u << ((bytes.data[10] & 7) + 1);
  return true;
}

Bytes DataOf(const FLAC__StreamMetadata* picture) {
  const FLAC__StreamMetadata_Picture& p = picture->data.picture;
  if (p.data == nullptr) return {nullptr, 0};
  return {p.data, p.data_length};
}

}  // namespace

bool GuessPictureMime(FLAC__StreamMetadata* picture) {
  const Bytes bytes = DataOf(picture);
  const char* mime = ImageMimeFromSignature(bytes.data, bytes.size);
  if (mime == nullptr) return false;
  // Copied by libFLAC, so the constant is never written to.
  return FLAC__metadata_object_picture_set_mime_type(picture, const_cast<char*>(mime), true);
}

bool ProbePictureInfo(FLAC__StreamMetadata* picture) {
  FLAC__StreamMetadata_Picture& p = picture->data.picture;
  if (p.mime_type == nullptr) return false;
  const std::string_view mime = p.mime_type;
  const Bytes bytes = DataOf(picture);
  if (mime == "image/png") return ProbePng(bytes, &p);
  if (mime == "image/jpeg") return ProbeJpeg(bytes, &p);
  if (mime == "image/gif") return ProbeGif(bytes, &p);
  return false;
}
