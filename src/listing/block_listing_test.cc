/*
 * Pins the text listing and the hexdump down byte for byte. The helpers point ListBlock or HexDump
 * at a stream in memory and return what was written, and the tests compare that with the complete
 * expected text, so a changed space or line end fails. Most blocks are built in memory, while the
 * one of unknown type is read back from a real file. The hexdump is also compared with a plain
 * printf version at sizes around its line and batch limits.
 */
#include "listing/block_listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "common/flac_ptr.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

// What the routine wrote to its stream.
std::string Capture(const std::function<void(FILE*)>& write) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  write(out);
  // Must come before the buffer is read: a memory stream brings its pointer and size up to date
  // when it is flushed or closed.
  fclose(out);
  // Built from the size, so NUL bytes in raw APPLICATION data are kept and compared.
  std::string text(buffer, size);
  // The buffer was allocated by the stream and belongs to the caller after the close.
  free(buffer);
  return text;
}

std::string List(const FLAC__StreamMetadata& block, uint32_t number, const char* prefix = nullptr,
                 bool hexdump = false, bool utf8_convert = true) {
  // ListBlock takes the conversion flag before the hexdump flag, the reverse of this helper's
  // parameters. The summary flag stays at its default, off.
  return Capture([&](FILE* out) { ListBlock(block, number, prefix, utf8_convert, hexdump, out); });
}

std::string Dump(const char* prefix, const std::string& data) {
  return Capture([&](FILE* out) {
    HexDump(prefix, reinterpret_cast<const FLAC__byte*>(data.data()),
            static_cast<uint32_t>(data.size()), out);
  });
}

// The hexdump as the one-printf-per-line form writes it, to compare with.
std::string ReferenceDump(const char* prefix, const std::string& data) {
  std::string text;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  for (size_t offset = 0; offset < data.size(); offset += 16) {
    unsigned char b[16];
    char c[16];
    for (size_t i = 0; i < 16; ++i) {
      // Positions after the end of the data become a zero byte and a space, which gives the "00"
      // filling of the last line.
      const bool real = offset + i < data.size();
      b[i] = real ? bytes[offset + i] : 0;
      c[i] = !real ? ' ' : (b[i] >= 32 && isprint(b[i])) ? static_cast<char>(b[i]) : '.';
    }
    // Added outside the fixed buffer, so a prefix of any length works; the rest of the line is 79
    // characters and fits in 100.
    if (prefix != nullptr) text += std::string(prefix) + ":";
    char line[100];
    snprintf(line, sizeof line,
             "%s%08X: %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X "
             "%02X %c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c\n",
             "    ", static_cast<unsigned>(offset), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7],
             b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15], c[0], c[1], c[2], c[3], c[4],
             c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13], c[14], c[15]);
    text += line;
  }
  return text;
}

// Covers no data, a short line, and 17 bytes, which need a second line for one byte. The character
// column is filled with spaces to its full width, so even short lines end in the same column.
TEST(HexDumpTest, WritesLinesOfSixteenFilledUpAtTheEnd) {
  EXPECT_EQ(Dump(nullptr, ""), "");
  EXPECT_EQ(Dump("f.flac", ""), "");
  EXPECT_EQ(Dump(nullptr, "0123456789abcdefg"),
            "    00000000: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 0123456789abcdef\n"
            "    00000010: 67 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 g               \n");
  EXPECT_EQ(Dump("dir/f.flac", "AB"),
            "dir/f.flac:    00000000: 41 42 00 00 00 00 00 00 00 00 00 00 00 00 00 00 AB           "
            "   \n");
}

TEST(HexDumpTest, ShowsOnlyPrintableBytesAsCharacters) {
  // The length is given because the first byte is a NUL. The bytes sit on the limits of what is
  // shown: 1F and 7F become dots while 20 and 7E appear as they are. The percent sign shows that
  // data is not taken for a format.
  const std::string bytes("\x00\x09\x0a\x1f\x20\x41\x7e\x7f\x80\xa0\xe9\xff .%\\", 16);
  // Bytes from 80 up are expected as dots, which holds in the "C" locale that a program starts in.
  EXPECT_EQ(Dump(nullptr, bytes),
            "    00000000: 00 09 0A 1F 20 41 7E 7F 80 A0 E9 FF 20 2E 25 5C .... A~..... .%\\\n");
}

