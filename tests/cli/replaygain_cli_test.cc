// --add-replay-gain and --scan-replay-gain, end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/replaygain_entries.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/unprivileged_dir.h"

namespace {

std::vector<std::string> Comments(const std::string& path) {
  return FirstCommentEntries(path);
}

// Groups: 1 the path, 2 and 3 the album's gain and peak, 4 and 5 the track's. The pattern has no
// newline, so a line must be cut out of the output before it is matched.
const std::regex kScanLine(
    "(.*): (-?[0-9]+\\.[0-9]{6}) ([0-9]\\.[0-9]{6}) "
    "(-?[0-9]+\\.[0-9]{6}) ([0-9]\\.[0-9]{6})");

// Makes two unlike tracks for each test, the default signal and a quieter noise, so that their
// track gains differ while they share one album. The default spec is kept in a member for the test
// that makes a file elsewhere.
class ReplayGainCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spec_.total_samples = 44100;
    ASSERT_TRUE(MakeFlacFile(a_, spec_));
    AudioSpec quiet = spec_;
    quiet.amplitude = 0.1;
    quiet.signal = Signal::kNoise;
    ASSERT_TRUE(MakeFlacFile(b_, quiet));
  }

  AudioSpec spec_;
  // Declared ahead of the paths, whose initializers use it.
  TempDir dir_;
  std::string a_ = dir_.File("a.flac");
  std::string b_ = dir_.File("b.flac");
};

TEST_F(ReplayGainCliTest, ScanPrintsAlbumThenTrackValuesAndChangesNothing) {
  const FileSnapshot before_a = Snapshot(a_), before_b = Snapshot(b_);
  const RunResult r = RunTagsmith({"--scan-replay-gain", a_, b_});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const size_t split = r.out.find('\n');
  ASSERT_NE(split, std::string::npos) << r.out;
  // The length taken for the second line below counts on this final newline: its 2 covers the
  // newline between the lines and this one.
  ASSERT_EQ(r.out.back(), '\n');
  const std::string first = r.out.substr(0, split);
  const std::string second = r.out.substr(split + 1, r.out.size() - split - 2);
  // The matches point into the strings they were made from, so both lines are kept in named
  // variables for as long as the groups are read.
  std::smatch ma, mb;
  ASSERT_TRUE(std::regex_match(first, ma, kScanLine)) << r.out;
  ASSERT_TRUE(std::regex_match(second, mb, kScanLine)) << r.out;
  EXPECT_EQ(ma[1], a_);
  EXPECT_EQ(mb[1], b_);
  EXPECT_EQ(ma[2], mb[2]);  // one album
  EXPECT_EQ(ma[3], mb[3]);
  EXPECT_NE(ma[4], mb[4]);  // two tracks
  // The louder track decides the album.
  EXPECT_EQ(ma[3], ma[5]);
  EXPECT_EQ(Snapshot(a_), before_a);
  EXPECT_EQ(Snapshot(b_), before_b);
}

TEST_F(ReplayGainCliTest, AddingTwiceLeavesOneOfEachAtTheEnd) {
  // The old gain, in lower case, has to be replaced: the title and five new tags make six, in the
  // second round as in the first.
  ASSERT_TRUE(SetFirstComments(a_, {"TITLE=Song", "replaygain_track_gain=+9.00 dB"}));
  const std::string frames = AudioFrames(a_);
  for (int round = 0; round < 2; ++round) {
    const RunResult r = RunTagsmith({"--add-replay-gain", a_, b_});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
  }
  const std::vector<std::string> tags = Comments(a_);
  ASSERT_EQ(tags.size(), 6u);
  EXPECT_EQ(tags[0], "TITLE=Song");
  EXPECT_TRUE(EndsWithEntries(tags, kReplayGain1Entries));
  EXPECT_EQ(Comments(b_).size(), 5u);
  EXPECT_TRUE(EndsWithEntries(Comments(b_), kReplayGain1Entries));
  EXPECT_EQ(AudioFrames(a_), frames);

  // What was stored is what a scan prints, rounded as the tags are.
  const RunResult scan = RunTagsmith({"--scan-replay-gain", a_, b_});
  std::smatch m;
  const std::string line = scan.out.substr(0, scan.out.find('\n'));
  ASSERT_TRUE(std::regex_match(line, m, kScanLine)) << scan.out;
  char gain[64];
  // Builds the whole tag as text, sign included, so a scanned -8.750000 has to be stored as "-8.75
  // dB". The entry is at index 2, after the title and the reference loudness.
  snprintf(gain, sizeof gain, "REPLAYGAIN_TRACK_GAIN=%+2.2f dB", atof(m[4].str().c_str()));
  EXPECT_EQ(tags[2], gain);
}

