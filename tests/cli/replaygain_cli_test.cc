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
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/test_locales.h"
#include "support/unprivileged_dir.h"

namespace {

std::vector<std::string> Comments(const std::string& path) {
  return FirstCommentEntries(path);
}

// The five entries a run stores, in their order and formats.
bool EndsWithReplayGainTags(const std::vector<std::string>& tags) {
  static const std::regex kPatterns[] = {
      std::regex("REPLAYGAIN_REFERENCE_LOUDNESS=89\\.0 dB"),
      std::regex("REPLAYGAIN_TRACK_GAIN=[+-][0-9]+\\.[0-9]{2} dB"),
      std::regex("REPLAYGAIN_TRACK_PEAK=[0-9]\\.[0-9]{8}"),
      std::regex("REPLAYGAIN_ALBUM_GAIN=[+-][0-9]+\\.[0-9]{2} dB"),
      std::regex("REPLAYGAIN_ALBUM_PEAK=[0-9]\\.[0-9]{8}"),
  };
  if (tags.size() < 5) return false;
  for (size_t i = 0; i < 5; ++i) {
    if (!std::regex_match(tags[tags.size() - 5 + i], kPatterns[i])) return false;
  }
  return true;
}

const std::regex kScanLine(
    "(.*): (-?[0-9]+\\.[0-9]{6}) ([0-9]\\.[0-9]{6}) "
    "(-?[0-9]+\\.[0-9]{6}) ([0-9]\\.[0-9]{6})");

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
  ASSERT_EQ(r.out.back(), '\n');
  const std::string first = r.out.substr(0, split);
  const std::string second = r.out.substr(split + 1, r.out.size() - split - 2);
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
  EXPECT_TRUE(EndsWithReplayGainTags(tags));
  EXPECT_EQ(Comments(b_).size(), 5u);
  EXPECT_TRUE(EndsWithReplayGainTags(Comments(b_)));
  EXPECT_EQ(AudioFrames(a_), frames);

  // What was stored is what a scan prints, rounded as the tags are.
  const RunResult scan = RunTagsmith({"--scan-replay-gain", a_, b_});
  std::smatch m;
  const std::string line = scan.out.substr(0, scan.out.find('\n'));
  ASSERT_TRUE(std::regex_match(line, m, kScanLine)) << scan.out;
  char gain[64];
  snprintf(gain, sizeof gain, "REPLAYGAIN_TRACK_GAIN=%+2.2f dB", atof(m[4].str().c_str()));
  EXPECT_EQ(tags[2], gain);
}

TEST_F(ReplayGainCliTest, OtherOperationsRunFirstAndEachReplayGainOperationRuns) {
  const RunResult r =
      RunTagsmith({"--add-replay-gain", "--scan-replay-gain", "--add-padding=3000", a_});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::regex_match(r.out, std::regex(a_ + ": .*\n"))) << r.out;
  bool padded = false;
  for (const BlockPtr& block : ReadBlocks(a_)) {
    padded |= block->type == FLAC__METADATA_TYPE_PADDING && block->length >= 2000;
  }
  EXPECT_TRUE(padded);
  const std::vector<std::string> tags = Comments(a_);
  EXPECT_EQ(tags.size(), 5u);
  EXPECT_TRUE(EndsWithReplayGainTags(tags));
}

TEST_F(ReplayGainCliTest, MismatchedFilesChangeNothing) {
  AudioSpec other = spec_;
  other.sample_rate = 48000;
  const std::string c = dir_.File("c.flac");
  ASSERT_TRUE(MakeFlacFile(c, other));
  const FileSnapshot before_a = Snapshot(a_), before_c = Snapshot(c);
  const RunResult r = RunTagsmith({"--add-replay-gain", a_, c});
  EXPECT_EQ(r.err,
            c + ": ERROR: sample rate of 48000 Hz does not match previous files' 44100 Hz\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Snapshot(a_), before_a);
  EXPECT_EQ(Snapshot(c), before_c);
}

TEST_F(ReplayGainCliTest, UnreadableFileStopsTheRunBeforeAnyAnalysis) {
  const FileSnapshot before = Snapshot(a_);
  const RunResult r = RunTagsmith({"--add-replay-gain", a_, dir_.File("missing.flac")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Snapshot(a_), before);
}

TEST_F(ReplayGainCliTest, RewriteUsesPaddingEvenWhenTold) {
  std::vector<BlockPtr> blocks;
  blocks.push_back(MakePaddingBlock(4000));
  ASSERT_TRUE(AppendBlocks(a_, std::move(blocks)));
  const FileSnapshot before = Snapshot(a_);
  const RunResult r = RunTagsmith({"--dont-use-padding", "--add-replay-gain", a_});
  EXPECT_EQ(r.status, 0) << r.err;
  const FileSnapshot after = Snapshot(a_);
  EXPECT_EQ(after.bytes.size(), before.bytes.size());
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_TRUE(EndsWithReplayGainTags(Comments(a_)));
}

TEST_F(ReplayGainCliTest, ReadOnlyFileKeepsItsMode) {
  ASSERT_EQ(chmod(a_.c_str(), 0440), 0);
  const RunResult r = RunTagsmith({"--add-replay-gain", "--preserve-modtime", a_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(a_).mode, 0440u);
  EXPECT_TRUE(EndsWithReplayGainTags(Comments(a_)));
}

TEST_F(ReplayGainCliTest, ReadOnlyFileKeepsItsModeWhenTheRewriteFails) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a second user";
  const UnprivilegedDir dir;
  if (!dir.usable()) GTEST_SKIP() << dir.why_unusable();
  const std::string folder = dir.File("music");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);  // whatever the umask
  const std::string c = folder + "/c.flac";
  ASSERT_TRUE(MakeFlacFile(c, spec_));
  ASSERT_EQ(chown(c.c_str(), UnprivilegedUid(), UnprivilegedUid()), 0);
  ASSERT_EQ(chmod(c.c_str(), 0444), 0);
  const FileSnapshot before = Snapshot(c);
  const RunResult r = RunTagsmith({"--add-replay-gain", c}, dir.Options());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, c + ": ERROR: cannot create a temporary file in " + folder +
                       "/: Permission denied\n" + c +
                       ": ERROR: writing tags (FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE)\n");
  EXPECT_EQ(Snapshot(c), before);
}

