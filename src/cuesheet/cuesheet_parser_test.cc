/*
 * Checks the cue sheet parser from outside: what it accepts, what it stores in the CUESHEET block,
 * and the message and line number it gives for a fault. Most tests hand a sheet as text to Parse,
 * which opens it as an in-memory stream and passes it to ParseStream; the read-error test calls
 * ParseStream itself on a stream made to fail. Both return a Parsed, which owns the filled block
 * and keeps the outcome for the test to compare. Line numbers, sample offsets and message texts
 * are compared exactly, so rewording a message or counting lines differently in the parser shows
 * up here.
 */
#include "cuesheet/cuesheet_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/flac_ptr.h"
#include "support/test_locales.h"

namespace {

// Equals 26460000, the figure spelled out in the lead-out lines of the sheets below and, plus one,
// in the past-the-end case. A change here means changing those texts too.
constexpr uint64_t kLeadOut = 44100ull * 600;  // ten minutes at 44.1 kHz

// The outcome of one parse. It owns the block, so whatever sheet() refers to lives only as long as
// this object.
struct Parsed {
  bool ok = false;
  std::string message;
  // The number of the last line the parser counted, also after a success; 0 when it stopped before
  // any line.
  uint32_t line = 0;
  int error = 0;  // errno right after the parse
  BlockPtr block;
  // Gives a reference into the block. In a chain such as Parse(...).sheet().tracks[1].number the
  // temporary Parsed lives to the end of the full expression, but the reference must not be kept
  // beyond it.
  const FLAC__StreamMetadata_CueSheet& sheet() const { return block->data.cue_sheet; }
};

// Runs the parser on a stream the caller opened and must close. errno is not cleared beforehand,
// so error tells something only where the stream itself failed.
Parsed ParseStream(FILE* in, bool cdda, uint32_t rate, uint64_t lead_out) {
  Parsed result;
  result.block.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET));
  const char* message = nullptr;
  result.ok = ParseCuesheet(in, &message, &result.line, result.block.get(), rate, cdda, lead_out);
  // Taken before anything else runs: the string assignment below may allocate, and the caller's
  // fclose may also change errno.
  result.error = errno;
  // The null check is needed because a std::string cannot be built from a null pointer; a fault
  // without a message then shows up as a mismatch instead of a crash.
  if (!result.ok) result.message = message != nullptr ? message : "(no message)";
  return result;
}

// Reads the text where it lies; mode "r" is what makes the const_cast harmless, as nothing is
// written through it. The length is passed explicitly, so zero bytes inside the text reach the
// parser. The empty-sheet case passes length zero, which the C library's fmemopen has to accept.
Parsed Parse(const std::string& text, bool cdda = false, uint32_t rate = 44100,
             uint64_t lead_out = kLeadOut) {
  FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  Parsed result = ParseStream(in, cdda, rate, lead_out);
  fclose(in);
  return result;
}

std::string Repeat(const std::string& text, size_t count) {
  std::string result;
  for (size_t i = 0; i < count; ++i) result += text;
  return result;
}

// With quotes on, a closing quote ends the field even when text follows directly, so "two
// words"next gives two fields, and an unterminated quote gives no field at all. With quotes off, a
// quote is an ordinary character and the space inside still splits.
TEST(NextCueFieldTest, SplitsAtDelimitersAndQuotes) {
  const struct {
    const char* line;
    bool quotes;
    std::vector<std::string> fields;
  } kCases[] = {
      {"  TRACK\t01 \r\n", false, {"TRACK", "01"}},
      {"", false, {}},
      {" \t\r\n", false, {}},
      {"\"two words\" next", true, {"two words", "next"}},
      {"\"two words\"next", true, {"two words", "next"}},
      {"\"\" x", true, {"", "x"}},
      {"\"unterminated x", true, {}},
      {"\"not quoted\"", false, {"\"not", "quoted\""}},
  };
  for (const auto& c : kCases) {
    // A fresh copy for each case, because the function takes a cursor to writable characters and
    // the table holds literals.
    std::string line = c.line;
    char* cursor = line.data();
    std::vector<std::string> fields;
    while (const char* field = NextCueField(&cursor, c.quotes)) fields.emplace_back(field);
    EXPECT_EQ(fields, c.fields) << c.line;
    // The end of a line is marked by a null cursor, and asking again with that cursor must go on
    // giving null. A caller can therefore ask for one optional field after another without
    // checking the cursor between.
    EXPECT_EQ(cursor, nullptr) << c.line;
    EXPECT_EQ(NextCueField(&cursor, c.quotes), nullptr) << c.line;
  }
}

