// Whatever goes wrong while a file is written, the file on disk is either
// untouched or completely written, and its audio frames never change.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/unprivileged_dir.h"

namespace {

// A change libFLAC can write over the old bytes, one that forces a rewrite of
// the whole file through a temporary file, and the rewrite of an Ogg FLAC
// file (every write of one is).
enum class Change { kInPlace, kWholeFile, kOgg };

std::string ChangeOption(Change change) {
  switch (change) {
    case Change::kInPlace:
      return "--set-min-blocksize=16";
    case Change::kWholeFile:
      return "--add-padding=200000";
    case Change::kOgg:
      break;
  }
  return "--remove-all";
}

class WriteSafetyTest : public ::testing::TestWithParam<Change> {
 protected:
  // Makes `parent`/music/a.flac (or a.oga); folder_ and file_ name them.
  void MakeMusicFolder(const std::string& parent) {
    folder_ = parent + "/music";
    ASSERT_TRUE(std::filesystem::create_directory(folder_));
    name_ = GetParam() == Change::kOgg ? "a.oga" : "a.flac";
    file_ = folder_ + "/" + name_;
    spec_.total_samples = 44100;
    spec_.ogg = GetParam() == Change::kOgg;
    // Larger than the room the full disk leaves, also without new padding.
    if (spec_.ogg) spec_.signal = Signal::kNoise;
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=t"}));
    ASSERT_TRUE(MakeFlacFile(file_, spec_, blocks));
  }

  // The run either failed and left the file as it was, or succeeded and
  // wrote the change; the audio frames are the same either way.
  void ExpectUntouchedOrWritten(const RunResult& r, const FileSnapshot& before) {
    const FileSnapshot after = Snapshot(file_);
    EXPECT_EQ(AudioFrames(file_), AudioFramesOfBytes(before.bytes));
    std::vector<int32_t> samples;
    EXPECT_TRUE(DecodeSamples(file_, spec_.ogg, &samples));
    EXPECT_TRUE(samples == SynthesizeSamples(spec_));
    if (r.status == 0) {
      EXPECT_NE(after.bytes, before.bytes);
    } else {
      EXPECT_EQ(after.bytes, before.bytes) << r.err;
      EXPECT_NE(r.err.find(name_ + ": ERROR: writing FLAC file, status = "), std::string::npos)
          << r.err;
    }
  }

  AudioSpec spec_;
  std::string name_;
  std::string folder_;
  std::string file_;
};

TEST_P(WriteSafetyTest, ReadOnlyFileIsLeftAlone) {
  if (geteuid() != 0 && getuid() == UnprivilegedUid()) GTEST_SKIP() << "needs a second user";
  const UnprivilegedDir dir;
  if (!dir.usable()) GTEST_SKIP() << dir.why_unusable();
  ASSERT_NO_FATAL_FAILURE(MakeMusicFolder(dir.path()));
  ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
  ASSERT_EQ(chmod(file_.c_str(), 0444), 0);
  const FileSnapshot before = Snapshot(file_);
  const RunResult r = RunTagsmith({ChangeOption(GetParam()), file_}, dir.Options());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(Snapshot(file_), before);
  const std::string report = file_ +
                             ": ERROR: writing FLAC file, status = "
                             "\"FLAC__METADATA_CHAIN_STATUS_NOT_WRITABLE\"\n"
                             "\nThe FLAC file does not have write permissions.\n";
  ASSERT_GE(r.err.size(), report.size());
  EXPECT_EQ(r.err.substr(r.err.size() - report.size()), report);
}

TEST_P(WriteSafetyTest, ReadOnlyFolderAllowsOnlyInPlaceWrites) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  const UnprivilegedDir dir;
  if (!dir.usable()) GTEST_SKIP() << dir.why_unusable();
  ASSERT_NO_FATAL_FAILURE(MakeMusicFolder(dir.path()));
  ASSERT_EQ(chown(file_.c_str(), UnprivilegedUid(), UnprivilegedUid()), 0);
  ASSERT_EQ(chmod(folder_.c_str(), 0555), 0);
  const FileSnapshot before = Snapshot(file_);
  const RunResult r = RunTagsmith({ChangeOption(GetParam()), file_}, dir.Options());
  EXPECT_EQ(r.status, GetParam() == Change::kInPlace ? 0 : 1) << r.err;
  ExpectUntouchedOrWritten(r, before);
  EXPECT_EQ(FolderContents(folder_), std::vector<std::string>{name_});
}

