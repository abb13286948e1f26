// Seek points added through the command line: where the table goes, what it
// holds, and files left alone when the points cannot be placed.
#include <FLAC/format.h>
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"

namespace {

class SeekpointsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spec_.total_samples = 441000;  // ten seconds in frames of 1152 samples
    ASSERT_TRUE(MakeFlacFile(dir_.File("a.flac"), spec_));
    ASSERT_TRUE(MakeFlacFile(dir_.File("b.flac"), spec_));
  }
  // Runs in the temporary folder, so file names in messages stay short.
  RunResult Run(const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir_.path();
    return RunTagsmith(args, options);
  }
  // The sample numbers of the file's table, which must be block 1.
  std::vector<uint64_t> Table(const std::string& name) {
    const std::vector<BlockPtr> blocks = ReadBlocks(dir_.File(name));
    if (blocks.size() < 2 || blocks[1]->type != FLAC__METADATA_TYPE_SEEKTABLE) {
      ADD_FAILURE() << name << " has no SEEKTABLE as block 1";
      return {};
    }
    const auto& table = blocks[1]->data.seek_table;
    std::vector<uint64_t> samples;
    for (unsigned i = 0; i < table.num_points; ++i) {
      samples.push_back(table.points[i].sample_number);
    }
    return samples;
  }

  AudioSpec spec_;
  TempDir dir_;
};

const uint64_t kPlaceholder = FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER;

TEST_F(SeekpointsCliTest, AddsEveryOptionsPointsToOneTable) {
  const std::string frames = AudioFrames(dir_.File("a.flac"));
  const RunResult r = Run({"--add-seekpoint=4s", "--add-seekpoint=X", "--add-seekpoint=100",
                           "--add-seekpoint=5000", "--add-seekpoint=X", "a.flac", "b.flac"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  // 4 s at 44.1 kHz: 0, 176400 and 352800, moved to their frames' starts; the
  // point at 100 shares the first frame with 0 and becomes a placeholder.
  const std::vector<uint64_t> expected = {
      0, 4608, 176256, 352512, kPlaceholder, kPlaceholder, kPlaceholder};
  EXPECT_EQ(Table("a.flac"), expected);
  EXPECT_EQ(Table("b.flac"), expected);
  EXPECT_EQ(AudioFrames(dir_.File("a.flac")), frames);
}

TEST_F(SeekpointsCliTest, RunsAfterTheOtherOperationsOfTheFile) {
  // Given first, the points are still placed after --set-total-samples has
  // made the total unknown; the file is then left as it was.
  const FileSnapshot before = Snapshot(dir_.File("a.flac"));
  const RunResult r = Run({"--add-seekpoint=10x", "--set-total-samples=0", "a.flac"});
  EXPECT_EQ(r.err,
            "WARNING: undocumented option --set-total-samples should be used with caution,\n"
            "         only for repairing a damaged STREAMINFO block\n"
            "a.flac: ERROR: cannot add seekpoints because STREAMINFO block does not specify "
            "total_samples\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Snapshot(dir_.File("a.flac")), before);
}

TEST_F(SeekpointsCliTest, FailedFileIsLeftAloneAndTheNextIsWritten) {
  // b.flac is damaged in the middle of its audio.
  std::string bytes = ReadFile(dir_.File("b.flac"));
  for (size_t i = 0; i < 8; ++i) bytes[bytes.size() / 2 + i] ^= 0x55;
  WriteFile(dir_.File("b.flac"), bytes);
  const FileSnapshot before = Snapshot(dir_.File("b.flac"));
  const RunResult r = Run({"--add-seekpoint=1s", "b.flac", "a.flac"});
  EXPECT_EQ(r.err,
            "b.flac: ERROR (--add-seekpoint) decoding file (FLAC__STREAM_DECODER_ABORTED)\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Snapshot(dir_.File("b.flac")), before);
  EXPECT_EQ(Table("a.flac").size(), 10u);
}

}  // namespace