// Mixes upper and lower case commands, both line endings, blank lines and commands that leave
// nothing in the block, to show that none of these disturbs the values around them.
TEST(ParseCuesheetTest, ReadsEveryCommandOutsideCdMode) {
  const Parsed p = Parse(
      "REM a comment \"with quotes\"\r\n"
      "catalog \"ABC 123\"\r\n"
      "FILE \"x y.wav\" WAVE\r\n"
      "\r\n"
      "   \t\r\n"
      "  track 01 audio\r\n"
      "    TITLE \"Intro\"\n"
      "    PERFORMER \"Someone\"\n"
      "    Flags dcp pre 4ch\n"
      "    isrc US-S1Z-99-00001\n"
      "    PREGAP 00:02:00\n"
      "    INDEX 00 1000\n"
      "    index 01 1:2:3\n"
      "  TRACK 7 MODE1/2352\n"
      "    INDEX 1 3:5 ignored fields\n"
      "    INDEX 2 3:5.5\n"
      "    POSTGAP 00:02:00\n"
      "REM flac__lead-in 999\n"
      "REM FLAC__lead-in 17\n"
      "REM FLAC__lead-out 426 26460000\n");
  ASSERT_TRUE(p.ok) << p.message << " on line " << p.line;
  // The sheet has 20 lines; blank ones and skipped commands such as TITLE count as well, so that
  // reported numbers match what an editor shows.
  EXPECT_EQ(p.line, 20u);
  const auto& s = p.sheet();
  EXPECT_STREQ(s.media_catalog_number, "ABC 123");
  EXPECT_EQ(s.lead_in, 17u);
  EXPECT_FALSE(s.is_cd);
  ASSERT_EQ(s.num_tracks, 3u);

  EXPECT_EQ(s.tracks[0].number, 1);
  EXPECT_EQ(s.tracks[0].type, 0u);
  // Of the three flags given, pre is the one that has a field in a FLAC cue sheet track; dcp and
  // 4ch are accepted without a trace.
  EXPECT_EQ(s.tracks[0].pre_emphasis, 1u);
  // The dashes of US-S1Z-99-00001 are dropped, which leaves the 12 characters the block stores.
  EXPECT_STREQ(s.tracks[0].isrc, "USS1Z9900001");
  // A track's offset is the position of its first INDEX, here INDEX 00 at sample 1000. Its index
  // points are then stored relative to that, so the first one has offset 0.
  EXPECT_EQ(s.tracks[0].offset, 1000u);
  ASSERT_EQ(s.tracks[0].num_indices, 2);
  EXPECT_EQ(s.tracks[0].indices[0].number, 0);
  EXPECT_EQ(s.tracks[0].indices[0].offset, 0u);
  EXPECT_EQ(s.tracks[0].indices[1].number, 1);
  // 1:2:3 is 62 seconds and 3 CD frames: 62 * 44100 + 3 * 588 = 2735964 samples from the start of
  // the stream, less the track's own 1000.
  EXPECT_EQ(s.tracks[0].indices[1].offset, 2735964u - 1000u);

  EXPECT_EQ(s.tracks[1].number, 7);
  // A track type other than AUDIO, here MODE1/2352, is stored as 1, meaning not audio.
  EXPECT_EQ(s.tracks[1].type, 1u);
  EXPECT_EQ(s.tracks[1].pre_emphasis, 0u);
  EXPECT_STREQ(s.tracks[1].isrc, "");
  // 3:5 is 185 seconds, and 185 * 44100 = 8158500. The words after the offset on that line are
  // passed over.
  EXPECT_EQ(s.tracks[1].offset, 8158500u);
  ASSERT_EQ(s.tracks[1].num_indices, 2);
  // 3:5.5 lies half a second after the first index point, and 44100 / 2 = 22050.
  EXPECT_EQ(s.tracks[1].indices[1].offset, 22050u);

  // The forced lead-out keeps the low 8 bits of its number (426 = 256 + 170).
  EXPECT_EQ(s.tracks[2].number, 170);
  // The offset on the lead-out line has to equal the lead_out argument; the wrong lead-out offset
  // case below shows the refusal.
  EXPECT_EQ(s.tracks[2].offset, kLeadOut);
  EXPECT_EQ(s.tracks[2].num_indices, 0);
}

