// Small but complete PNG, JPEG and GIF files for tests, written byte by byte:
// each decodes as an image of the size and colour format asked for (PNG
// chunks carry their CRCs; the pixel data is zlib "stored" blocks, baseline
// and progressive JPEG scans of flat blocks, GIF LZW codes one per pixel).
#ifndef TAGSMITH_TESTS_SUPPORT_TEST_IMAGES_H_
#define TAGSMITH_TESTS_SUPPORT_TEST_IMAGES_H_

#include <cstdint>
#include <string>
#include <vector>

// PNG colour types.
enum class PngColour : uint8_t { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

struct PngSpec {
  uint32_t width = 32;
  uint32_t height = 32;
  uint8_t bit_depth = 8;
  PngColour colour = PngColour::kRgb;
  unsigned palette_entries = 0;  // PLTE entries; 0 writes no PLTE chunk
  // Whole chunks (see PngChunk) written between IHDR and PLTE.
  std::vector<std::string> extra_chunks = {};
};

// Length, type, data and CRC of one PNG chunk.
std::string PngChunk(const std::string& type, const std::string& data);
std::string MakePng(const PngSpec& spec = {});

struct JpegSpec {
  uint16_t width = 16;
  uint16_t height = 16;
  uint8_t components = 3;  // 1 (grey) or 3 (YCbCr)
  bool progressive = false;
  // Whole segments (see JpegSegment) written after APP0, before the tables.
  std::vector<std::string> extra_segments = {};
  unsigned fill_bytes = 0;  // extra FF bytes in front of the frame marker
};

// Marker FF <marker>, the 2-byte length and the payload of one JPEG segment.
std::string JpegSegment(uint8_t marker, const std::string& payload);
std::string MakeJpeg(const JpegSpec& spec = {});

struct GifSpec {
  uint16_t width = 16;
  uint16_t height = 16;
  uint8_t table_bits = 1;  // global colour table of 2^(table_bits + 1) entries (0 to 7)
  bool gif87a = false;     // the signature: GIF87a or GIF89a
};

std::string MakeGif(const GifSpec& spec = {});

#endif  // TAGSMITH_TESTS_SUPPORT_TEST_IMAGES_H_
