// Large inputs, end to end: the biggest picture, tag list, tag value, cue
// sheet and block chain a user is likely to hand the program all work, and
// what is over a limit is refused with its message. How the cost grows with
// the size is measured in bench/large_inputs_bench.cc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

// Compares large texts without printing them whole when they differ.
#define EXPECT_SAME_TEXT(actual, expected) \
  EXPECT_TRUE((actual) == (expected)) << "sizes " << (actual).size() << " and " << (expected).size()

// Tests a line only at its start, so the same text further along a line is not counted. A '\n' at
// the end of `start` pins the whole line: "METADATA block #999\n" matches that line and no longer
// one. An empty text gives 0.
size_t CountLines(const std::string& text, const std::string& start) {
  size_t count = 0;
  for (size_t at = 0; at < text.size();) {
    // Near the end of the text, compare takes only the characters that are left, so a short last
    // line cannot match a longer `start` or read past the end.
    if (text.compare(at, start.size(), start) == 0) ++count;
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return count;
}

// Returns the first block of the type. The vector still owns it, so the vector must outlive the
// pointer. The result is null if there is no such block, which callers assert before using it.
const FLAC__StreamMetadata* FindBlock(const std::vector<BlockPtr>& blocks,
                                      FLAC__MetadataType type) {
  for (const BlockPtr& block : blocks) {
    if (block->type == type) return block.get();
  }
  return nullptr;
}

class LimitsCliTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeFlacFile(flac_, spec_)); }

  // Runs tagsmith and expects success with nothing on stderr.
  RunResult RunOk(const std::vector<std::string>& args) {
    RunResult r = RunTagsmith(args);
    // The checks here are EXPECT, as gtest's ASSERT macros work only in functions returning void.
    // A failed run is reported, and its result still goes back to the caller.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    return r;
  }

  // SetUp makes the file from these values, so a derived fixture has to change them before it
  // calls LimitsCliTest::SetUp.
  AudioSpec spec_;
  TempDir dir_;
  // Must stay declared after dir_, because members are initialized in order of declaration and
  // this one calls dir_.File.
  std::string flac_ = dir_.File("a.flac");
};

// 8-byte signature and an IHDR chunk of an 8-bit RGB image of the given size.
std::string PngHeader(unsigned width, unsigned height) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  // The length is given because the bytes start with NUL, where a plain C string would end at
  // once. 0x0d is the chunk's 13 bytes of data: two 4-byte sizes and the 5 bytes added after them.
  png += std::string("\0\0\0\x0dIHDR", 8);
  for (unsigned value : {width, height}) {
    // Most significant byte first, as PNG stores its integers: 640 becomes 00 00 02 80.
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(value >> shift);
  }
  png += std::string("\x08\x02\0\0\0", 5);
  png += std::string(4, '\0');  // CRC, not checked
  return png;
}