// The sheet has no REM lines, so the lead-in and the lead-out found in the block were supplied by
// the parser itself.
TEST(ParseCuesheetTest, ReadsACdSheet) {
  const Parsed p = Parse(
      "CATALOG 1234567890123\n"
      "TRACK 05 AUDIO\n"
      "INDEX 00 00:00:00\n"
      "INDEX 01 00:02:00\n"
      "TRACK 06 AUDIO\n"
      "INDEX 01 01:02:03\n",
      true);
  ASSERT_TRUE(p.ok) << p.message << " on line " << p.line;
  const auto& s = p.sheet();
  EXPECT_TRUE(s.is_cd);
  // The CD default of two seconds: 2 * 44100 = 88200.
  EXPECT_EQ(s.lead_in, 88200u);
  EXPECT_STREQ(s.media_catalog_number, "1234567890123");
  ASSERT_EQ(s.num_tracks, 3u);
  EXPECT_EQ(s.tracks[0].offset, 0u);
  EXPECT_EQ(s.tracks[0].indices[1].offset, 88200u);
  // CD track numbers must follow one another but need not begin at 1; this sheet starts at 5.
  EXPECT_EQ(s.tracks[1].number, 6);
  EXPECT_EQ(s.tracks[1].offset, 2735964u);
  EXPECT_EQ(s.tracks[2].number, 170);
  EXPECT_EQ(s.tracks[2].offset, kLeadOut);
}

TEST(ParseCuesheetTest, LeadOutNumberDependsOnMode) {
  const std::string sheet = "TRACK 01 AUDIO\nINDEX 01 00:00:00\n";
  // The lead-out comes right after the single track, so it is tracks[1].
  EXPECT_EQ(Parse(sheet, true).sheet().tracks[1].number, 170);
  EXPECT_EQ(Parse(sheet, false).sheet().tracks[1].number, 255);
  EXPECT_EQ(Parse(sheet, false).sheet().lead_in, 0u);
}

// Every sheet here has one index point, so the offset read from the field is the track's offset.
// The 48 kHz seconds case works out as 90.5 * 48000 = 4344000, and one CD frame at that rate is
// 48000 / 75 = 640 samples.
TEST(ParseCuesheetTest, OffsetForms) {
  const struct {
    uint32_t rate;
    const char* field;
    uint64_t sample;
  } kCases[] = {
      {44100, "3:5", 8158500},     // minutes and seconds
      {44100, "1:2:3", 2735964},   // minutes, seconds and CD frames
      {44100, "441000", 441000},   // a sample number
      {48000, "1:30.5", 4344000},  // seconds with a fraction
      {44100, "0:.5", 22050},
      {44100, "0:59.", 59 * 44100},
      {44100, "0:0.00001", 0},   // truncated toward zero
      {48000, "00:00:01", 640},  // 48000 is a multiple of 75
      {32000, "00:00:00", 0},    // the one MM:SS:FF allowed at 32 kHz
      {44100, "18446744073709551615", 18446744073709551615ull},
      {44100, "1000000000000:00:00", 1000000000000ull * 60 * 44100},
  };
  for (const auto& c : kCases) {
    // The highest possible end keeps the past-the-end check out of the way, since one case names
    // the largest 64-bit sample number.
    const Parsed p =
        Parse(std::string("TRACK 01 AUDIO\nINDEX 01 ") + c.field + "\n", false, c.rate, UINT64_MAX);
    ASSERT_TRUE(p.ok) << c.field << ": " << p.message;
    EXPECT_EQ(p.sheet().tracks[0].offset, c.sample) << c.field;
  }
}

struct FaultCase {
  const char* name;
  // Built from a bare literal, the text stops at its first zero byte. A case whose zeros must
  // reach the parser gives its length, as "UTF-16 without a mark" does with 10.
  std::string text;
  bool cdda;
  const char* message;
  // The line at fault. For a fault found only at the end of the sheet it is the last line read, or
  // 0 for an empty sheet.
  uint32_t line;
};

