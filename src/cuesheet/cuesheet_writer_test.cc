/*
 * Checks the cue sheet writer by building CUESHEET blocks in memory, capturing the text it emits
 * and comparing that with literal sheets. MakeCuesheet turns plain Track and Index lists into a
 * libFLAC block, and Emit turns a block into a string, so most tests need no file on disk. The
 * last test goes the other way round: it parses text, emits it, parses the result again and
 * expects equal blocks. The last entry of a track list stands for the lead-out, because the writer
 * gives it no TRACK line.
 */
#include "cuesheet/cuesheet_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/flac_ptr.h"
#include "cuesheet/cuesheet_parser.h"

namespace {

// Collects the output in a growing memory stream. The buffer and its size are final only after
// fclose, so the string is built after it, and the buffer is the caller's to free.
std::string Emit(const FLAC__StreamMetadata* block, const char* reference = "\"a.flac\" FLAC") {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  EmitCuesheet(out, block, reference);
  fclose(out);
  std::string result(text, size);
  free(text);
  return result;
}

struct Index {
  unsigned number;
  // The writer prints the sum of this and the track's offset.
  uint64_t offset;  // relative to the track
};

// Defaults describe a plain audio track, so a case spells out only what differs. An empty isrc
// produces no ISRC line.
struct Track {
  unsigned number;
  uint64_t offset;
  std::vector<Index> indices;
  bool data = false;
  bool pre_emphasis = false;
  const char* isrc = "";
};

// Text is cut to fit its field and terminated, so a test that needs a full field without a
// terminator must overwrite it afterwards.
BlockPtr MakeCuesheet(bool is_cd, uint64_t lead_in, const char* catalog,
                      const std::vector<Track>& tracks) {
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET));
  FLAC__StreamMetadata_CueSheet& sheet = block->data.cue_sheet;
  sheet.is_cd = is_cd;
  sheet.lead_in = lead_in;
  snprintf(sheet.media_catalog_number, sizeof sheet.media_catalog_number, "%s", catalog);
  for (unsigned i = 0; i < tracks.size(); ++i) {
    EXPECT_TRUE(FLAC__metadata_object_cuesheet_insert_blank_track(block.get(), i));
    // Inserting a track may move the track array, so the reference is taken after the insertion
    // and renewed for each track.
    FLAC__StreamMetadata_CueSheet_Track& t = sheet.tracks[i];
    t.number = static_cast<FLAC__byte>(tracks[i].number);
    t.offset = tracks[i].offset;
    t.type = tracks[i].data ? 1 : 0;
    t.pre_emphasis = tracks[i].pre_emphasis ? 1 : 0;
    snprintf(t.isrc, sizeof t.isrc, "%s", tracks[i].isrc);
    for (unsigned j = 0; j < tracks[i].indices.size(); ++j) {
      EXPECT_TRUE(FLAC__metadata_object_cuesheet_track_insert_blank_index(block.get(), i, j));
      // Reached through the sheet again after each insertion, since the index array may have moved
      // as well.
      sheet.tracks[i].indices[j].number = static_cast<FLAC__byte>(tracks[i].indices[j].number);
      sheet.tracks[i].indices[j].offset = tracks[i].indices[j].offset;
    }
  }
  return block;
}

// Every position here is a multiple of 588 samples, which the MM:SS:FF form requires. Track 2
// starts at 2735964 / 588 = frame 4653, which is 1 minute (4500 frames), 2 seconds (150) and 3
// frames, hence 01:02:03. The lead-out stays a sample number even for a CD block.
TEST(EmitCuesheetTest, WritesACdSheetInFrames) {
  const BlockPtr block = MakeCuesheet(true, 88200, "1234567890123",
                                      {{1, 0, {{0, 0}, {1, 88200}}, false, true, "USS1Z9900001"},
                                       {2, 2735964, {{1, 0}}, true},
                                       // 123 minutes: more than two digits are written.
                                       {3, 588ull * 75 * 60 * 123, {{1, 588 * 74}}},
                                       {170, 588ull * 75 * 60 * 124, {}}});
  EXPECT_EQ(Emit(block.get()),
            "CATALOG 1234567890123\n"
            "FILE \"a.flac\" FLAC\n"
            "  TRACK 01 AUDIO\n"
            "    FLAGS PRE\n"
            "    ISRC USS1Z9900001\n"
            "    INDEX 00 00:00:00\n"
            "    INDEX 01 00:02:00\n"
            "  TRACK 02 DATA\n"
            "    INDEX 01 01:02:03\n"
            "  TRACK 03 AUDIO\n"
            "    INDEX 01 123:00:74\n"
            "REM FLAC__lead-in 88200\n"
            "REM FLAC__lead-out 170 328104000\n");
}

// Index points are absolute: 1000 + 5 gives 1005. The file reference is copied as it stands, inner
// quotes included.
TEST(EmitCuesheetTest, WritesSampleNumbersOutsideCdMode) {
  const BlockPtr block =
      MakeCuesheet(false, 0, "", {{120, 1000, {{1, 0}, {2, 5}}}, {255, 4410, {}}});
  EXPECT_EQ(Emit(block.get(), "\"dir/x \"y\".flac\" FLAC"),
            "FILE \"dir/x \"y\".flac\" FLAC\n"
            "  TRACK 120 AUDIO\n"
            "    INDEX 01 1000\n"
            "    INDEX 02 1005\n"
            "REM FLAC__lead-in 0\n"
            "REM FLAC__lead-out 255 4410\n");
}

