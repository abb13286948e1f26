/*
 * Checks GuessPictureMime and ProbePictureInfo on pictures built in memory. Small builders fill in
 * the specs of the shared image makers, PictureOf copies the bytes into a PICTURE object, and
 * FactsOf reads back the four fields a probe sets. Chunks and segments made by hand give minimal
 * data, so a failing case can differ from a working one by a single fault. The last test feeds cut
 * and altered images to the probes and looks at no result, only at whether they stay within the
 * data.
 */
#include "picture/image_probe.h"

#include <FLAC/metadata.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/flac_ptr.h"
#include "support/test_images.h"

namespace {

// A PICTURE object holding a copy of data in a buffer of exactly its size, so
// the sanitizer catches any read past the end.
BlockPtr PictureOf(const std::string& data, const std::string& mime = "") {
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE));
  EXPECT_TRUE(FLAC__metadata_object_picture_set_mime_type(block.get(),
                                                          const_cast<char*>(mime.c_str()), true));
  // Empty data is not set at all: the object keeps the null pointer and zero length it was created
  // with, so the "empty data" cases also try the probes on a null pointer.
  if (!data.empty()) {
    // libFLAC takes a non-const pointer; the final true below makes it copy the bytes, so the
    // string is not changed and may go away before the block does.
    auto* bytes = reinterpret_cast<FLAC__byte*>(const_cast<char*>(data.data()));
    EXPECT_TRUE(FLAC__metadata_object_picture_set_data(
        block.get(), bytes, static_cast<FLAC__uint32>(data.size()), true));
  }
  return block;
}

// The four fields in the order the expected values are written: {48, 48, 24, 16} is 48x48 pixels,
// 24 bits per pixel and 16 palette colours. Images without a palette have 0 colors.
struct Facts {
  uint32_t width, height, depth, colors;
  bool operator==(const Facts&) const = default;
};
// Lets a failed EXPECT_EQ print readable values, such as 48x48x24/16.
std::ostream& operator<<(std::ostream& os, const Facts& f) {
  return os << f.width << "x" << f.height << "x" << f.depth << "/" << f.colors;
}

Facts FactsOf(const FLAC__StreamMetadata* block) {
  const FLAC__StreamMetadata_Picture& p = block->data.picture;
  return {p.width, p.height, p.depth, p.colors};
}

// With kPalette, palette_entries has to be given for the image to be probed successfully: the
// default of 0 serves the failing case of a palette image without PLTE.
std::string Png(uint32_t width, uint32_t height, uint8_t bit_depth, PngColour colour,
                unsigned palette_entries = 0, std::vector<std::string> extra_chunks = {}) {
  PngSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bit_depth = bit_depth;
  spec.colour = colour;
  spec.palette_entries = palette_entries;
  spec.extra_chunks = std::move(extra_chunks);
  return MakePng(spec);
}

std::string Jpeg(uint16_t width, uint16_t height, uint8_t components, bool progressive = false,
                 std::vector<std::string> extra_segments = {}, unsigned fill_bytes = 0) {
  JpegSpec spec;
  spec.width = width;
  spec.height = height;
  spec.components = components;
  spec.progressive = progressive;
  spec.extra_segments = std::move(extra_segments);
  spec.fill_bytes = fill_bytes;
  return MakeJpeg(spec);
}

// The colour count is 2 to the power of table_bits + 1: 0 gives 2 colours, 1 gives 4 and 7 gives
// 256.
std::string Gif(uint16_t width, uint16_t height, uint8_t table_bits, bool gif87a = false) {
  return MakeGif({.width = width, .height = height, .table_bits = table_bits, .gif87a = gif87a});
}

using namespace std::string_literals;

const std::string kPngStart = "\x89PNG\r\n\x1A\n";
// IHDR of a 1x1 RGB image.
const std::string kIhdr = PngChunk("IHDR", "\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0"s);
// A baseline frame of 16x16 pixels in three components.
const std::string kJpegFrame =
    JpegSegment(0xC0, "\x08\x00\x10\x00\x10\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00"s);

// An APP1 segment holding a whole thumbnail JPEG, frame marker included.
std::string ExifWithThumbnail() {
  // The explicit length 6 keeps both zero bytes after "Exif". The thumbnail is 160x120, unlike the
  // images that carry it, so taking its frame for the real one would show in the result.
  return JpegSegment(0xE1, std::string("Exif\0\0", 6) + Jpeg(160, 120, 3));
}