// The parser stops at the first fault, so each text must be valid up to the one it is meant to
// show; an earlier slip would report another message or line.
TEST(ParseCuesheetTest, ReportsEachFaultOnItsLine) {
  // Leaves the track open without an index point, so that a command placed after it is still
  // within that track.
  const std::string kTrack = "TRACK 01 AUDIO\n";
  const std::string kCdTrack = "TRACK 01 AUDIO\nINDEX 01 00:00:00\n";
  // Grouped by command, with whole-line faults first and end-of-sheet faults last. The overflow
  // cases cover separate steps: 18446744073709551616 is one more than 64 bits hold, while
  // 9999999999999 minutes fits as a number but times 60 * 44100 does not.
  const FaultCase kCases[] = {
      {"empty", "", false, "there must be at least one TRACK command", 0},
      {"only comments", "REM x\n\n", false, "there must be at least one TRACK command", 2},
      {"long line", "REM\nTRACK 01 AUDIO" + std::string(4095, ' ') + "\n", false, "line too long",
       2},
      {"long last line", "INDEX 01 " + std::string(4095, '0'), false, "line too long", 1},
      {"long REM line read", "REM FLAC__lead-in " + std::string(4095, '0') + "\n", false,
       "line too long", 1},
      {"UTF-16", "\xFF\xFET\0R\0A\0C\0K\0", false,
       "the cue sheet is UTF-16 text; only UTF-8 (or ASCII) cue sheets are read", 1},
      {"UTF-16 big-endian", "\xFE\xFF\0T\0R\0A\0C\0K", false,
       "the cue sheet is UTF-16 text; only UTF-8 (or ASCII) cue sheets are read", 1},
      {"UTF-16 without a mark", std::string("R\0E\0M\0\n\0T\0", 10), false,
       "line holds NUL bytes, as UTF-16 text does; only UTF-8 (or ASCII) cue sheets are read", 1},

      {"two catalogs", "CATALOG 1\nCATALOG 2\n", false, "found multiple CATALOG commands", 2},
      {"no catalog", "CATALOG\n", false, "CATALOG is missing catalog number", 1},
      {"unterminated catalog", "CATALOG \"123\n", false, "CATALOG is missing catalog number", 1},
      {"long catalog", "CATALOG " + std::string(129, '1') + "\n", false,
       "CATALOG number is too long", 1},
      {"short CD catalog", "CATALOG 123\n", true, "CD-DA CATALOG number must be 13 decimal digits",
       1},
      {"CD catalog letter", "CATALOG 123456789012A\n", true,
       "CD-DA CATALOG number must be 13 decimal digits", 1},

      {"flags before track", "FLAGS PRE\n", false,
       "FLAGS command must come after TRACK but before INDEX", 1},
      {"flags after index", kTrack + "INDEX 01 0\nFLAGS PRE\n", false,
       "FLAGS command must come after TRACK but before INDEX", 3},
      {"two flags", kTrack + "FLAGS PRE\nFLAGS DCP\n", false, "found multiple FLAGS commands", 3},

      {"isrc before track", "ISRC USS1Z9900001\n", false,
       "ISRC command must come after TRACK but before INDEX", 1},
      {"isrc after index", kTrack + "INDEX 01 0\nISRC USS1Z9900001\n", false,
       "ISRC command must come after TRACK but before INDEX", 3},
      {"two isrcs", kTrack + "ISRC USS1Z9900001\nISRC USS1Z9900002\n", false,
       "found multiple ISRC commands", 3},
      {"no isrc", kTrack + "ISRC\n", false, "ISRC is missing ISRC number", 2},
      {"lower-case isrc", kTrack + "ISRC uss1z9900001\n", false, "invalid ISRC number", 2},
      {"short isrc", kTrack + "ISRC USS1Z990000\n", false, "invalid ISRC number", 2},
      {"long isrc", kTrack + "ISRC USS1Z99000011\n", false, "invalid ISRC number", 2},
      {"isrc letter in year", kTrack + "ISRC USS1ZA900001\n", false, "invalid ISRC number", 2},

      {"track without index", kTrack + "TRACK 02 AUDIO\n", false,
       "previous TRACK must specify at least one INDEX", 2},
      {"CD track without index 01", kTrack + "INDEX 00 00:00:00\nTRACK 02 AUDIO\n", true,
       "previous TRACK must specify at least one INDEX 01", 3},
      {"no track number", "TRACK\n", false, "TRACK is missing track number", 1},
      {"track number word", "TRACK one AUDIO\n", false, "TRACK has invalid track number", 1},
      {"signed track number", "TRACK +1 AUDIO\n", false, "TRACK has invalid track number", 1},
      {"track number overflow", "TRACK 4294967296 AUDIO\n", false, "TRACK has invalid track number",
       1},
      {"track 0", "TRACK 0 AUDIO\n", false, "TRACK number must be greater than 0", 1},
      {"CD track 100", "TRACK 100 AUDIO\n", true,
       "CD-DA TRACK number must be between 1 and 99, inclusive", 1},
      {"CD track gap", kCdTrack + "TRACK 03 AUDIO\n", true,
       "CD-DA TRACK numbers must be sequential", 3},
      {"track 255", "TRACK 255 AUDIO\n", false, "TRACK number 255 is reserved for the lead-out", 1},
      {"track 256", "TRACK 256 AUDIO\n", false, "TRACK number must be between 1 and 254, inclusive",
       1},
      {"no track type", "TRACK 01\n", false, "TRACK is missing a track type after the track number",
       1},

      {"index before track", "INDEX 01 0\n", false, "found INDEX before any TRACK", 1},
      {"no index number", kTrack + "INDEX\n", false, "INDEX is missing index number", 2},
      {"index number word", kTrack + "INDEX a 0\n", false, "INDEX has invalid index number", 2},
      {"first index 2", kTrack + "INDEX 02 0\n", false,
       "first INDEX number of a TRACK must be 0 or 1", 2},
      {"index gap", kTrack + "INDEX 01 0\nINDEX 03 10\n", false, "INDEX numbers must be sequential",
       3},
      {"no offset", kTrack + "INDEX 01\n", false,
       "INDEX is missing an offset after the index number", 2},
      {"CD seconds offset", kTrack + "INDEX 01 0:00.0\n", true,
       "illegal INDEX offset (not of the form MM:SS:FF)", 2},
      {"CD seconds 60", kTrack + "INDEX 01 00:60:00\n", true,
       "illegal INDEX offset (not of the form MM:SS:FF)", 2},
      {"CD frames 75", kTrack + "INDEX 01 00:00:75\n", true,
       "illegal INDEX offset (not of the form MM:SS:FF)", 2},
      {"seconds 60", kTrack + "INDEX 01 1:60\n", false, "illegal INDEX offset", 2},
      {"three-digit seconds", kTrack + "INDEX 01 1:005:00\n", false, "illegal INDEX offset", 2},
      {"no seconds", kTrack + "INDEX 01 1:\n", false, "illegal INDEX offset", 2},
      {"two points", kTrack + "INDEX 01 1:1.2.3\n", false, "illegal INDEX offset", 2},
      {"only a point", kTrack + "INDEX 01 1:.\n", false, "illegal INDEX offset", 2},
      {"exponent", kTrack + "INDEX 01 1:1e1\n", false, "illegal INDEX offset", 2},
      {"word offset", kTrack + "INDEX 01 x\n", false, "illegal INDEX offset", 2},
      {"sample overflow", kTrack + "INDEX 01 18446744073709551616\n", false, "illegal INDEX offset",
       2},
      {"minutes overflow", kTrack + "INDEX 01 99999999999999999999:00:00\n", false,
       "illegal INDEX offset", 2},
      {"product overflow", kTrack + "INDEX 01 9999999999999:00:00\n", false, "illegal INDEX offset",
       2},
      {"before the track", kTrack + "INDEX 00 1000\nINDEX 01 999\n", false, "illegal INDEX offset",
       3},
      {"sample past the end", kTrack + "INDEX 01 26460001\n", false, "illegal INDEX offset", 2},
      {"seconds past the end", kTrack + "INDEX 00 0\nINDEX 01 10:00.1\n", false,
       "illegal INDEX offset", 3},
      {"CD frame past the end", kCdTrack + "TRACK 02 AUDIO\nINDEX 01 10:00:01\n", true,
       "illegal INDEX offset", 4},
      {"CD first index late", kTrack + "INDEX 01 00:02:00\n", true,
       "first INDEX of first TRACK must have an offset of 00:00:00", 2},
      {"CD first sample late", kTrack + "INDEX 01 1\n", true,
       "first INDEX of first TRACK must have an offset of 00:00:00", 2},
      {"CD samples go back", kCdTrack + "TRACK 02 AUDIO\nINDEX 01 0\n", true,
       "CD-DA INDEX offsets must increase in time", 4},
      {"CD index goes back", kCdTrack + "TRACK 02 AUDIO\nINDEX 00 05:00:00\nINDEX 01 04:59:00\n",
       true, "CD-DA INDEX offsets must increase in time", 5},
      {"CD index repeats", kCdTrack + "INDEX 02 00:01:00\nINDEX 03 00:01:00\n", true,
       "CD-DA INDEX offsets must increase in time", 4},
      {"CD track goes back", kCdTrack + "INDEX 02 00:01:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n",
       true, "CD-DA INDEX offsets must increase in time", 5},

      {"no lead-in", "REM FLAC__lead-in\n", false, "FLAC__lead-in is missing offset", 1},
      {"bad lead-in", "REM FLAC__lead-in -1\n", false, "illegal FLAC__lead-in offset", 1},
      {"CD lead-in", "REM FLAC__lead-in 100\n", true,
       "illegal CD-DA FLAC__lead-in offset, must be even multiple of 588 samples", 1},
      {"two lead-outs", "REM FLAC__lead-out 170 26460000\nREM FLAC__lead-out 170 26460000\n", false,
       "multiple FLAC__lead-out commands", 2},
      {"no lead-out number", "REM FLAC__lead-out\n", false,
       "FLAC__lead-out is missing track number", 1},
      {"bad lead-out number", "REM FLAC__lead-out x 26460000\n", false,
       "illegal FLAC__lead-out track number", 1},
      {"no lead-out offset", "REM FLAC__lead-out 170\n", false, "FLAC__lead-out is missing offset",
       1},
      {"bad lead-out offset", "REM FLAC__lead-out 170 1.5\n", false,
       "illegal FLAC__lead-out offset", 1},
      {"wrong lead-out offset", "REM FLAC__lead-out 170 26459999\n", false,
       "FLAC__lead-out offset does not match end-of-stream offset", 1},

      {"last track without index", kTrack, false, "previous TRACK must specify at least one INDEX",
       1},
      {"last CD track only index 00", kTrack + "INDEX 00 00:00:00\n\n", true,
       "previous TRACK must specify at least one INDEX 01", 3},
  };
  for (const FaultCase& c : kCases) {
    // Rate and lead-out keep their defaults, so the cases lying past the end are measured against
    // kLeadOut: 10:00:01 is 588 samples beyond it and 10:00.1 is 4410.
    const Parsed p = Parse(c.text, c.cdda);
    EXPECT_FALSE(p.ok) << c.name;
    EXPECT_EQ(p.message, c.message) << c.name;
    EXPECT_EQ(p.line, c.line) << c.name;
  }
}