TEST_F(LimitsCliTest, PictureOfSixteenMebibytesIsRefused) {
  const std::string picture = dir_.File("big.png");
  std::string data = PngHeader(640, 480);
  // 16777216 is 2^24, one more than a block's 24-bit length can express, so this data is too large
  // even before the picture's other fields are added.
  data.resize(16777216, '\0');
  WriteFile(picture, data);
  const FileSnapshot before = Snapshot(flac_);
  const RunResult r = RunTagsmith({"--import-picture-from=" + picture, flac_});
  EXPECT_EQ(r.err, flac_ + ": ERROR: while parsing picture specification \"" + picture +
                       "\": file is too large\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Snapshot(flac_) == before);
}

// Tries both sides of the limit. `largest` is 16777174, and the fixed fields and MIME type add 41
// bytes to reach 16777215. One byte more is refused, then the exact size has to be stored and
// exported unchanged.
TEST_F(LimitsCliTest, LargestPictureThatFitsInABlockIsStored) {
  // The block holds 32 bytes of fixed fields, "image/png" and the data, and
  // its length must stay below 2^24.
  const size_t largest = 16777215 - 32 - 9;
  const std::string picture = dir_.File("big.png");
  std::string data = PngHeader(640, 480);
  data.resize(largest + 1, '\x55');
  WriteFile(picture, data);
  RunResult r = RunTagsmith({"--import-picture-from=" + picture, flac_});
  EXPECT_EQ(r.err, flac_ + ": ERROR: while parsing picture specification \"" + picture +
                       "\": file is too large\n");
  EXPECT_EQ(r.status, 1);

  data.resize(largest);
  WriteFile(picture, data);
  const std::string frames = AudioFrames(flac_);
  RunOk({"--import-picture-from=" + picture, flac_});
  const auto blocks = ReadBlocks(flac_);
  const FLAC__StreamMetadata* block = FindBlock(blocks, FLAC__METADATA_TYPE_PICTURE);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->length, 16777215u);
  EXPECT_EQ(block->data.picture.width, 640u);
  // Built from pointer and length, because the picture data contains NUL bytes.
  EXPECT_SAME_TEXT(std::string(reinterpret_cast<const char*>(block->data.picture.data),
                               block->data.picture.data_length),
                   data);
  EXPECT_SAME_TEXT(AudioFrames(flac_), frames);

  const std::string exported = dir_.File("out.png");
  RunOk({"--export-picture-to=" + exported, flac_});
  EXPECT_SAME_TEXT(ReadFile(exported), data);
}

// Even numbers give "A=value 0", "A=value 2" and so on, odd ones "TAG1=value 1", so half the tags
// share one name and the other half have names of their own. `named_a` collects the A lines in
// file order for the comparison with --show-tag.
TEST_F(LimitsCliTest, HundredThousandTags) {
  const int kTags = 100000;
  std::string list;
  std::string named_a;
  for (int i = 0; i < kTags; ++i) {
    const std::string line =
        (i % 2 == 0 ? "A=" : "TAG" + std::to_string(i) + "=") + "value " + std::to_string(i) + "\n";
    list += line;
    if (i % 2 == 0) named_a += line;
  }
  const std::string import = dir_.File("tags.txt");
  WriteFile(import, list);
  const std::string frames = AudioFrames(flac_);
  RunOk({"--import-tags-from=" + import, flac_});

  RunResult r = RunOk({"--export-tags-to=-", flac_});
  // Equal texts mean that the order of the tags and the 50000 repeats of A survive both import and
  // export.
  EXPECT_SAME_TEXT(r.out, list);
  r = RunOk({"--list", "--block-type=VORBIS_COMMENT", flac_});
  EXPECT_EQ(CountLines(r.out, "  comments: 100000"), 1u);
  EXPECT_EQ(CountLines(r.out, "    comment["), size_t{kTags});
  // The lowercase name has to find the tags stored as "A", since field names are matched without
  // regard to case. The output keeps the stored spelling.
  r = RunOk({"--show-tag=a", flac_});
  EXPECT_SAME_TEXT(r.out, named_a);

  RunOk({"--remove-tag=A", flac_});
  r = RunOk({"--export-tags-to=-", flac_});
  EXPECT_EQ(CountLines(r.out, "TAG"), size_t{kTags / 2});
  EXPECT_EQ(CountLines(r.out, "A="), 0u);
  RunOk({"--remove-all-tags", flac_});
  r = RunOk({"--export-tags-to=-", flac_});
  EXPECT_EQ(r.out, "");
  EXPECT_SAME_TEXT(AudioFrames(flac_), frames);
}