// Expected depth is the bits per sample times the channels, for example 16 x 3 = 48 for 16-bit RGB
// and 8 x 2 = 16 for grey with alpha. Palette images and GIFs count as 24 whatever the size of
// their indexes: the 4-bit palette PNG gives depth 24 and 16 colors.
TEST(ImageProbeTest, FindsTheFactsOfRealImages) {
  using enum PngColour;
  const std::string text_chunks = PngChunk("gAMA", std::string("\0\0\xB1\x8F", 4)) +
                                  PngChunk("tEXt", std::string("Title\0x", 7));
  const struct {
    const char* what;
    std::string data;
    const char* mime;
    Facts facts;
  } kCases[] = {
      {"grey 8-bit png", Png(7, 5, 8, kGrey), "image/png", {7, 5, 8, 0}},
      {"grey 16-bit png", Png(640, 480, 16, kGrey), "image/png", {640, 480, 16, 0}},
      {"grey 1-bit png", Png(9, 3, 1, kGrey), "image/png", {9, 3, 1, 0}},
      {"rgb png", Png(32, 32, 8, kRgb), "image/png", {32, 32, 24, 0}},
      {"rgb 16-bit png", Png(3, 2, 16, kRgb), "image/png", {3, 2, 48, 0}},
      {"grey+alpha png", Png(4, 4, 8, kGreyAlpha), "image/png", {4, 4, 16, 0}},
      {"rgba png", Png(300, 200, 8, kRgba), "image/png", {300, 200, 32, 0}},
      {"rgba 16-bit png", Png(1, 1, 16, kRgba), "image/png", {1, 1, 64, 0}},
      {"palette png", Png(48, 48, 4, kPalette, 16), "image/png", {48, 48, 24, 16}},
      {"palette png, 256 entries", Png(2, 2, 8, kPalette, 256), "image/png", {2, 2, 24, 256}},
      {"palette png, chunks before PLTE",
       Png(5, 6, 2, kPalette, 3, {text_chunks}),
       "image/png",
       {5, 6, 24, 3}},
      // The smallest data that hold the facts: the failure cases below break
      // exactly one thing of these.
      {"png, IHDR after another chunk",
       kPngStart + PngChunk("tEXt", "abc") + kIhdr,
       "image/png",
       {1, 1, 24, 0}},
      {"jpeg of one frame segment", "\xFF\xD8" + kJpegFrame, "image/jpeg", {16, 16, 24, 0}},
      {"baseline jpeg", Jpeg(1024, 768, 3), "image/jpeg", {1024, 768, 24, 0}},
      {"grey jpeg", Jpeg(37, 21, 1), "image/jpeg", {37, 21, 8, 0}},
      {"progressive jpeg", Jpeg(40, 30, 3, true), "image/jpeg", {40, 30, 24, 0}},
      {"jpeg, fill bytes before the frame",
       Jpeg(8, 9, 3, false, {}, 5),
       "image/jpeg",
       {8, 9, 24, 0}},
      // The thumbnail's frame lies inside the APP1 segment and is skipped.
      {"jpeg with a thumbnail",
       Jpeg(600, 400, 3, false, {ExifWithThumbnail()}),
       "image/jpeg",
       {600, 400, 24, 0}},
      {"gif, 4 colours", Gif(16, 8, 1), "image/gif", {16, 8, 24, 4}},
      {"gif, 256 colours", Gif(500, 300, 7), "image/gif", {500, 300, 24, 256}},
      {"gif87a, 2 colours", Gif(1, 1, 0, true), "image/gif", {1, 1, 24, 2}},
  };
  for (const auto& c : kCases) {
    BlockPtr block = PictureOf(c.data, c.mime);
    // Probing replaces what was there.
    block->data.picture.depth = 99;
    // Images without a palette expect 0 here, so a probe that merely left the field alone would
    // fail with 77.
    block->data.picture.colors = 77;
    // After a failed probe the fields hold nothing worth comparing, so the test stops here instead
    // of going on to the facts.
    ASSERT_TRUE(ProbePictureInfo(block.get())) << c.what;
    EXPECT_EQ(FactsOf(block.get()), c.facts) << c.what;
  }
}