// A CD sheet stored as not-CD is exported with sample numbers, and must read
// back on the same kind of file.
TEST(ParseCuesheetTest, CdSheetTakesSampleNumbers) {
  // 1000 is not a multiple of 588, so a sample number in CD mode need not lie on a CD frame.
  const Parsed p = Parse("TRACK 01 AUDIO\nINDEX 01 0\nTRACK 02 AUDIO\nINDEX 01 1000\n", true);
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_TRUE(p.sheet().is_cd);
  EXPECT_EQ(p.sheet().tracks[1].offset, 1000u);
}

// An index point may lie exactly at the end of the audio but not one sample later: 4410 passes
// with an end of 4410 and fails with 4409.
TEST(ParseCuesheetTest, IndexPointsReachTheEndOfTheAudioAtMost) {
  const std::string sheet = "TRACK 01 AUDIO\nINDEX 01 0\nTRACK 02 AUDIO\nINDEX 01 4410\n";
  const Parsed at_end = Parse(sheet, false, 44100, 4410);
  ASSERT_TRUE(at_end.ok) << at_end.message;
  EXPECT_EQ(at_end.sheet().tracks[1].offset, 4410u);
  const Parsed past_end = Parse(sheet, false, 44100, 4409);
  EXPECT_EQ(past_end.message, "illegal INDEX offset");
  EXPECT_EQ(past_end.line, 4u);
  EXPECT_TRUE(Parse(sheet, false, 44100, 0).ok);  // the end is not known
}