// A single track is the lead-out, so no TRACK line appears. With no tracks at all the lead-out
// line goes too, while the lead-in line is written even when it is 0.
TEST(EmitCuesheetTest, WritesOnlyWhatTheBlockHas) {
  const BlockPtr lead_out_only = MakeCuesheet(false, 0, "CAT", {{255, 4410, {}}});
  EXPECT_EQ(Emit(lead_out_only.get()),
            "CATALOG CAT\n"
            "FILE \"a.flac\" FLAC\n"
            "REM FLAC__lead-in 0\n"
            "REM FLAC__lead-out 255 4410\n");
  const BlockPtr no_tracks = MakeCuesheet(false, 0, "", {});
  EXPECT_EQ(Emit(no_tracks.get()), "FILE \"a.flac\" FLAC\nREM FLAC__lead-in 0\n");
}

// Space, tab and carriage return force quotes. A double quote inside the text does not, as it ends
// no field here.
TEST(EmitCuesheetTest, CatalogIsQuotedOnlyWhenItWouldSplit) {
  const struct {
    const char* catalog;
    const char* line;
  } kCases[] = {
      {"1234567890123", "CATALOG 1234567890123\n"},
      {"ab\"cd", "CATALOG ab\"cd\n"},
      {"ab cd", "CATALOG \"ab cd\"\n"},
      {"ab\tcd", "CATALOG \"ab\tcd\"\n"},
      {"ab\r", "CATALOG \"ab\r\"\n"},
      {" ", "CATALOG \" \"\n"},
  };
  for (const auto& c : kCases) {
    const BlockPtr block = MakeCuesheet(false, 0, c.catalog, {{255, 4410, {}}});
    const std::string text = Emit(block.get());
    // The CATALOG line comes first and none of the catalogs holds a newline, so the text up to the
    // first newline is the whole line.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.line) << c.catalog;
  }
}

// Filling the arrays to their last byte removes the terminator. The writer must stop by length, at
// one byte less than the array: 128 characters of catalog and 12 of ISRC. The newline in each
// expected string proves that nothing follows.
TEST(EmitCuesheetTest, UnterminatedTextFromAFileStaysInItsField) {
  BlockPtr block = MakeCuesheet(false, 0, "", {{1, 0, {{1, 0}}}, {255, 10, {}}});
  FLAC__StreamMetadata_CueSheet& sheet = block->data.cue_sheet;
  memset(sheet.media_catalog_number, 'C', sizeof sheet.media_catalog_number);
  memset(sheet.tracks[0].isrc, 'I', sizeof sheet.tracks[0].isrc);
  const std::string text = Emit(block.get());
  EXPECT_NE(text.find("CATALOG " + std::string(128, 'C') + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    ISRC " + std::string(12, 'I') + "\n"), std::string::npos) << text;
}

// What the writer emits, the parser reads back into the same block.
TEST(EmitCuesheetTest, ParsesBackToTheSameBlock) {
  // One case per position format: the first uses frames, the second sample numbers, with track
  // numbers out of order and a lead-out number of its own. The input has no FILE line but the
  // emitted text does, so the parser has to accept both.
  const struct {
    bool cdda;
    const char* sheet;
  } kCases[] = {
      {true,
       "CATALOG 0000000000001\nTRACK 01 AUDIO\nFLAGS PRE\nISRC AB1CD0000001\nINDEX 00 00:00:00\n"
       "INDEX 01 00:01:00\nTRACK 02 DATA\nINDEX 01 00:03:10\nREM FLAC__lead-in 176400\n"},
      {false,
       "CATALOG \"any-text\"\nTRACK 9 AUDIO\nINDEX 01 12345\nINDEX 02 20000\nTRACK 3 "
       "DATA\nINDEX 00 30000\nREM FLAC__lead-out 200 441000\n"},
  };
  for (const auto& c : kCases) {
    const auto parse = [&](const std::string& text) {
      BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET));
      // The stream reads the string's own bytes, so the string must outlive it. Mode "r" never
      // writes to them, which makes the const_cast harmless.
      FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
      const char* message = nullptr;
      uint32_t line = 0;
      EXPECT_TRUE(ParseCuesheet(in, &message, &line, block.get(), 44100, c.cdda, 441000))
          << message << " on line " << line << " of\n"
          << text;
      fclose(in);
      return block;
    };
    const BlockPtr first = parse(c.sheet);
    const std::string emitted = Emit(first.get());
    const BlockPtr second = parse(emitted);
    // Equal blocks show that no field was lost on the way through text; the second emission must
    // then match the first byte for byte.
    EXPECT_TRUE(FLAC__metadata_object_is_equal(first.get(), second.get())) << emitted;
    EXPECT_EQ(Emit(second.get()), emitted);
  }
}

}  // namespace