TEST_F(ReplayGainCliTest, OtherOperationsRunFirstAndEachReplayGainOperationRuns) {
  const RunResult r =
      RunTagsmith({"--add-replay-gain", "--scan-replay-gain", "--add-padding=3000", a_});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // A dot does not match a newline, so this allows a single line: the scan prints one, and adding
  // tags or padding prints nothing.
  EXPECT_TRUE(std::regex_match(r.out, std::regex(a_ + ": .*\n"))) << r.out;
  bool padded = false;
  for (const BlockPtr& block : ReadBlocks(a_)) {
    // The limit is below the 3000 bytes asked for because the tags are written after the padding
    // is added and may take their room from it.
    padded |= block->type == FLAC__METADATA_TYPE_PADDING && block->length >= 2000;
  }
  EXPECT_TRUE(padded);
  const std::vector<std::string> tags = Comments(a_);
  EXPECT_EQ(tags.size(), 5u);
  EXPECT_TRUE(EndsWithEntries(tags, kReplayGain1Entries));
}

TEST_F(ReplayGainCliTest, UnreadableFileStopsTheRunBeforeAnyAnalysis) {
  const FileSnapshot before = Snapshot(a_);
  // The good file comes first, so it would already be changed if files were tagged as they are
  // reached.
  const RunResult r = RunTagsmith({"--add-replay-gain", a_, dir_.File("missing.flac")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Snapshot(a_), before);
}

TEST_F(ReplayGainCliTest, RewriteUsesPaddingEvenWhenTold) {
  std::vector<BlockPtr> blocks;
  // Far more room than the five tags need, so they can be written without moving the audio.
  blocks.push_back(MakePaddingBlock(4000));
  ASSERT_TRUE(AppendBlocks(a_, std::move(blocks)));
  const FileSnapshot before = Snapshot(a_);
  const RunResult r = RunTagsmith({"--dont-use-padding", "--add-replay-gain", a_});
  EXPECT_EQ(r.status, 0) << r.err;
  const FileSnapshot after = Snapshot(a_);
  // The same size and inode show that the file was edited in place; replacing it with a new file
  // would change the inode.
  EXPECT_EQ(after.bytes.size(), before.bytes.size());
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_TRUE(EndsWithEntries(Comments(a_), kReplayGain1Entries));
}

TEST_F(ReplayGainCliTest, ReadOnlyFileKeepsItsMode) {
  // Not even the owner may write, so the run has to get past the mode and leave it as it was.
  ASSERT_EQ(chmod(a_.c_str(), 0440), 0);
  const RunResult r = RunTagsmith({"--add-replay-gain", "--preserve-modtime", a_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(a_).mode, 0440u);
  EXPECT_TRUE(EndsWithEntries(Comments(a_), kReplayGain1Entries));
}

TEST_F(ReplayGainCliTest, ReadOnlyFileKeepsItsModeWhenTheRewriteFails) {
  // Changing the owner of a file to another user takes root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a second user";
  const UnprivilegedDir dir;
  if (!dir.usable()) GTEST_SKIP() << dir.why_unusable();
  const std::string folder = dir.File("music");
  // The folder stays root's, with mode 0755: the second user can read in it but cannot create the
  // temporary file that the rewrite needs.
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);  // whatever the umask
  const std::string c = folder + "/c.flac";
  ASSERT_TRUE(MakeFlacFile(c, spec_));
  // The file belongs to the user who runs the tool, so that user may change its mode; the failure
  // then comes from the folder alone.
  ASSERT_EQ(chown(c.c_str(), UnprivilegedUid(), UnprivilegedUid()), 0);
  ASSERT_EQ(chmod(c.c_str(), 0444), 0);
  const FileSnapshot before = Snapshot(c);
  const RunResult r = RunTagsmith({"--add-replay-gain", c}, dir.Options());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, c + ": ERROR: cannot create a temporary file in " + folder +
                       "/: Permission denied\n" + c +
                       ": ERROR: writing tags (FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE)\n");
  // The mode must be 0444 again even though the write failed, and the contents untouched.
  EXPECT_EQ(Snapshot(c), before);
}

}  // namespace