// At 32 kHz a CD frame would be 32000 / 75, about 426.67 samples, so no whole sample number stands
// for 00:00:01. The position 00:00:00 is exempt, as OffsetForms shows.
TEST(ParseCuesheetTest, OffsetRulesDependOnTheSampleRate) {
  const Parsed at_32k = Parse("TRACK 01 AUDIO\nINDEX 01 00:00:01\n", false, 32000);
  EXPECT_EQ(at_32k.message,
            "illegal INDEX offset (MM:SS:FF form not allowed if sample rate is not a multiple "
            "of 75)");
  EXPECT_EQ(at_32k.line, 2u);

  const Parsed cd_at_48k = Parse("TRACK 01 AUDIO\nINDEX 01 00:00:00\n", true, 48000);
  EXPECT_EQ(cd_at_48k.message, "CD-DA cuesheet only allowed with 44.1kHz sample rate");
  EXPECT_EQ(cd_at_48k.line, 0u);
}

TEST(ParseCuesheetTest, LineLengthLimit) {
  // 9 bytes of command, 4085 zeros and the newline make 4095. The zeros still read as sample 0, so
  // the length is the one thing unusual about the line.
  const std::string longest = "INDEX 01 " + std::string(4085, '0') + "\n";  // 4095 bytes
  const Parsed p = Parse("TRACK 01 AUDIO\n" + longest);
  EXPECT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.line, 2u);
  // A line that is skipped may be of any length.
  const std::string kLong(5000, 'x');
  // The last entry is one long unknown word, which is skipped like the known commands that carry
  // nothing for the block.
  for (const std::string& line : {"FILE \"" + kLong + ".wav\" WAVE", "TITLE \"" + kLong + "\"",
                                  "REM COMMENT " + kLong, "  performer " + kLong, kLong}) {
    // The long line stands first and also last, there without a newline. A total of 4 shows that
    // each is counted once, however many reads it took.
    const Parsed skipped = Parse(line + "\nTRACK 01 AUDIO\nINDEX 01 0\n" + line);
    EXPECT_TRUE(skipped.ok) << skipped.message << " " << line.substr(0, 12);
    EXPECT_EQ(skipped.line, 4u) << line.substr(0, 12);
  }
}

