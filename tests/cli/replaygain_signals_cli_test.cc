// SIGINT or SIGTERM at any moment of --add-replay-gain over several albums
// leaves every file whole: the old file or the new one, never a torn one,
// and no temporary file, also while other threads analyse the next album
// as a file is written.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/unprivileged_dir.h"

namespace {

struct Tally {
  int ended_by_signal = 0;
  int into_a_write = 0;  // signals sent while a temporary file was there
  int new_files = 0;
  int old_files = 0;
};

class ReplayGainSignalTest : public ::testing::Test {
 protected:
  // Three albums of three files, without padding, so that every write
  // rewrites the file, each file with a second hard link outside the
  // albums, so that the new bytes are copied back into its inode.
  void SetUp() override {
    ASSERT_EQ(mkdir(dir_.File("links").c_str(), 0755), 0);
    for (const char* album : {"A", "B", "C"}) {
      ASSERT_EQ(mkdir(dir_.File(album).c_str(), 0755), 0);
      albums_.push_back(dir_.File(album));
      for (int track = 1; track <= 3; ++track) {
        AudioSpec spec;
        spec.total_samples = 44100 / 2 * track;
        spec.signal = Signal::kNoise;
        spec.amplitude = 0.1 * track;
        const std::string name = std::string(album) + "/0" + std::to_string(track) + ".flac";
        std::vector<BlockPtr> blocks;
        blocks.push_back(MakeVorbisCommentBlock({"TITLE=" + name}));
        ASSERT_TRUE(MakeFlacFile(dir_.File(name), spec, blocks));
        const std::string second = dir_.File("links/" + std::string(album) + std::to_string(track));
        ASSERT_EQ(link(dir_.File(name).c_str(), second.c_str()), 0);
        File file{dir_.File(name), second, ReadFile(dir_.File(name)), {}, {}, {}};
        file.old_tags = FirstCommentEntries(file.path);
        file.frames = AudioFrames(file.path);
        files_.push_back(std::move(file));
      }
    }
    // The new tags, from a run that nothing interrupts.
    const auto started = std::chrono::steady_clock::now();
    const RunResult r = RunTagsmith(Args());
    run_time_ = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(r.status, 0) << r.err;
    for (File& file : files_) {
      file.new_tags = FirstCommentEntries(file.path);
      ASSERT_NE(file.new_tags, file.old_tags);
      ASSERT_GT(ReadFile(file.path).size(), file.old_bytes.size()) << "not a rewrite";
    }
  }

  std::vector<std::string> Args() const {
    std::vector<std::string> args = {"--add-replay-gain"};
    args.insert(args.end(), albums_.begin(), albums_.end());
    return args;
  }

  // Into the same inodes, which keeps the links.
  void PutOldFilesBack() {
    for (const File& file : files_) WriteFile(file.path, file.old_bytes);
  }

  bool WriteUnderWay() const {
    for (const std::string& album : albums_) {
      if (FolderContents(album).size() != 3) return true;
    }
    return false;
  }