TEST(HexDumpTest, MatchesThePrintfFormAtEverySize) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // The small sizes sit around one line of 16 bytes. The largest, 16389, needs 1025 lines, more
  // than the 829 of a batch without prefix, so it also tests the reuse of the buffer and a last
  // line of 5 bytes.
  for (size_t size : {1u, 15u, 16u, 17u, 255u, 8191u, 8192u, 8193u, 16389u}) {
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random());
    // A name longer than a whole batch of lines still gets one line per write.
    const std::string long_name(70000, 'n');
    // The cast gives the list one element type; a bare nullptr beside char pointers would not
    // compile here.
    for (const char* prefix :
         {static_cast<const char*>(nullptr), "a b/c.flac", long_name.c_str()}) {
      EXPECT_EQ(Dump(prefix, data), ReferenceDump(prefix, data))
          << size << " bytes, prefix of " << (prefix ? strlen(prefix) : 0) << " bytes";
    }
  }
}

TEST(BlockListingTest, StreamInfo) {
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_STREAMINFO));
  FLAC__StreamMetadata_StreamInfo& info = block->data.stream_info;
  info.min_blocksize = 1152;
  info.max_blocksize = 4608;
  info.min_framesize = 14;
  // The largest value of a 24-bit field, 2^24 - 1.
  info.max_framesize = 16777215;
  info.sample_rate = 44100;
  info.channels = 2;
  info.bits_per_sample = 24;
  // 2^36 - 1 is too large for 32 bits, so a count narrowed on its way to the output would show.
  info.total_samples = 68719476735ull;  // 36 bits
  // Multiples of 17 give 00, 11, 22 and so on up to ff, so a swapped or skipped byte is easy to
  // see.
  for (int i = 0; i < 16; ++i) info.md5sum[i] = static_cast<FLAC__byte>(i * 17);
  block->is_last = false;
  EXPECT_EQ(List(*block, 0),
            "METADATA block #0\n"
            "  type: 0 (STREAMINFO)\n"
            "  is last: false\n"
            "  length: 34\n"
            "  minimum blocksize: 1152 samples\n"
            "  maximum blocksize: 4608 samples\n"
            "  minimum framesize: 14 bytes\n"
            "  maximum framesize: 16777215 bytes\n"
            "  sample_rate: 44100 Hz\n"
            "  channels: 2\n"
            "  bits-per-sample: 24\n"
            "  total samples: 68719476735\n"
            "  MD5 signature: 00112233445566778899aabbccddeeff\n");
  // The same block again with a prefix, which has to appear once on each line, also on the MD5
  // line that is written in several steps.
  EXPECT_EQ(List(*block, 0, "x.flac"),
            "x.flac:METADATA block #0\n"
            "x.flac:  type: 0 (STREAMINFO)\n"
            "x.flac:  is last: false\n"
            "x.flac:  length: 34\n"
            "x.flac:  minimum blocksize: 1152 samples\n"
            "x.flac:  maximum blocksize: 4608 samples\n"
            "x.flac:  minimum framesize: 14 bytes\n"
            "x.flac:  maximum framesize: 16777215 bytes\n"
            "x.flac:  sample_rate: 44100 Hz\n"
            "x.flac:  channels: 2\n"
            "x.flac:  bits-per-sample: 24\n"
            "x.flac:  total samples: 68719476735\n"
            "x.flac:  MD5 signature: 00112233445566778899aabbccddeeff\n");
}

TEST(BlockListingTest, PaddingHasOnlyTheHeader) {
  BlockPtr block = MakePaddingBlock(1234);
  block->is_last = true;
  EXPECT_EQ(List(*block, 7),
            "METADATA block #7\n"
            "  type: 1 (PADDING)\n"
            "  is last: true\n"
            "  length: 1234\n");
}

