// Cue sheet import and export, end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>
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
  WriteFile(dir_.File("seconds.cue"), "TRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 02 2:03.5\n");
  // Far past the end of the twelve seconds of audio.
  WriteFile(dir_.File("late.cue"),
            "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 50:00:00\n");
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

// The CUESHEET block of a FLAC file as stored, header included; empty when
// there is none.
std::string CuesheetBlockBytes(const std::string& path) {
  const std::string bytes = ReadFile(path);
  size_t at = 0, length = 0;
  if (!FindRawBlock(bytes, FLAC__METADATA_TYPE_CUESHEET, &at, &length)) return "";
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
  const AudioSpec cd_mono_odd = format(44100, 16, 1, 44100 * 12 + 100);
  const AudioSpec hi_res = format(44100, 24, 2, 44100 * 12);
  const AudioSpec dvd = format(48000, 16, 2, 48000 * 12);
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
    ASSERT_TRUE(MakeFlacFile(flac_, c.format));
    ASSERT_TRUE(MakeFlacFile(dir_.File("b.flac"), c.format));
    WriteFile(dir_.File("sheet.cue"), c.sheet);
    RunResult r = Run({"--no-cued-seekpoints", "--import-cuesheet-from=sheet.cue",
                       "--export-cuesheet-to=exported.cue", "a.flac"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"--no-cued-seekpoints", "--import-cuesheet-from=exported.cue", "b.flac"});
    EXPECT_EQ(r.status, 0) << r.err << ReadFile(dir_.File("exported.cue"));
    const std::string block = CuesheetBlockBytes(flac_);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(CuesheetBlockBytes(dir_.File("b.flac")), block)
        << ReadFile(dir_.File("exported.cue"));
  }
}

TEST_F(CuesheetCliTest, FileNameWithALineBreakStaysOnTheFileLine) {
  spec_.sample_rate = 48000;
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
  EXPECT_EQ(CuesheetBlockBytes(flac_), CuesheetBlockBytes(dir_.File(name)));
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
  spec_.total_samples = 48000 * 100;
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
