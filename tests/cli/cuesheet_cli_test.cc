// Cue sheet import and export, end to end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/test_locales.h"

namespace {

// Index points on frame boundaries (1152 samples) that are also whole CD
// frames (588 samples): 56448 samples is 00:01:21.
const char kCdSheet[] =
    "REM a sheet as a ripper writes it\r\n"
    "CATALOG 1234567890123\r\n"
    "PERFORMER \"Someone\"\r\n"
    "FILE \"album.wav\" WAVE\r\n"
    "  TRACK 01 AUDIO\r\n"
    "    TITLE \"One\"\r\n"
    "    FLAGS DCP PRE\r\n"
    "    ISRC US-S1Z-99-00001\r\n"
    "    INDEX 01 00:00:00\r\n"
    "  TRACK 02 AUDIO\r\n"
    "    TITLE \"Two\"\r\n"
    "    INDEX 00 00:01:21\r\n"
    "    INDEX 01 00:02:42\r\n";

// What kCdSheet comes out as once it is stored in a block and exported. The comment, PERFORMER,
// TITLE and DCP are gone, the ISRC has lost its hyphens, and lines end in a plain line feed. The
// lead-in is two seconds (2 * 44100 = 88200), and the lead-out is the stream's length, 12 * 44100
// = 529200.
const char kCdExport[] =
    "CATALOG 1234567890123\n"
    "FILE \"a.flac\" FLAC\n"
    "  TRACK 01 AUDIO\n"
    "    FLAGS PRE\n"
    "    ISRC USS1Z9900001\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    INDEX 00 00:01:21\n"
    "    INDEX 01 00:02:42\n"
    "REM FLAC__lead-in 88200\n"
    "REM FLAC__lead-out 170 529200\n";

// Gives each test its own folder with a silent a.flac and the sheet a.cue. A test that needs
// another format changes spec_ and makes the file again, because SetUp has already written one.
class CuesheetCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Twelve seconds are 900 whole CD frames of 588 samples, so the end of the stream can be the
    // lead-out of a CD sheet. kCdExport holds this total, so the two must change together.
    spec_.total_samples = 44100 * 12;
    spec_.signal = Signal::kSilence;
    ASSERT_TRUE(MakeFlacFile(flac_, spec_));
    WriteFile(dir_.File("a.cue"), kCdSheet);
    // Running inside the folder lets the tests pass bare names, so the expected messages and FILE
    // lines hold "a.flac" and not a temporary path.
    options_.cwd = dir_.path();
  }

  // Reads options_ at the time of the call: standard input or environment set by a test applies to
  // its later runs too.
  RunResult Run(const std::vector<std::string>& args) { return RunTagsmith(args, options_); }

  // Returns the first block of the type, or null. The pointer belongs to `blocks`, so a caller
  // that reads through it must keep that vector alive.
  const FLAC__StreamMetadata* FindBlock(const std::vector<BlockPtr>& blocks,
                                        FLAC__MetadataType type) {
    for (const BlockPtr& block : blocks) {
      if (block->type == type) return block.get();
    }
    return nullptr;
  }

  AudioSpec spec_;
  TempDir dir_;
  // Has to stay below dir_: members are initialized in the order of declaration, and this one
  // calls dir_.File().
  std::string flac_ = dir_.File("a.flac");
  RunOptions options_;
};