TEST(BlockListingTest, ApplicationInHexdumpMode) {
  // The ID ends in a byte that is not printable, to show that it is listed as hex digits. Its 4
  // bytes and the 16 of data make the length of 20.
  BlockPtr block = MakeApplicationBlock("abc\x01", "0123456789ABCDEF");
  EXPECT_EQ(List(*block, 2, nullptr, true),
            "METADATA block #2\n"
            "  type: 2 (APPLICATION)\n"
            "  is last: false\n"
            "  length: 20\n"
            "  application ID: 61626301\n"
            "  data contents:\n"
            "    00000000: 30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46 0123456789ABCDEF\n");
  EXPECT_EQ(List(*block, 2, "f", true),
            "f:METADATA block #2\n"
            "f:  type: 2 (APPLICATION)\n"
            "f:  is last: false\n"
            "f:  length: 20\n"
            "f:  application ID: 61626301\n"
            "f:  data contents:\n"
            "f:    00000000: 30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46 0123456789ABCDEF\n");
}

TEST(BlockListingTest, ApplicationInTextModeWritesTheBytesUnprefixed) {
  // The data holds a NUL and ends without a newline, so the test notices any cut or added line
  // end.
  BlockPtr block = MakeApplicationBlock("abcd", std::string("raw\0\xff", 5));
  BlockPtr next = MakePaddingBlock(0);
  // Both blocks go to one stream, to show that the second heading follows the raw bytes directly.
  const std::string text = Capture([&](FILE* out) {
    ListBlock(*block, 1, "f", true, false, out);
    ListBlock(*next, 2, "f", true, false, out);
  });
  // The raw bytes stand in a counted string of their own because of the NUL; written in the same
  // literal, the f after \xff would also be read as part of the escape.
  EXPECT_EQ(text,
            "f:METADATA block #1\n"
            "f:  type: 2 (APPLICATION)\n"
            "f:  is last: false\n"
            "f:  length: 9\n"
            "f:  application ID: 61626364\n"
            "f:  data contents:\n" +
                std::string("raw\0\xff", 5) +
                "f:METADATA block #2\n"
                "f:  type: 1 (PADDING)\n"
                "f:  is last: false\n"
                "f:  length: 0\n");
  // With an ID and no data the length is 4, and the output ends after the heading.
  BlockPtr empty = MakeApplicationBlock("abcd", "");
  EXPECT_EQ(List(*empty, 1),
            "METADATA block #1\n"
            "  type: 2 (APPLICATION)\n"
            "  is last: false\n"
            "  length: 4\n"
            "  application ID: 61626364\n"
            "  data contents:\n");
}

TEST(BlockListingTest, SeekTableWithPlaceholders) {
  FLAC__StreamMetadata_SeekPoint placeholder = {FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER, 0, 0};
  // The second point's sample number and offset are both above 4294967295, so they would come out
  // wrong if cut to 32 bits. Three points of 18 bytes make the length of 54.
  BlockPtr block =
      MakeSeekTableBlock({{0, 0, 4096}, {5000000000ull, 8589934592ull, 1152}, placeholder});
  EXPECT_EQ(
      List(*block, 1, "f"),
      "f:METADATA block #1\n"
      "f:  type: 3 (SEEKTABLE)\n"
      "f:  is last: false\n"
      "f:  length: 54\n"
      "f:  seek points: 3\n"
      "f:    point 0: sample_number=0, stream_offset=0, frame_samples=4096\n"
      "f:    point 1: sample_number=5000000000, stream_offset=8589934592, frame_samples=1152\n"
      "f:    point 2: PLACEHOLDER\n");
  BlockPtr empty = MakeSeekTableBlock({});
  EXPECT_EQ(List(*empty, 1),
            "METADATA block #1\n"
            "  type: 3 (SEEKTABLE)\n"
            "  is last: false\n"
            "  length: 0\n"
            "  seek points: 0\n");
}