// Some cases sit right at a limit. The signature and a whole IHDR chunk take 8 + 4 + 4 + 13 + 4 =
// 33 bytes, so a cut at 32 loses only the last checksum byte. The chunk length 0xFFFFFFF0, added
// to the 8 bytes before the chunk and its 12 bytes of framing, would wrap to 4 in 32 bits. A JPEG
// segment length counts its own two bytes, so 1 is impossible, and 13 bytes of GIF are just the
// signature and the screen descriptor.
TEST(ImageProbeTest, FailsOnDataWithoutTheFacts) {
  const std::string png_start = kPngStart;
  const std::string soi = "\xFF\xD8";
  const std::string sof = kJpegFrame;
  const struct {
    const char* what;
    std::string data;
    const char* mime;
  } kCases[] = {
      {"palette png without PLTE", Png(4, 4, 8, PngColour::kPalette), "image/png"},
      {"png signature only", png_start, "image/png"},
      {"png with IHDR cut short", Png(1, 1, 8, PngColour::kRgb).substr(0, 32), "image/png"},
      {"png chunk longer than the data",
       png_start + PngChunk("tEXt", "abc").replace(0, 4, "\xFF\xFF\xFF\xF0") + kIhdr, "image/png"},
      {"png IHDR of another length", png_start + PngChunk("IHDR", std::string(14, '\1')),
       "image/png"},
      {"not a png", MakeJpeg(), "image/png"},
      {"jpeg with a scan before the frame", soi + JpegSegment(0xDA, "abc") + sof, "image/jpeg"},
      {"jpeg ending in fill bytes", soi + "\xFF\xFF\xFF", "image/jpeg"},
      {"jpeg end of image", soi + "\xFF\xD9" + sof, "image/jpeg"},
      {"jpeg segment longer than the data", soi + "\xFF\xE0\x40\x00"s + sof, "image/jpeg"},
      {"jpeg segment length below 2", soi + "\xFF\xE0\x00\x01"s + sof, "image/jpeg"},
      {"jpeg frame length below 8", soi + "\xFF\xC0\x00\x07"s + sof.substr(4), "image/jpeg"},
      {"jpeg frame longer than the data", soi + sof.substr(0, sof.size() - 1), "image/jpeg"},
      {"jpeg without a frame", soi + JpegSegment(0xFE, "comment"), "image/jpeg"},
      {"gif of 13 bytes", MakeGif().substr(0, 13), "image/gif"},
      {"gif with another version", "GIF88a" + MakeGif().substr(6), "image/gif"},
      // The format is chosen by the exact MIME type text.
      {"upper-case jpeg type", MakeJpeg(), "image/JPEG"},
      {"unknown type", MakePng(), "image/webp"},
      {"empty data", "", "image/png"},
  };
  for (const auto& c : kCases) {
    BlockPtr block = PictureOf(c.data, c.mime);
    // The fields are not compared, because a failed probe may have changed them.
    EXPECT_FALSE(ProbePictureInfo(block.get())) << c.what;
  }
}

// Thirteen of the markers C0 to CF start a frame; C4, C8 and CC are other
// segments, skipped by their length.
TEST(ImageProbeTest, KnowsTheStartOfFrameMarkers) {
  // Drops the marker and the length, leaving the 15 payload bytes, which are then wrapped again
  // under each marker.
  const std::string frame_payload = kJpegFrame.substr(4);
  // The counter is unsigned, not uint8_t, so that the failure messages print it as a hex number
  // and not as a character.
  for (unsigned marker = 0xC0; marker <= 0xCF; ++marker) {
    const bool is_frame = marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    const std::string segment = JpegSegment(static_cast<uint8_t>(marker), frame_payload);
    // For a marker that starts no frame, the data ends right after the skipped segment, so the
    // probe has to fail.
    BlockPtr alone = PictureOf("\xFF\xD8" + segment, "image/jpeg");
    EXPECT_EQ(ProbePictureInfo(alone.get()), is_frame) << std::hex << marker;
    // A skipped segment's contents are not taken for a frame.
    const std::string wrapped =
        JpegSegment(0xE2, segment) + JpegSegment(0xC1, "\x0C\x00\x02\x00\x03\x01"s);
    // The APP2 segment holds a 16x16 segment with the marker under test, and the true frame
    // follows it. That frame has 12-bit precision, height 2, width 3 and one component, hence the
    // facts {3, 2, 12, 0}. Its 6 payload bytes plus the 2 of the length make 8, the smallest frame
    // length accepted.
    BlockPtr inside = PictureOf("\xFF\xD8" + wrapped, "image/jpeg");
    ASSERT_TRUE(ProbePictureInfo(inside.get())) << std::hex << marker;
    EXPECT_EQ(FactsOf(inside.get()), (Facts{3, 2, 12, 0})) << std::hex << marker;
  }
}