  // Signals `rounds` runs at random moments, half of them anywhere in the
  // run and half as soon as a write is seen under way, and checks each file.
  Tally Interrupt(int rounds) {
    Tally tally;
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto whole_run = std::chrono::duration_cast<std::chrono::microseconds>(run_time_ * 3 / 2);
    std::uniform_int_distribution<long> anywhere(0, std::max<long>(whole_run.count(), 1000));
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      PutOldFilesBack();
      const int signal = round % 2 == 0 ? SIGINT : SIGTERM;
      const bool into_a_write = round % 4 >= 2;
      RunOptions options;
      // One worker: it analyses the next album while this one is written.
      options.env["TAGSMITH_JOBS"] = round % 3 == 0 ? "2" : "1";
      BackgroundRun run(Args(), options);
      if (into_a_write) {
        while (!run.Ended() && !WriteUnderWay()) {
        }
        if (!run.Ended()) ++tally.into_a_write;
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(anywhere(random)));
      }
      kill(run.pid(), signal);
      const RunResult r = run.Finish();
      if (r.status == 128 + signal) {
        ++tally.ended_by_signal;
      } else {
        EXPECT_EQ(r.status, 0) << r.err;
      }
      for (const File& file : files_) {
        const std::vector<std::string> tags = FirstCommentEntries(file.path);
        if (tags == file.new_tags) {
          ++tally.new_files;
        } else {
          EXPECT_EQ(tags, file.old_tags) << file.path;
          ++tally.old_files;
        }
        EXPECT_TRUE(AudioFrames(file.path) == file.frames) << file.path;
        struct stat st = {}, linked = {};
        EXPECT_EQ(stat(file.path.c_str(), &st), 0);
        EXPECT_EQ(stat(file.link.c_str(), &linked), 0);
        EXPECT_EQ(st.st_ino, linked.st_ino) << file.path << " lost its link";
      }
      for (const std::string& album : albums_) {
        EXPECT_EQ(FolderContents(album).size(), 3u) << album << " holds a temporary file";
      }
      if (HasFailure()) break;
    }
    return tally;
  }

  struct File {
    std::string path;
    std::string link;
    std::string old_bytes;
    std::vector<std::string> old_tags;
    std::vector<std::string> new_tags;
    std::string frames;
  };

  TempDir dir_;
  std::vector<std::string> albums_;
  std::vector<File> files_;
  std::chrono::steady_clock::duration run_time_{};
};

TEST_F(ReplayGainSignalTest, EveryFileIsOldOrNewWhateverTheMoment) {
  const Tally tally = Interrupt(60);
  EXPECT_GT(tally.ended_by_signal, 0) << "no signal arrived before a run ended";
  EXPECT_GT(tally.into_a_write, 0) << "no signal was sent into a write";
}

// The same over many more rounds, for a soak; run by hand
// (--gtest_also_run_disabled_tests).
TEST_F(ReplayGainSignalTest, DISABLED_EveryFileIsOldOrNewOverManyRounds) {
  const Tally tally = Interrupt(2000);
  printf("%d runs ended by the signal, %d signals into a write, %d files new, %d old\n",
         tally.ended_by_signal, tally.into_a_write, tally.new_files, tally.old_files);
}

// A file its owner may not write is made writable only for the write and
// given its mode back before a stop signal can end the run: SIGTERM as soon
// as it is seen writable never leaves it so.
TEST(ReplayGainModeSignalTest, AReadOnlyFileIsNeverLeftWritable) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a second user";
  const UnprivilegedDir dir;
  if (!dir.usable()) GTEST_SKIP() << dir.why_unusable();
  // The user's own folder, which takes the temporary file of a rewrite.
  const std::string folder = dir.File("music");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(chown(folder.c_str(), UnprivilegedUid(), UnprivilegedUid()), 0);
  const std::string file = folder + "/a.flac";
  AudioSpec spec;
  spec.total_samples = 44100 * 2;
  spec.signal = Signal::kNoise;
  ASSERT_TRUE(MakeFlacFile(file, spec));
  ASSERT_EQ(chown(file.c_str(), UnprivilegedUid(), UnprivilegedUid()), 0);
  const std::string old_bytes = ReadFile(file);
  const std::string frames = AudioFrames(file);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    WriteFile(file, old_bytes);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    BackgroundRun run({"--add-replay-gain", file}, dir.Options());
    for (struct stat st = {}; !run.Ended();) {
      if (stat(file.c_str(), &st) == 0 && (st.st_mode & 0200) != 0) {
        kill(run.pid(), SIGTERM);
        break;
      }
    }
    const RunResult r = run.Finish();
    EXPECT_TRUE(r.status == 0 || r.status == 128 + SIGTERM) << r.status << " " << r.err;
    if (r.status == 0) {
      EXPECT_NE(ReadFile(file), old_bytes) << "written";
    }
    struct stat st = {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_TRUE(AudioFrames(file) == frames);
  }
}

}  // namespace