TEST(BlockListingTest, VorbisComment) {
  // The length of 49 is 4 for the empty vendor string, 4 for the count, and 15, 10 and 16 for the
  // entries, each with 4 bytes for its own length.
  BlockPtr block = MakeVorbisCommentBlock({"TITLE=Intro", "EMPTY=", "ARTIST=caf\xc3\xa9"}, "");
  const std::string expected =
      "f:METADATA block #4\n"
      "f:  type: 4 (VORBIS_COMMENT)\n"
      "f:  is last: false\n"
      "f:  length: 49\n"
      "f:  vendor string: \n"
      "f:  comments: 3\n"
      "f:    comment[0]: TITLE=Intro\n"
      "f:    comment[1]: EMPTY=\n"
      "f:    comment[2]: ARTIST=caf\xc3\xa9\n";
  // Conversion is off, so the two bytes of the accented letter come out as stored, whatever the
  // local character set is.
  EXPECT_EQ(List(*block, 4, "f", false, false), expected);
  BlockPtr none = MakeVorbisCommentBlock({}, "vendor 1.0");
  EXPECT_EQ(List(*none, 1),
            "METADATA block #1\n"
            "  type: 4 (VORBIS_COMMENT)\n"
            "  is last: false\n"
            "  length: 18\n"
            "  vendor string: vendor 1.0\n"
            "  comments: 0\n");
}

// A cue sheet of one audio track (two index points) and one data track with
// pre-emphasis, then the last track, which holds index points only when
// malformed.
BlockPtr MakeCueSheet(bool last_track_has_index) {
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET));
  FLAC__StreamMetadata_CueSheet& cs = block->data.cue_sheet;
  strcpy(cs.media_catalog_number, "1234567890123");
  cs.lead_in = 88200;
  cs.is_cd = true;
  // New tracks start out zeroed, so what is not set below lists as an empty ISRC, type AUDIO and
  // no pre-emphasis.
  EXPECT_TRUE(FLAC__metadata_object_cuesheet_resize_tracks(block.get(), 3));
  cs.tracks[0].offset = 0;
  cs.tracks[0].number = 1;
  strcpy(cs.tracks[0].isrc, "ABCDE1234567");
  EXPECT_TRUE(FLAC__metadata_object_cuesheet_track_insert_index(block.get(), 0, 0, {0, 0}));
  // Index offsets count from the start of the track, and 588 samples are one CD frame at 44100 Hz.
  EXPECT_TRUE(FLAC__metadata_object_cuesheet_track_insert_index(block.get(), 0, 1, {588, 1}));
  cs.tracks[1].offset = 441000;
  cs.tracks[1].number = 2;
  cs.tracks[1].type = 1;
  cs.tracks[1].pre_emphasis = 1;
  EXPECT_TRUE(FLAC__metadata_object_cuesheet_track_insert_index(block.get(), 1, 0, {0, 1}));
  cs.tracks[2].offset = 882000;
  // 170 is the number of the lead-out on a CD. The listing goes by the track's position, so the
  // number stays the same in both variants.
  cs.tracks[2].number = 170;
  if (last_track_has_index) {
    EXPECT_TRUE(FLAC__metadata_object_cuesheet_track_insert_index(block.get(), 2, 0, {0, 1}));
  }
  return block;
}

// Ends after the last track's offset, the point where the listings of a proper and a malformed
// lead-out part.
constexpr char kCueSheetTracks[] =
    "  media catalog number: 1234567890123\n"
    "  lead-in: 88200\n"
    "  is CD: true\n"
    "  number of tracks: 3\n"
    "    track[0]\n"
    "      offset: 0\n"
    "      number: 1\n"
    "      ISRC: ABCDE1234567\n"
    "      type: AUDIO\n"
    "      pre-emphasis: false\n"
    "      number of index points: 2\n"
    "        index[0]\n"
    "          offset: 0\n"
    "          number: 0\n"
    "        index[1]\n"
    "          offset: 588\n"
    "          number: 1\n"
    "    track[1]\n"
    "      offset: 441000\n"
    "      number: 2\n"
    "      ISRC: \n"
    "      type: DATA\n"
    "      pre-emphasis: true\n"
    "      number of index points: 1\n"
    "        index[0]\n"
    "          offset: 0\n"
    "          number: 1\n"
    "    track[2]\n"
    "      offset: 882000\n";