// The first two bytes are enough for JPEG, while PNG needs all 8 bytes of its signature and GIF
// all 6, with version 87a or 89a.
TEST(ImageProbeTest, GuessesTheMimeTypeFromTheSignature) {
  const struct {
    std::string data;
    const char* mime;  // nullptr: no guess
  } kCases[] = {
      {MakePng(), "image/png"},
      {"\x89PNG\r\n\x1A\n", "image/png"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"\xFF\xD8", "image/jpeg"},
      {MakeJpeg(), "image/jpeg"},
      {"\x89PNG\r\n\x1A", nullptr},  // 7 bytes of the signature
      {"GIF89", nullptr},
      {"GIF90a", nullptr},
      {"\xFF", nullptr},
      {"\xFF\xD9", nullptr},
      {"", nullptr},
  };
  for (const auto& c : kCases) {
    // The starting text is no real MIME type, so the last check can tell a type that was left
    // alone from one that was set or cleared.
    BlockPtr block = PictureOf(c.data, "left alone");
    EXPECT_EQ(GuessPictureMime(block.get()), c.mime != nullptr) << c.data;
    EXPECT_STREQ(block->data.picture.mime_type, c.mime ? c.mime : "left alone") << c.data;
  }
}

// Every prefix of real images, and copies with each byte of the headers
// changed to values that make lengths huge or markers appear: the probes only
// succeed or fail, never read outside the data (the sanitizer build checks).
TEST(ImageProbeTest, StaysInsideDamagedData) {
  const struct {
    std::string data;
    const char* mime;
  } kImages[] = {
      {MakePng({.width = 3,
                .height = 2,
                .bit_depth = 8,
                .colour = PngColour::kPalette,
                .palette_entries = 4,
                .extra_chunks = {PngChunk("tEXt", std::string("k\0v", 3))}}),
       "image/png"},
      {Png(2, 2, 16, PngColour::kRgba), "image/png"},
      {MakeJpeg({.width = 8,
                 .height = 8,
                 .components = 1,
                 .extra_segments = {ExifWithThumbnail()},
                 .fill_bytes = 2}),
       "image/jpeg"},
      {Jpeg(8, 8, 3, true), "image/jpeg"},
      {Gif(2, 2, 3), "image/gif"},
  };
  for (const auto& image : kImages) {
    // The range includes both ends: the empty prefix and the undamaged image.
    for (size_t length = 0; length <= image.data.size(); ++length) {
      // The MIME type stays that of the whole image, so even a prefix too short for its signature
      // goes to the reader of that format.
      BlockPtr block = PictureOf(image.data.substr(0, length), image.mime);
      // The result is ignored, since a prefix that already holds the headers may rightly succeed.
      ProbePictureInfo(block.get());
      GuessPictureMime(block.get());
    }
    // Only the first 200 bytes are altered, so each image gets at most 200 x 7 = 1400 damaged
    // copies.
    const size_t header = std::min<size_t>(image.data.size(), 200);
    for (size_t pos = 0; pos < header; ++pos) {
      // As a length byte, 00 and 01 make segments too short, and 7F and FF make them huge. 0D is
      // the length of IHDR; C0, DA and FF can pass for a frame marker, a scan marker and the byte
      // that introduces a marker.
      for (char value : {'\x00', '\x01', '\x0D', '\x7F', '\xC0', '\xDA', '\xFF'}) {
        // Starts from the intact image each time, so that one byte at most differs and an earlier
        // change cannot hide a later one.
        std::string damaged = image.data;
        damaged[pos] = value;
        BlockPtr block = PictureOf(damaged, image.mime);
        ProbePictureInfo(block.get());
      }
    }
  }
}

}  // namespace