// Some editors begin a UTF-8 file with a byte order mark; it is no part of
// the first command. Anywhere else it is text like any other.
TEST(ParseCuesheetTest, SkipsAByteOrderMarkBeforeTheFirstLine) {
  const std::string kBom = "\xEF\xBB\xBF";
  // One sheet opens with CATALOG and the other with TRACK. A mark left on the first word would
  // make that line an unknown command and lose it.
  const std::string kSheets[] = {
      "CATALOG 1234567890123\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
      "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n",
  };
  for (const std::string& sheet : kSheets) {
    const Parsed plain = Parse(sheet, true);
    const Parsed marked = Parse(kBom + sheet, true);
    ASSERT_TRUE(plain.ok) << plain.message;
    EXPECT_TRUE(marked.ok) << marked.message << " on line " << marked.line;
    // Compares the whole blocks, so a catalog number or track lost to the mark is noticed even
    // when the parse succeeds.
    EXPECT_TRUE(FLAC__metadata_object_is_equal(plain.block.get(), marked.block.get())) << sheet;
  }
  // Here the mark becomes part of the word INDEX, so the line is skipped as unknown, and the fault
  // appears only at the end as a track without its index point.
  const Parsed second = Parse("TRACK 01 AUDIO\n" + kBom + "INDEX 01 00:00:00\n", true);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.message, "previous TRACK must specify at least one INDEX 01");
}

TEST(ParseCuesheetTest, LimitsOfTheBlockFields) {
  // Outside CD mode track numbers may repeat, but the block holds 254 tracks
  // besides the lead-out.
  const std::string track = "TRACK 254 AUDIO\nINDEX 01 0\n";
  // Every track repeats number 254 and offset 0, which is allowed outside CD mode. With the
  // lead-out the block then holds 255 tracks.
  const Parsed most = Parse(Repeat(track, 254));
  ASSERT_TRUE(most.ok) << most.message;
  EXPECT_EQ(most.sheet().num_tracks, 255u);
  const Parsed too_many = Parse(Repeat(track, 255));
  EXPECT_EQ(too_many.message, "found more than 254 TRACK commands");
  EXPECT_EQ(too_many.line, 509u);

  // A track holds at most 255 index points, numbered up to 255.
  std::string from_one = "TRACK 01 AUDIO\n";
  for (int i = 1; i <= 255; ++i) from_one += "INDEX " + std::to_string(i) + " 0\n";
  const Parsed full = Parse(from_one);
  ASSERT_TRUE(full.ok) << full.message;
  EXPECT_EQ(full.sheet().tracks[0].num_indices, 255);
  EXPECT_EQ(full.sheet().tracks[0].indices[254].number, 255);
  const Parsed past_255 = Parse(from_one + "INDEX 256 0\n");
  EXPECT_EQ(past_255.message, "INDEX has invalid index number");
  EXPECT_EQ(past_255.line, 257u);

  std::string from_zero = "TRACK 01 AUDIO\n";
  // Starting at 0, number 255 is the 256th index point. The number itself would be allowed, but
  // the count is not, and the parser gives the same message for both.
  for (int i = 0; i <= 255; ++i) from_zero += "INDEX " + std::to_string(i) + " 0\n";
  const Parsed point_256 = Parse(from_zero);
  EXPECT_EQ(point_256.message, "INDEX has invalid index number");
  EXPECT_EQ(point_256.line, 257u);

  // On a CD index numbers end at 99.
  std::string cd = "TRACK 01 AUDIO\n";
  for (int i = 0; i <= 100; ++i) {
    char line[64];
    snprintf(line, sizeof line, "INDEX %02d 00:%02d:%02d\n", i, i / 75, i % 75);
    cd += line;
  }
  const Parsed cd_100 = Parse(cd, true);
  EXPECT_EQ(cd_100.message, "CD-DA INDEX number must be between 0 and 99, inclusive");
  EXPECT_EQ(cd_100.line, 102u);
}