// The length of 540 is 396 bytes for the sheet itself, 3 tracks of 36 and 3 index points of 12.
TEST(BlockListingTest, CueSheetWithLeadOut) {
  BlockPtr block = MakeCueSheet(false);
  EXPECT_EQ(List(*block, 3), std::string("METADATA block #3\n"
                                         "  type: 5 (CUESHEET)\n"
                                         "  is last: false\n"
                                         "  length: 540\n") +
                                 kCueSheetTracks + "      number: 170 (LEAD-OUT)\n");
}

// The one additional index point brings the length to 552, and the last track is then listed with
// all its lines.
TEST(BlockListingTest, CueSheetWithInvalidLastTrack) {
  BlockPtr block = MakeCueSheet(true);
  EXPECT_EQ(List(*block, 3), std::string("METADATA block #3\n"
                                         "  type: 5 (CUESHEET)\n"
                                         "  is last: false\n"
                                         "  length: 552\n") +
                                 kCueSheetTracks +
                                 "      number: 170 (INVALID)\n"
                                 "      ISRC: \n"
                                 "      type: AUDIO\n"
                                 "      pre-emphasis: false\n"
                                 "      number of index points: 1\n"
                                 "        index[0]\n"
                                 "          offset: 0\n"
                                 "          number: 1\n");
}

TEST(BlockListingTest, Picture) {
  // The data is the eight-byte PNG signature, so the dump shows a half-filled line with both
  // printable and other bytes.
  BlockPtr block = MakePictureBlock(FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, "image/png",
                                    "Front", 640, 480, 24, 0, "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(List(*block, 5, "f"),
            "f:METADATA block #5\n"
            "f:  type: 6 (PICTURE)\n"
            "f:  is last: false\n"
            "f:  length: 54\n"
            "f:  type: 3 (Cover (front))\n"
            "f:  MIME type: image/png\n"
            "f:  description: Front\n"
            "f:  width: 640\n"
            "f:  height: 480\n"
            "f:  depth: 24\n"
            "f:  colors: 0 (unindexed)\n"
            "f:  data length: 8\n"
            "f:  data:\n"
            "f:    00000000: 89 50 4E 47 0D 0A 1A 0A 00 00 00 00 00 00 00 00 .PNG....        \n");
  // 21 is one past the last picture type that the FLAC format defines, so the number has to
  // survive next to the name UNDEFINED. With 256 colors the "(unindexed)" is gone, and empty data
  // leaves the heading alone.
  BlockPtr indexed = MakePictureBlock(static_cast<FLAC__StreamMetadata_Picture_Type>(21),
                                      "image/gif", "", 1, 2, 8, 256, "");
  EXPECT_EQ(List(*indexed, 1),
            "METADATA block #1\n"
            "  type: 6 (PICTURE)\n"
            "  is last: false\n"
            "  length: 41\n"
            "  type: 21 (UNDEFINED)\n"
            "  MIME type: image/gif\n"
            "  description: \n"
            "  width: 1\n"
            "  height: 2\n"
            "  depth: 8\n"
            "  colors: 256\n"
            "  data length: 0\n"
            "  data:\n");
}

TEST(BlockListingTest, UnknownTypeAsReadFromAFile) {
  TempDir dir;
  const std::string path = dir.File("u.flac");
  ASSERT_TRUE(MakeFlacFile(path));
  // Type 9 has no meaning in the library, so reading it back yields a block whose bytes lie in the
  // unknown member.
  ASSERT_TRUE(AppendRawBlock(path, 9, "unknown block data"));
  const std::vector<BlockPtr> blocks = ReadBlocks(path);
  // Stops the test here on a mismatch, as the next step reads the third block.
  ASSERT_EQ(blocks.size(), 3u);  // the encoder writes STREAMINFO and VORBIS_COMMENT
  // List leaves the hexdump flag off, yet the data is expected in hex: that flag concerns
  // APPLICATION blocks alone.
  EXPECT_EQ(List(*blocks[2], 2, "u"),
            "u:METADATA block #2\n"
            "u:  type: 9 (UNKNOWN)\n"
            "u:  is last: true\n"
            "u:  length: 18\n"
            "u:  data contents:\n"
            "u:    00000000: 75 6E 6B 6E 6F 77 6E 20 62 6C 6F 63 6B 20 64 61 unknown block da\n"
            "u:    00000010: 74 61 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ta              \n");
}

}  // namespace
