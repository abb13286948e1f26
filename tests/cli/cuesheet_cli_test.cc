// Cue sheet import and export, end to end.
#include <gtest/gtest.h>
#include <unistd.h>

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

class CuesheetCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spec_.total_samples = 44100 * 12;
    spec_.signal = Signal::kSilence;
    ASSERT_TRUE(MakeFlacFile(flac_, spec_));
    WriteFile(dir_.File("a.cue"), kCdSheet);
    options_.cwd = dir_.path();
  }

  RunResult Run(const std::vector<std::string>& args) { return RunTagsmith(args, options_); }

  const FLAC__StreamMetadata* FindBlock(const std::vector<BlockPtr>& blocks,
                                        FLAC__MetadataType type) {
    for (const BlockPtr& block : blocks) {
      if (block->type == type) return block.get();
    }
    return nullptr;
  }

  AudioSpec spec_;
  TempDir dir_;
  std::string flac_ = dir_.File("a.flac");
  RunOptions options_;
};

TEST_F(CuesheetCliTest, ImportThenExportKeepsTheSheet) {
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
  r = Run({"--export-cuesheet-to=out.cue", "./a.flac"});
  EXPECT_EQ(r.status, 0);
  std::string expected = kCdExport;
  expected.replace(expected.find("\"a.flac\""), 8, "\"./a.flac\"");
  EXPECT_EQ(ReadFile(dir_.File("out.cue")), expected);
}

TEST_F(CuesheetCliTest, ImportsFromStandardInputAndExportsInTheSameRun) {
  options_.stdin_data = kCdSheet;
  const RunResult r =
      Run({"--no-cued-seekpoints", "--import-cuesheet-from=-", "--export-cuesheet-to=-", "a.flac"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kCdExport);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(FindBlock(ReadBlocks(flac_), FLAC__METADATA_TYPE_CUESHEET), nullptr);
}

TEST_F(CuesheetCliTest, FailedImportLeavesTheFileAlone) {
  WriteFile(dir_.File("bad.cue"), "TRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 02 123456\n");
  const FileSnapshot before = Snapshot(flac_);
  RunResult r = Run({"--import-cuesheet-from=bad.cue", "a.flac"});
  EXPECT_EQ(r.err,
            "a.flac: ERROR: while parsing cuesheet \"bad.cue\" on line 3: illegal INDEX offset "
            "(not of the form MM:SS:FF)\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Snapshot(flac_), before);

  ASSERT_EQ(Run({"--no-cued-seekpoints", "--import-cuesheet-from=a.cue", "a.flac"}).status, 0);
  const FileSnapshot with_cuesheet = Snapshot(flac_);
  r = Run({"--import-cuesheet-from=a.cue", "a.flac"});
  EXPECT_EQ(r.err, "a.flac: ERROR: FLAC file already has CUESHEET block\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Snapshot(flac_), with_cuesheet);
}

TEST_F(CuesheetCliTest, SampleNumbersOutsideCdAudio) {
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
  WriteFile(dir_.File("b.cue"), std::string(kCdSheet) + "REM FLAC__lead-in 0\n");
  const RunResult r = Run(
      {"--no-cued-seekpoints", "--import-cuesheet-from=b.cue", "--export-cuesheet-to=-", "a.flac"});
  EXPECT_EQ(r.err,
            "a.flac: WARNING cuesheet \"b.cue\" is not audio CD compliant: CD-DA cue sheet must "
            "have a lead-in length of at least 2 seconds\n");
  EXPECT_EQ(r.status, 0);
  // No longer a CD sheet: positions are sample numbers.
  EXPECT_NE(r.out.find("    INDEX 01 112896\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("REM FLAC__lead-in 0\n"), std::string::npos) << r.out;
}

TEST_F(CuesheetCliTest, CuePointsBecomeSeekpoints) {
  RunResult r = Run({"--import-cuesheet-from=a.cue", "a.flac"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const auto blocks = ReadBlocks(flac_);
  const FLAC__StreamMetadata* table = FindBlock(blocks, FLAC__METADATA_TYPE_SEEKTABLE);
  ASSERT_NE(table, nullptr);
  std::vector<uint64_t> samples;
  for (unsigned i = 0; i < table->data.seek_table.num_points; ++i) {
    samples.push_back(table->data.seek_table.points[i].sample_number);
  }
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
  ASSERT_TRUE(MakeFlacFile(flac_, spec_));
  WriteFile(dir_.File("b.cue"), "TRACK 01 AUDIO\nINDEX 01 0\nINDEX 02 1:30.5\n");
  options_.env["LC_ALL"] = "fr_FR.ISO-8859-1";
  options_.env["LOCPATH"] = locales;
  const RunResult r = Run(
      {"--no-cued-seekpoints", "--import-cuesheet-from=b.cue", "--export-cuesheet-to=-", "a.flac"});
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("    INDEX 02 4344000\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0);
}

TEST_F(CuesheetCliTest, ExportFailures) {
  RunResult r = Run({"--export-cuesheet-to=-", "a.flac"});
  EXPECT_EQ(r.err, "a.flac: ERROR: FLAC file has no CUESHEET block\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);

  ASSERT_EQ(Run({"--no-cued-seekpoints", "--import-cuesheet-from=a.cue", "a.flac"}).status, 0);
  r = Run({"--export-cuesheet-to=/dev/full", "a.flac"});
  EXPECT_EQ(r.err, "a.flac: ERROR: can't write export file /dev/full: No space left on device\n");
  EXPECT_EQ(r.status, 1);

  // Exporting over the FLAC file itself would destroy its audio.
  const FileSnapshot before = Snapshot(flac_);
  ASSERT_EQ(symlink("a.flac", dir_.File("link.cue").c_str()), 0);
  for (const char* target : {"a.flac", "link.cue", "./a.flac"}) {
    r = Run({std::string("--export-cuesheet-to=") + target, "a.flac"});
    EXPECT_EQ(r.err, std::string("a.flac: ERROR: can't open export file ") + target +
                         ": it is the FLAC file itself\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(Snapshot(flac_), before);
}

}  // namespace