// A stream that yields `data` and then fails.
FILE* FailingStream(const std::string* data) {
  // What the stream's callbacks share through the cookie. The text is borrowed, so the caller's
  // string must outlive the stream.
  struct State {
    const std::string* data;
    size_t position = 0;
  };
  // The write and seek callbacks stay null; the stream is only read from front to back.
  cookie_io_functions_t io = {};
  io.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
    auto* state = static_cast<State*>(cookie);
    const size_t left = state->data->size() - state->position;
    // Returning 0 here would mean an ordinary end of file. It takes -1, with errno set, to make
    // stdio mark the stream as failed.
    if (left == 0) {
      errno = EIO;
      return -1;
    }
    // Hands out no more than stdio asked for; position remembers where the next call goes on.
    const size_t n = std::min(left, size);
    memcpy(buffer, state->data->data() + state->position, n);
    state->position += n;
    return static_cast<ssize_t>(n);
  };
  // Closing the stream frees the State, so each stream made here needs its fclose.
  io.close = [](void* cookie) -> int {
    delete static_cast<State*>(cookie);
    return 0;
  };
  return fopencookie(new State{data, 0}, "r", io);
}

TEST(ParseCuesheetTest, ReadErrorComesAfterTheEndChecks) {
  // The unfinished last line is dropped.
  const std::string good = "TRACK 01 AUDIO\nINDEX 01 0\nTRACK 02";
  FILE* in = FailingStream(&good);
  const Parsed p = ParseStream(in, false, 44100, kLeadOut);
  fclose(in);
  EXPECT_EQ(p.message, "read error");
  // The partial third line is not counted either, so the number stays at the last complete line.
  EXPECT_EQ(p.line, 2u);
  EXPECT_EQ(p.error, EIO);

  const std::string no_index = "TRACK 01 AUDIO\n";
  in = FailingStream(&no_index);
  const Parsed q = ParseStream(in, false, 44100, kLeadOut);
  fclose(in);
  // Both faults are present: the track has no index point and the read failed. The sheet's own
  // fault decides the message.
  EXPECT_EQ(q.message, "previous TRACK must specify at least one INDEX");
  EXPECT_EQ(q.error, EIO);  // so that the caller can still say why reading failed
}

// Sheets always write seconds with '.', so they must read the same in a
// locale whose decimal separator is a comma.
TEST(ParseCuesheetTest, SecondsUseAPointInEveryLocale) {
  const std::string locales = CompiledLocalePath("fr_FR", "ISO-8859-1");
  if (locales.empty()) GTEST_SKIP() << "localedef cannot make a decimal-comma locale here";
  // Copied into a string because a later setlocale call may overwrite the text this pointer refers
  // to.
  const std::string saved = setlocale(LC_ALL, nullptr);
  // Must be set before setlocale, which looks there for the compiled locale.
  setenv("LOCPATH", locales.c_str(), 1);
  ASSERT_NE(setlocale(LC_ALL, "fr_FR.ISO-8859-1"), nullptr);
  // Makes sure the comma really is in force; otherwise the checks below would pass without testing
  // anything.
  ASSERT_STREQ(localeconv()->decimal_point, ",");
  const Parsed point = Parse("TRACK 01 AUDIO\nINDEX 01 1:30.5\n", false, 48000);
  const Parsed comma = Parse("TRACK 01 AUDIO\nINDEX 01 1:30,5\n", false, 48000);
  // Restored before the results are checked, since a failing ASSERT leaves the function at once
  // and would let the comma locale leak into later tests.
  setlocale(LC_ALL, saved.c_str());
  unsetenv("LOCPATH");
  ASSERT_TRUE(point.ok) << point.message;
  EXPECT_EQ(point.sheet().tracks[0].offset, 4344000u);
  // Even where the locale writes decimals with a comma, a comma in the sheet is refused.
  EXPECT_EQ(comma.message, "illegal INDEX offset");
}

}  // namespace