TEST_F(CuesheetCliTest, ImportThenExportKeepsTheSheet) {
  // Taken before the import, to show that adding metadata leaves the encoded audio as it was.
  const std::string frames = AudioFrames(flac_);
  RunResult r = Run({"--no-cued-seekpoints", "--import-cuesheet-from=a.cue", "a.flac"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(AudioFrames(flac_), frames);

  r = Run({"--export-cuesheet-to=-", "a.flac"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kCdExport);
  EXPECT_EQ(r.status, 0);

  // The FILE line names the file as it was given, and a file is replaced.
  WriteFile(dir_.File("out.cue"), std::string(10000, 'x'));
  // The old content of out.cue, 10000 bytes, is longer than the sheet, so a file overwritten
  // without being truncated would keep a tail of x's and fail the comparison.
  r = Run({"--export-cuesheet-to=out.cue", "./a.flac"});
  EXPECT_EQ(r.status, 0);
  std::string expected = kCdExport;
  // 8 is the length of "a.flac" with its two quotes.
  expected.replace(expected.find("\"a.flac\""), 8, "\"./a.flac\"");
  EXPECT_EQ(ReadFile(dir_.File("out.cue")), expected);
}

TEST_F(CuesheetCliTest, ImportsFromStandardInputAndExportsInTheSameRun) {
  options_.stdin_data = kCdSheet;
  // One run does both: the sheet can only be printed if the import takes effect before the export
  // looks for a block.
  const RunResult r =
      Run({"--no-cued-seekpoints", "--import-cuesheet-from=-", "--export-cuesheet-to=-", "a.flac"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kCdExport);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(FindBlock(ReadBlocks(flac_), FLAC__METADATA_TYPE_CUESHEET), nullptr);
}

TEST_F(CuesheetCliTest, FailedImportLeavesTheFileAlone) {
  // Seconds with a fraction are refused here because the stream is CD audio; at 48 kHz the same
  // form is accepted, as the tests below show.
  WriteFile(dir_.File("seconds.cue"), "TRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 02 2:03.5\n");
  // Far past the end of the twelve seconds of audio.
  WriteFile(dir_.File("late.cue"),
            "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 50:00:00\n");
  // A folder in place of the sheet makes the reading itself fail, a different path from the two
  // parse errors.
  ASSERT_EQ(mkdir(dir_.File("folder.cue").c_str(), 0700), 0);
  const struct {
    const char* sheet;
    const char* err;
  } kCases[] = {
      {"seconds.cue",
       "a.flac: ERROR: while parsing cuesheet \"seconds.cue\" on line 3: illegal INDEX offset "
       "(not of the form MM:SS:FF)\n"},
      {"late.cue",
       "a.flac: ERROR: while parsing cuesheet \"late.cue\" on line 4: illegal INDEX offset\n"},
      {"folder.cue", "a.flac: ERROR: can't read import file folder.cue: Is a directory\n"},
  };
  // One snapshot serves all the cases, so a change made by any of the failed runs also fails the
  // comparisons after it.
  const FileSnapshot before = Snapshot(flac_);
  RunResult r;
  for (const auto& c : kCases) {
    r = Run({std::string("--import-cuesheet-from=") + c.sheet, "a.flac"});
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Snapshot(flac_), before);
  }

  ASSERT_EQ(Run({"--no-cued-seekpoints", "--import-cuesheet-from=a.cue", "a.flac"}).status, 0);
  const FileSnapshot with_cuesheet = Snapshot(flac_);
  // Runs without --no-cued-seekpoints, so the unchanged snapshot also shows that a refused import
  // adds no seek table.
  r = Run({"--import-cuesheet-from=a.cue", "a.flac"});
  EXPECT_EQ(r.err, "a.flac: ERROR: FLAC file already has CUESHEET block\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Snapshot(flac_), with_cuesheet);
}

TEST_F(CuesheetCliTest, SampleNumbersOutsideCdAudio) {
  // With 24 bits the stream is no longer CD audio. Index 02 may then lie at sample 123456, which
  // is not a multiple of 588, and the export uses sample numbers, a lead-in of 0 and lead-out
  // track 255 instead of 170.
  spec_.bits_per_sample = 24;
  ASSERT_TRUE(MakeFlacFile(flac_, spec_));
  WriteFile(dir_.File("bad.cue"), "TRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 02 123456\n");
  const RunResult r = Run({"--no-cued-seekpoints", "--import-cuesheet-from=bad.cue",
                           "--export-cuesheet-to=-", "a.flac"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "FILE \"a.flac\" FLAC\n"
            "  TRACK 01 AUDIO\n"
            "    INDEX 01 0\n"
            "    INDEX 02 123456\n"
            "REM FLAC__lead-in 0\n"
            "REM FLAC__lead-out 255 529200\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(CuesheetCliTest, NonCompliantCdSheetIsImportedWithAWarning) {
  // The added line replaces the two-second lead-in that the same sheet gets without it, and that
  // alone breaks the CD rules.
  WriteFile(dir_.File("b.cue"), std::string(kCdSheet) + "REM FLAC__lead-in 0\n");
  const RunResult r = Run(
      {"--no-cued-seekpoints", "--import-cuesheet-from=b.cue", "--export-cuesheet-to=-", "a.flac"});
  EXPECT_EQ(r.err,
            "a.flac: WARNING cuesheet \"b.cue\" is not audio CD compliant: CD-DA cue sheet must "
            "have a lead-in length of at least 2 seconds\n");
  // Breaking the CD rules is only a warning here. The index at 00:02:42 is frame 2 * 75 + 42 =
  // 192, and 192 * 588 = 112896 is the sample number looked for next.
  EXPECT_EQ(r.status, 0);
  // No longer a CD sheet: positions are sample numbers.
  EXPECT_NE(r.out.find("    INDEX 01 112896\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("REM FLAC__lead-in 0\n"), std::string::npos) << r.out;
}

// The CUESHEET block of a FLAC file as stored, header included; empty when
// there is none.
std::string CuesheetBlockBytes(const std::string& path) {
  // Works on the raw bytes and not on a parsed block, so that a comparison covers every stored
  // byte, reserved ones included.
  const std::string bytes = ReadFile(path);
  size_t at = 0, length = 0;
  if (!FindRawBlock(bytes, FLAC__METADATA_TYPE_CUESHEET, &at, &length)) return "";
  // `at` is where the block's header starts and `length` counts only the contents, hence the 4
  // bytes of the header on top.
  return bytes.substr(at, 4 + length);
}

// Whatever a sheet made of a file, its export imports back into a file of
// the same format to the very same block: also a CD sheet that is stored as
// not-CD, and a catalog with a space.
TEST_F(CuesheetCliTest, ExportImportsBackToTheSameBlock) {
  const auto format = [](unsigned rate, unsigned bits, unsigned channels, uint64_t samples) {
    AudioSpec spec;
    spec.sample_rate = rate;
    spec.bits_per_sample = bits;
    spec.channels = channels;
    spec.total_samples = samples;
    spec.signal = Signal::kSilence;
    return spec;
  };
  const AudioSpec cd = format(44100, 16, 2, 44100 * 12);
  // 529300 samples are 900 CD frames and 100 samples more, so the lead-out cannot be written as a
  // whole frame.
  const AudioSpec cd_mono_odd = format(44100, 16, 1, 44100 * 12 + 100);
  const AudioSpec hi_res = format(44100, 24, 2, 44100 * 12);
  const AudioSpec dvd = format(48000, 16, 2, 48000 * 12);
  // The sheets mix the ways to write a position, and what one means depends on the format. At 48
  // kHz a frame is 48000 / 75 = 640 samples, so 00:00:10 is sample 6400, 0:01.5 is 72000, and
  // 576000 is the very end of the audio.
  const struct {
    const char* name;
    AudioSpec format;
    std::string sheet;
  } kCases[] = {
      {"CD", cd, kCdSheet},
      {"CD with a short lead-in", cd, std::string(kCdSheet) + "REM FLAC__lead-in 0\n"},
      {"CD whose end is not a whole CD frame", cd_mono_odd,
       "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:05:00\nINDEX 01 00:06:00\n"},
      {"CD with sample numbers", cd,
       "CATALOG 0000000000000\nTRACK 01 AUDIO\nINDEX 01 0\nTRACK 02 AUDIO\nINDEX 01 1000\n"},
      {"44.1 kHz 24-bit", hi_res,
       "CATALOG \"ab cd\"\nTRACK 07 AUDIO\nFLAGS PRE\nISRC AB1CD0000001\nINDEX 00 0:2:3\n"
       "INDEX 01 0:5\nTRACK 02 MODE1/2352\nINDEX 01 441001\nREM FLAC__lead-in 1234\n"
       "REM FLAC__lead-out 170 529200\n"},
      {"48 kHz", dvd,
       "CATALOG \"tab\there\"\nTRACK 200 AUDIO\nINDEX 01 00:00:10\nINDEX 02 0:01.5\n"
       "TRACK 3 AUDIO\nINDEX 00 5000\nINDEX 01 576000\n"},
      {"48 kHz with a quote in the catalog", dvd, "CATALOG ab\"cd\nTRACK 01 DATA\nINDEX 01 0\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both files are made anew for each case: an import into a file that still had the last case's
    // CUESHEET block would be refused.
    ASSERT_TRUE(MakeFlacFile(flac_, c.format));
    ASSERT_TRUE(MakeFlacFile(dir_.File("b.flac"), c.format));
    WriteFile(dir_.File("sheet.cue"), c.sheet);
    RunResult r = Run({"--no-cued-seekpoints", "--import-cuesheet-from=sheet.cue",
                       "--export-cuesheet-to=exported.cue", "a.flac"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"--no-cued-seekpoints", "--import-cuesheet-from=exported.cue", "b.flac"});
    EXPECT_EQ(r.status, 0) << r.err << ReadFile(dir_.File("exported.cue"));
    const std::string block = CuesheetBlockBytes(flac_);
    // Two missing blocks would both read as empty strings and compare equal, so the first must be
    // there.
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(CuesheetBlockBytes(dir_.File("b.flac")), block)
        << ReadFile(dir_.File("exported.cue"));
  }
}

// A CUESHEET block as another program may have stored it: one audio track
// with the given index points (absolute samples) and the lead-out.
BlockPtr ForeignCuesheet(bool is_cd, const char* catalog, const std::vector<uint64_t>& points,
                         uint64_t lead_out) {
  BlockPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET));
  // A reference to the sheet and not to its tracks: inserting a track can move the track array, so
  // the code below goes through sheet.tracks each time.
  FLAC__StreamMetadata_CueSheet& sheet = block->data.cue_sheet;
  sheet.is_cd = is_cd;
  sheet.lead_in = is_cd ? 88200 : 0;
  snprintf(sheet.media_catalog_number, sizeof sheet.media_catalog_number, "%s", catalog);
  // Track 0 holds the audio and track 1 is the lead-out. Both have to exist before their fields
  // are set.
  EXPECT_TRUE(FLAC__metadata_object_cuesheet_insert_blank_track(block.get(), 0));
  EXPECT_TRUE(FLAC__metadata_object_cuesheet_insert_blank_track(block.get(), 1));
  sheet.tracks[0].number = 1;
  // Index offsets count from the start of their track. The blank track starts at 0, so the
  // absolute samples can be stored as they are; the first point becomes index 01.
  for (unsigned j = 0; j < points.size(); ++j) {
    EXPECT_TRUE(FLAC__metadata_object_cuesheet_track_insert_blank_index(block.get(), 0, j));
    sheet.tracks[0].indices[j].number = static_cast<FLAC__byte>(j + 1);
    sheet.tracks[0].indices[j].offset = points[j];
  }
  sheet.tracks[1].number = is_cd ? 170 : 255;
  sheet.tracks[1].offset = lead_out;
  return block;
}

// Blocks that no sheet can describe exactly: the export writes the sheet all
// the same and says what its import would make of them.
TEST_F(CuesheetCliTest, ExportSaysWhatAForeignBlockImportsBackAs) {
  const uint64_t cd_end = spec_.total_samples;
  AudioSpec hi_res = spec_;
  hi_res.bits_per_sample = 24;
  AudioSpec dvd = spec_;
  dvd.sample_rate = 48000;
  dvd.total_samples = 48000 * 12;
  const std::string kPrefix =
      "a.flac: ERROR: the exported cue sheet imports back to another CUESHEET block: ";
  // In the last case sample 58800 is CD frame 100, written as 00:01:25. Read at 48 kHz, 100 frames
  // of 640 samples give 64000, so the run reports two differences, each on its own line with the
  // full prefix.
  const struct {
    const char* name;
    AudioSpec format;
    BlockPtr block;
    std::string index_line;
    std::string err;
  } kCases[] = {
      {"catalog in quotes", spec_, ForeignCuesheet(true, "\"1234567890123\"", {0}, cd_end),
       "    INDEX 01 00:00:00\n",
       kPrefix + "the catalog \"\"1234567890123\"\" reads back as \"1234567890123\"\n"},
      {"catalog with a quote and a space", hi_res, ForeignCuesheet(false, "ab\" cd", {0}, cd_end),
       "    INDEX 01 0\n", kPrefix + "the catalog \"ab\" cd\" reads back as \"ab\"\n"},
      // A CD-DA stream's sheet fails the import that would give it back.
      {"CD catalog with a quote and a space", spec_, ForeignCuesheet(false, "ab\" cd", {0}, cd_end),
       "    INDEX 01 0\n",
       "a.flac: ERROR: the exported cue sheet does not import back (line 1): CD-DA CATALOG number "
       "must be 13 decimal digits\n"},
      // Written as a sample number, which keeps the point where it is.
      {"CD index point between frames", spec_, ForeignCuesheet(true, "", {0, 1000}, cd_end),
       "    INDEX 02 1000\n", kPrefix + "it is marked as a CD and reads back as not one\n"},
      // Frames of 588 samples, as for a CD, read back as 640 at 48 kHz.
      {"CD block at 48 kHz", dvd, ForeignCuesheet(true, "", {0, 58800}, dvd.total_samples),
       "    INDEX 02 00:01:25\n",
       kPrefix + "it is marked as a CD and reads back as not one\n" + kPrefix +
           "index 02 of track 01 at sample 58800 reads back at sample 64000\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MakeFlacFile(flac_, c.format));
    std::vector<BlockPtr> blocks;
    // The table is const and keeps its block, while AppendBlocks is handed the vector for itself,
    // so it gets a copy.
    blocks.push_back(BlockPtr(FLAC__metadata_object_clone(c.block.get())));
    ASSERT_TRUE(AppendBlocks(flac_, std::move(blocks)));
    const RunResult r = Run({"--export-cuesheet-to=-", "a.flac"});
    EXPECT_NE(r.out.find(c.index_line), std::string::npos) << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
}

// The FILE line is a line like any other: a name too long for it is cut to
// the file's own name (a name without folders is never that long), so that
// the sheet still imports.
TEST_F(CuesheetCliTest, ExportedSheetFitsTheLineLimitWhateverTheFileName) {
  std::string folder;
  // Each round adds 251 characters, and 16 rounds make exactly 4016. The folders are made level by
  // level because mkdir creates only the last part of a path.
  while (folder.size() < 4016) {
    folder += std::string(250, 'd') + "/";
    ASSERT_EQ(mkdir(dir_.File(folder).c_str(), 0700), 0);
  }
  const std::string base = std::string(70, 'f') + ".flac";
  const std::string name = folder + base;
  // 4016 + 75 characters. That still fits the 4096 bytes Linux allows for a path when given
  // relative to the folder, but the words and quotes of the FILE line bring the line to 4103.
  ASSERT_EQ(name.size(), 4091u);
  // The import comes before the move, while the file still has its short name.
  ASSERT_EQ(Run({"--no-cued-seekpoints", "--import-cuesheet-from=a.cue", "a.flac"}).status, 0);
  // Moved from its folder's descriptor: the whole path is longer than one
  // the system takes.
  const int deepest = open(dir_.File(folder).c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(deepest, 0);
  ASSERT_EQ(renameat(AT_FDCWD, flac_.c_str(), deepest, base.c_str()), 0);
  close(deepest);
  RunResult r = Run({"--export-cuesheet-to=-", name});
  std::string expected = kCdExport;
  expected.replace(expected.find("\"a.flac\""), 8, "\"" + base + "\"");
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, name +
                       ": WARNING: the FILE line names the file without its folders: the whole "
                       "name is longer than a cue sheet line may be\n");
  EXPECT_EQ(r.status, 0);
  WriteFile(dir_.File("exported.cue"), r.out);
  // The first a.flac has been moved away, so the exported sheet needs a new file of the same
  // format to go into.
  ASSERT_TRUE(MakeFlacFile(flac_, spec_));
  r = Run({"--no-cued-seekpoints", "--import-cuesheet-from=exported.cue", "a.flac"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(CuesheetCliTest, FileNameWithALineBreakStaysOnTheFileLine) {
  spec_.sample_rate = 48000;
  // Written out as it is, this name would add a track 05 with its index to the sheet, in lines
  // that are valid at 48 kHz.
  const std::string name = "x\nTRACK 05 AUDIO\nINDEX 01 0\n.flac";
  ASSERT_TRUE(MakeFlacFile(dir_.File(name), spec_));
  ASSERT_TRUE(MakeFlacFile(flac_, spec_));
  WriteFile(dir_.File("b.cue"), "TRACK 01 AUDIO\nINDEX 01 0\n");
  RunResult r = Run({"--no-cued-seekpoints", "--import-cuesheet-from=b.cue",
                     "--export-cuesheet-to=out.cue", name});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string sheet = ReadFile(dir_.File("out.cue"));
  EXPECT_EQ(sheet.substr(0, sheet.find('\n') + 1),
            "FILE \"x?TRACK 05 AUDIO?INDEX 01 0?.flac\" FLAC\n");
  r = Run({"--no-cued-seekpoints", "--import-cuesheet-from=out.cue", "a.flac"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Equal blocks show that nothing in the name was read as a track.
  EXPECT_EQ(CuesheetBlockBytes(flac_), CuesheetBlockBytes(dir_.File(name)));
}

TEST_F(CuesheetCliTest, CuePointsBecomeSeekpoints) {
  RunResult r = Run({"--import-cuesheet-from=a.cue", "a.flac"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Kept in a variable because `table` points into it and is read below.
  const auto blocks = ReadBlocks(flac_);
  const FLAC__StreamMetadata* table = FindBlock(blocks, FLAC__METADATA_TYPE_SEEKTABLE);
  ASSERT_NE(table, nullptr);
  std::vector<uint64_t> samples;
  for (unsigned i = 0; i < table->data.seek_table.num_points; ++i) {
    samples.push_back(table->data.seek_table.points[i].sample_number);
  }
  // Each index point gives a seek point, index 00 of track 2 included (96 frames * 588 = 56448),
  // but the lead-out gives none.
  EXPECT_EQ(samples, (std::vector<uint64_t>{0, 56448, 112896}));

  // Without them the file gets no seek table.
  ASSERT_TRUE(MakeFlacFile(flac_, spec_));
  r = Run({"--no-cued-seekpoints", "--import-cuesheet-from=a.cue", "a.flac"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(FindBlock(ReadBlocks(flac_), FLAC__METADATA_TYPE_SEEKTABLE), nullptr);
}

TEST_F(CuesheetCliTest, SecondsReadTheSameInACommaLocale) {
  const std::string locales = CompiledLocalePath("fr_FR", "ISO-8859-1");
  if (locales.empty()) GTEST_SKIP() << "localedef cannot make a decimal-comma locale here";
  spec_.sample_rate = 48000;
  // Long enough to hold the index at 1:30.5, which would lie past the end of the usual twelve
  // seconds.
  spec_.total_samples = 48000 * 100;
  ASSERT_TRUE(MakeFlacFile(flac_, spec_));
  WriteFile(dir_.File("b.cue"), "TRACK 01 AUDIO\nINDEX 01 0\nINDEX 02 1:30.5\n");
  options_.env["LC_ALL"] = "fr_FR.ISO-8859-1";
  // Tells the C library to look for the locale in the folder where it was just compiled, so it
  // need not be installed.
  options_.env["LOCPATH"] = locales;
  const RunResult r = Run(
      {"--no-cued-seekpoints", "--import-cuesheet-from=b.cue", "--export-cuesheet-to=-", "a.flac"});
  EXPECT_EQ(r.err, "");
  // 90.5 * 48000 = 4344000. A parser that follows the locale would stop at the point and lose the
  // half second, giving 4320000.
  EXPECT_NE(r.out.find("    INDEX 02 4344000\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0);
}

TEST_F(CuesheetCliTest, ExportFailures) {
  RunResult r = Run({"--export-cuesheet-to=-", "a.flac"});
  EXPECT_EQ(r.err, "a.flac: ERROR: FLAC file has no CUESHEET block\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);

  ASSERT_EQ(Run({"--no-cued-seekpoints", "--import-cuesheet-from=a.cue", "a.flac"}).status, 0);
  // /dev/full opens normally and fails on writing. With buffered output such an error may show
  // only at the flush or close, so those results count too.
  r = Run({"--export-cuesheet-to=/dev/full", "a.flac"});
  EXPECT_EQ(r.err, "a.flac: ERROR: can't write export file /dev/full: No space left on device\n");
  EXPECT_EQ(r.status, 1);

  // Exporting over the FLAC file itself would destroy its audio.
  const FileSnapshot before = Snapshot(flac_);
  ASSERT_EQ(symlink("a.flac", dir_.File("link.cue").c_str()), 0);
  // The same file by its own name, through a symbolic link and by another spelling: comparing the
  // names alone would miss the last two.
  for (const char* target : {"a.flac", "link.cue", "./a.flac"}) {
    r = Run({std::string("--export-cuesheet-to=") + target, "a.flac"});
    EXPECT_EQ(r.err, std::string("a.flac: ERROR: can't open export file ") + target +
                         ": it is the FLAC file itself\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(Snapshot(flac_), before);
}

}  // namespace