TEST_P(WriteSafetyTest, FullDiskLeavesTheFileWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small filesystem";
  const TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeMusicFolder(dir.path()));
  const std::string original = ReadFile(file_);
  std::filesystem::remove(file_);
  // Room for the file and a little more, not for a second copy of it.
  const std::string size = "size=" + std::to_string(original.size() + 64 * 1024);
  if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, size.c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{folder_};
  WriteFile(file_, original);
  const FileSnapshot before = Snapshot(file_);
  const RunResult r = RunTagsmith({ChangeOption(GetParam()), file_});
  EXPECT_EQ(r.status, GetParam() == Change::kInPlace ? 0 : 1) << r.err;
  ExpectUntouchedOrWritten(r, before);
  EXPECT_EQ(FolderContents(folder_), std::vector<std::string>{name_});
}

INSTANTIATE_TEST_SUITE_P(Writes, WriteSafetyTest,
                         ::testing::Values(Change::kInPlace, Change::kWholeFile, Change::kOgg),
                         [](const auto& info) {
                           return info.param == Change::kInPlace     ? "InPlace"
                                  : info.param == Change::kWholeFile ? "WholeFile"
                                                                     : "OggFlac";
                         });

// A rewrite goes through a temporary file that is renamed over the original,
// so killing the program at any moment leaves the old or the new file.
TEST(KilledRewriteTest, LeavesOldOrNewFile) {
  for (bool ogg : {false, true}) {
    TempDir dir;
    const std::string file = dir.File(ogg ? "big.oga" : "big.flac");
    AudioSpec spec;
    spec.total_samples = 44100 * 60;
    spec.signal = Signal::kNoise;
    spec.compression_level = 0;
    spec.ogg = ogg;
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=t"}));
    blocks.push_back(MakeApplicationBlock("abcd", "data"));
    ASSERT_TRUE(MakeFlacFile(file, spec, blocks));
    const std::string original = ReadFile(file);
    const std::string frames = AudioFrames(file);
    // Native: a PADDING block larger than any the file has. Ogg FLAC: the
    // APPLICATION block removed; every Ogg FLAC write is a rewrite.
    const std::string change = ogg ? "--remove" : "--add-padding=300000";
    const std::string option = ogg ? "--block-type=APPLICATION" : "--dont-use-padding";
    for (int delay_us : {0, 500, 2000, 5000, 10000, 20000, 40000}) {
      const std::string what = std::string(ogg ? "Ogg FLAC" : "native") + ", killed after " +
                               std::to_string(delay_us) + " us";
      WriteFile(file, original);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const char* argv[] = {"tagsmith", change.c_str(), option.c_str(), file.c_str(), nullptr};
        const char* envp[] = {"LC_ALL=C", nullptr};
        freopen("/dev/null", "w", stderr);
        execve(TAGSMITH_BINARY, const_cast<char**>(argv), const_cast<char**>(envp));
        _exit(127);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      const std::string now = ReadFile(file);
      if (now == original) continue;
      const auto blocks_now = ReadBlocks(file, ogg);
      ASSERT_FALSE(blocks_now.empty()) << what;
      if (ogg) {
        std::vector<int32_t> samples;
        EXPECT_TRUE(DecodeSamples(file, true, &samples)) << what;
        EXPECT_TRUE(samples == SynthesizeSamples(spec)) << what;
        for (const BlockPtr& block : blocks_now) {
          EXPECT_NE(block->type, FLAC__METADATA_TYPE_APPLICATION) << what;
        }
      } else {
        EXPECT_EQ(AudioFramesOfBytes(now), frames) << what;
        EXPECT_EQ(blocks_now.back()->length, 300000u) << what;
      }
    }
  }
}

}  // namespace