TEST_F(ReplayGainCliTest, WorkerCountChangesNoOutput) {
  std::vector<std::string> names;
  for (int i = 0; i < 9; ++i) {
    AudioSpec spec = spec_;
    spec.total_samples = 3000 + 9000 * i;
    spec.frequency = 100.0 * (i + 1);
    spec.amplitude = 0.1 * (i + 1);
    names.push_back(dir_.File(std::to_string(i) + ".flac"));
    ASSERT_TRUE(MakeFlacFile(names.back(), spec));
  }
  std::vector<std::string> args = {"--scan-replay-gain"};
  args.insert(args.end(), names.begin(), names.end());
  RunOptions one, many, bad;
  one.env["TAGSMITH_JOBS"] = "1";
  many.env["TAGSMITH_JOBS"] = "6";
  bad.env["TAGSMITH_JOBS"] = "lots";
  const RunResult r1 = RunTagsmith(args, one), r6 = RunTagsmith(args, many);
  const RunResult r_all = RunTagsmith(args), r_bad = RunTagsmith(args, bad);
  EXPECT_EQ(r1.status, 0);
  EXPECT_EQ(r1.err, "");
  EXPECT_EQ(r6.out, r1.out);
  EXPECT_EQ(r_all.out, r1.out);
  EXPECT_EQ(r_bad.out, r1.out);
  EXPECT_EQ(r_bad.err, "");

  // Two broken files: only the first is reported, whoever met it first.
  for (int i : {2, 6}) {
    std::string bytes = ReadFile(names[i]);
    for (size_t k = bytes.size() / 2; k < bytes.size() / 2 + 64; ++k) bytes[k] = ~bytes[k];
    WriteFile(names[i], bytes);
  }
  args[0] = "--add-replay-gain";
  std::vector<FileSnapshot> before;
  for (const std::string& name : names) before.push_back(Snapshot(name));
  // Each other file of the album is named as left out.
  std::string err = names[2] + ": ERROR: during analysis (decoding file)\n";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i != 2)
      err += names[i] + ": ERROR: --add-replay-gain left out: " + names[2] +
             ", of the same album, failed\n";
  }
  for (const RunOptions* options : {&one, &many}) {
    const RunResult r = RunTagsmith(args, *options);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(Snapshot(names[i]), before[i]) << i;
  }
}

// Many workers under a descriptor limit that one file at a time fits: the
// run waits for descriptors instead of failing, and prints the same.
TEST_F(ReplayGainCliTest, DescriptorLimitChangesNoOutput) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime needs descriptors of its own (it checks memory
  // through a pipe), which a process out of descriptors cannot give it.
  GTEST_SKIP() << "not under the sanitizers";
#endif
  std::vector<std::string> args = {"--scan-replay-gain"};
  for (int i = 0; i < 40; ++i) {
    AudioSpec spec = spec_;
    spec.total_samples = 4410 * (1 + i % 7);
    spec.frequency = 50.0 * (i + 1);
    args.push_back(dir_.File(std::to_string(i) + ".flac"));
    ASSERT_TRUE(MakeFlacFile(args.back(), spec));
  }
  RunOptions one, limited;
  one.env["TAGSMITH_JOBS"] = "1";
  limited.env["TAGSMITH_JOBS"] = "64";
  limited.max_descriptors = 8;
  const RunResult expected = RunTagsmith(args, one);
  ASSERT_EQ(expected.status, 0);
  RunResult r = RunTagsmith(args, limited);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.status, 0);

  args[0] = "--add-replay-gain";
  r = RunTagsmith(args, limited);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  for (size_t i = 1; i < args.size(); ++i) {
    EXPECT_TRUE(EndsWithReplayGainTags(Comments(args[i]))) << args[i];
  }
}

TEST_F(ReplayGainCliTest, ScanFollowsTheLocale) {
  const std::string locales = CompiledLocalePath("de_DE", "UTF-8");
  if (locales.empty()) GTEST_SKIP() << "cannot build a locale with a decimal comma";
  RunOptions options;
  options.env["LOCPATH"] = locales;
  options.env["LC_ALL"] = "de_DE.UTF-8";
  const RunResult scan = RunTagsmith({"--scan-replay-gain", a_}, options);
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_TRUE(std::regex_match(scan.out, std::regex(a_ + ": -?[0-9]+,[0-9]{6} [0-9],[0-9]{6} "
                                                         "-?[0-9]+,[0-9]{6} [0-9],[0-9]{6}\n")))
      << scan.out;
  const RunResult add = RunTagsmith({"--add-replay-gain", a_}, options);
  EXPECT_EQ(add.status, 0) << add.err;
  EXPECT_TRUE(EndsWithReplayGainTags(Comments(a_)));
}

}  // namespace