// The limit lies between 1048575 bytes, which is stored, and 1048576, which is refused.
TEST_F(LimitsCliTest, TagValueFileOfOneMebibyte) {
  // Every printable ASCII character, and line ends: all kept as they are.
  std::string value;
  for (size_t i = 0; value.size() < 1048575; ++i) {
    // ' ' + i % 95 runs from space to '~', and every 80th character is a line end instead, the
    // first at i = 79.
    value += i % 80 == 79 ? '\n' : static_cast<char>(' ' + i % 95);
  }
  value.resize(1048575);
  const std::string path = dir_.File("lyrics.txt");
  WriteFile(path, value);
  RunOk({"--set-tag-from-file=LYRICS=" + path, flac_});
  RunResult r = RunOk({"--show-tag=LYRICS", flac_});
  // The value ends in a printable character, so the last '\n' is added by the program. The line
  // ends inside the value are printed without any indent.
  EXPECT_SAME_TEXT(r.out, "LYRICS=" + value + "\n");

  WriteFile(path, value + "x");
  // Taken after the first edit, so the refused run must leave the value already stored in place.
  const FileSnapshot before = Snapshot(flac_);
  r = RunTagsmith({"--set-tag-from-file=LYRICS=" + path, flac_});
  EXPECT_EQ(r.err, flac_ + ": ERROR: file '" + path + "' for 'LYRICS' tag value is too large\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Snapshot(flac_) == before);
}

// 99 tracks of 100 index points each (INDEX 00 to 99), one CD frame (588
// samples) apart: the most a CD-DA sheet can hold.
std::string LargestCdSheet() {
  std::string sheet = "FILE \"a.wav\" WAVE\n";
  // Counts on across tracks and is never reset, so index times rise through the whole sheet: track
  // 2 starts at frame 100, or 00:01:25.
  unsigned frame = 0;
  char line[64];
  for (int track = 1; track <= 99; ++track) {
    snprintf(line, sizeof line, "  TRACK %02d AUDIO\n", track);
    sheet += line;
    for (int index = 0; index <= 99; ++index, ++frame) {
      // Minutes, seconds and frames, at 75 frames a second. The last index point, frame 9899, is
      // written 02:11:74.
      snprintf(line, sizeof line, "    INDEX %02d %02u:%02u:%02u\n", index, frame / 75 / 60,
               frame / 75 % 60, frame % 75);
      sheet += line;
    }
  }
  return sheet;
}

class LargeCuesheetTest : public LimitsCliTest {
 protected:
  void SetUp() override {
    // 9901 CD frames of audio. The last index point is at frame 9899, so all of them lie before
    // the end of the stream.
    spec_.total_samples = 9900 * 588 + 588;
    spec_.signal = Signal::kSilence;
    spec_.compression_level = 0;
    spec_.blocksize = 588;  // one frame per index point
    // Comes last, since the base SetUp encodes the file from spec_ as it stands at that moment.
    LimitsCliTest::SetUp();
  }
};

TEST_F(LargeCuesheetTest, NinetyNineTracksOfHundredIndexPoints) {
  const std::string sheet = dir_.File("a.cue");
  WriteFile(sheet, LargestCdSheet());
  const std::string frames = AudioFrames(flac_);
  RunOk({"--import-cuesheet-from=" + sheet, flac_});
  EXPECT_SAME_TEXT(AudioFrames(flac_), frames);

  const auto blocks = ReadBlocks(flac_);
  const FLAC__StreamMetadata* cuesheet = FindBlock(blocks, FLAC__METADATA_TYPE_CUESHEET);
  ASSERT_NE(cuesheet, nullptr);
  const auto& cs = cuesheet->data.cue_sheet;
  ASSERT_EQ(cs.num_tracks, 100u);  // and the lead-out
  EXPECT_TRUE(cs.is_cd);
  for (unsigned t = 0; t < 99; ++t) {
    ASSERT_EQ(cs.tracks[t].num_indices, 100u) << t;
    // A track's offset counts from the start of the stream, an index point's from the start of its
    // track. For t = 1 the track is at 58800 and its INDEX 99 at 58212, which is sample 117012 of
    // the stream.
    EXPECT_EQ(cs.tracks[t].offset, t * 100 * 588u) << t;
    EXPECT_EQ(cs.tracks[t].indices[99].offset, 99 * 588u) << t;
  }
  // 170 is the track number FLAC reserves for the lead-out of a CD-DA cue sheet.
  EXPECT_EQ(cs.tracks[99].number, 170u);
  // One seek point per index point, each at the frame that starts there.
  const FLAC__StreamMetadata* seektable = FindBlock(blocks, FLAC__METADATA_TYPE_SEEKTABLE);
  ASSERT_NE(seektable, nullptr);
  const auto& st = seektable->data.seek_table;
  ASSERT_EQ(st.num_points, 9900u);
  // Mismatches are counted, so a broken table gives one failure and not thousands.
  unsigned wrong = 0;
  for (unsigned i = 0; i < st.num_points; ++i) {
    if (st.points[i].sample_number != i * 588u || st.points[i].frame_samples != 588) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);

  const RunResult r = RunOk({"--export-cuesheet-to=-", flac_});
  // The lead-out is not exported as a TRACK line, so there are 99 here against 100 tracks in the
  // block.
  EXPECT_EQ(CountLines(r.out, "  TRACK "), 99u);
  EXPECT_EQ(CountLines(r.out, "    INDEX "), 9900u);
  EXPECT_EQ(CountLines(r.out, "    INDEX 99 "), 99u);
}

// 1000 blocks: the encoder's STREAMINFO and VORBIS_COMMENT, then APPLICATION
// blocks with a PADDING block after every second one.
class ThousandBlocksTest : public LimitsCliTest {
 protected:
  void SetUp() override {
    LimitsCliTest::SetUp();
    std::vector<BlockPtr> blocks;
    // Starts at 2 so that i is also the number the block gets in the file. Multiples of 3 give 333
    // PADDING blocks, the last of them number 999, and the other 665 are APPLICATION blocks.
    for (int i = 2; i < 1000; ++i) {
      if (i % 3 == 0) {
        blocks.push_back(MakePaddingBlock(i));
      } else {
        // Three fixed letters and one that varies make up the 4 bytes of an application ID: block
        // 2 gets "appc".
        blocks.push_back(MakeApplicationBlock("app" + std::string(1, 'a' + i % 26),
                                              "block " + std::to_string(i)));
      }
    }
    ASSERT_TRUE(AppendBlocks(flac_, std::move(blocks)));
    ASSERT_EQ(ReadBlocks(flac_).size(), 1000u);
    frames_ = AudioFrames(flac_);
  }
  std::string frames_;
};

TEST_F(ThousandBlocksTest, ListsEveryBlock) {
  // Raw output would print "block 2" with no line end, and the next header would continue on that
  // line, where CountLines cannot see it. The hexdump keeps each header at the start of a line.
  RunResult r = RunOk({"--list", "--application-data-format=hexdump", flac_});
  EXPECT_EQ(CountLines(r.out, "METADATA block #"), 1000u);
  EXPECT_EQ(CountLines(r.out, "METADATA block #999\n"), 1u);
  EXPECT_EQ(CountLines(r.out, "  type: 2 (APPLICATION)"), 665u);
  EXPECT_EQ(CountLines(r.out, "  is last: true"), 1u);
  // Block 1000 does not exist, as numbers start at 0. It is passed over without an error, leaving
  // two blocks listed.
  r = RunOk({"--list", "--block-number=997,999,1000", "--application-data-format=hexdump", flac_});
  EXPECT_EQ(CountLines(r.out, "METADATA block #"), 2u);
}

TEST_F(ThousandBlocksTest, EditsAndRemovesBlocks) {
  RunOk({"--set-tag=TITLE=x", "--add-padding=10", flac_});
  auto blocks = ReadBlocks(flac_);
  ASSERT_EQ(blocks.size(), 1001u);
  EXPECT_EQ(blocks[1]->data.vorbis_comment.num_comments, 1u);
  EXPECT_EQ(blocks.back()->length, 10u);

  RunOk({"--remove", "--block-type=APPLICATION", "--dont-use-padding", flac_});
  blocks = ReadBlocks(flac_);
  // STREAMINFO and VORBIS_COMMENT, the 333 paddings of the fixture and the one added above. With
  // --dont-use-padding the removed blocks leave no padding behind.
  EXPECT_EQ(blocks.size(), 2u + 333 + 1);
  RunOk({"--merge-padding", flac_});
  blocks = ReadBlocks(flac_);
  // All 334 paddings have become one block after the two that hold data.
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[2]->type, FLAC__METADATA_TYPE_PADDING);
  EXPECT_SAME_TEXT(AudioFrames(flac_), frames_);
}

}  // namespace
