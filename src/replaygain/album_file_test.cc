#include "replaygain/album_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "replaygain/r128_ops.h"
#include "replaygain/replaygain_ops.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

// Counts the opens of each name and can run a hook before one of them (the
// n'th open of a name, from 1). The decodes open files on several threads.
class CountingFileSystem : public FileSystem {
 public:
  std::map<std::string, int> opens;
  std::string hook_name;
  int hook_at = 0;
  std::function<void()> hook;

  int Open(int folder, const char* name, int flags, mode_t mode) override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const int n = ++opens[name];
      if (hook && name == hook_name && n == hook_at) hook();
    }
    return FileSystem::Open(folder, name, flags, mode);
  }

 private:
  std::mutex mutex_;
};

struct Outcome {
  bool ok = false;
  std::string err;
};

// One album's run step by step, as the run of a library drives it, with hold
// files held open.
Outcome RunAlbum(const std::vector<std::string>& names, bool r128, bool scan_only, size_t hold,
                 FileSystem* fs) {
  GainRunOptions options;
  options.fs = fs;
  options.threads = 2;
  std::unique_ptr<AlbumRun> run = r128 ? R128GainAlbum(names, nullptr, scan_only, options)
                                       : ReplayGainAlbum(names, nullptr, scan_only, options);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Outcome outcome;
  outcome.ok = run->Read(!scan_only, &hold) && run->Check();
  if (outcome.ok) {
    run->Analyze(2);
    outcome.ok = run->Finish();
  }
  run->Close();
  fflush(stdout);
  testing::internal::GetCapturedStdout();
  outcome.err = testing::internal::GetCapturedStderr();
  return outcome;
}

class AlbumFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      AudioSpec spec;
      spec.total_samples = 22050;
      spec.amplitude = 0.1 * (i + 1);
      spec.ogg = i == 2;
      names_.push_back(dir_.File(std::to_string(i) + (spec.ogg ? ".oga" : ".flac")));
      ASSERT_TRUE(MakeFlacFile(names_.back(), spec));
    }
  }

  TempDir dir_;
  std::vector<std::string> names_;
};

// Held, a file is opened once for its first read, decode and write, in
// either version, native or Ogg; not held, once for each of the three.
TEST_F(AlbumFileTest, EachFileIsOpenedOnceWhileHeld) {
  for (const bool r128 : {false, true}) {
    for (const bool scan_only : {false, true}) {
      for (const size_t hold : {size_t{100}, size_t{0}}) {
        CountingFileSystem fs;
        const Outcome outcome = RunAlbum(names_, r128, scan_only, hold, &fs);
        EXPECT_TRUE(outcome.ok) << outcome.err;
        const int expected = hold > 0 ? 1 : scan_only ? 2 : 3;
        for (const std::string& name : names_) {
          EXPECT_EQ(fs.opens[name], expected)
              << name << " r128 " << r128 << " scan " << scan_only << " hold " << hold;
        }
      }
    }
  }
}

// A file not held that changes between its reads is refused: before its
// decode, the album fails with nothing written; before its write, that file
// alone keeps what it had.
TEST_F(AlbumFileTest, AFileChangedBetweenItsOpensIsRefused) {
  std::vector<std::string> before;
  for (const std::string& name : names_) before.push_back(ReadFile(name));
  const std::string changed = names_[1];
  {
    CountingFileSystem fs;
    fs.hook_name = changed;
    fs.hook_at = 2;  // the decode
    fs.hook = [&] { ASSERT_TRUE(SetFirstComments(changed, {"TITLE=changed"})); };
    const Outcome outcome = RunAlbum(names_, false, false, 0, &fs);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.err,
              changed + ": ERROR: during analysis (the file changed after it was first read)\n");
    EXPECT_TRUE(ReadFile(names_[0]) == before[0]);
    EXPECT_TRUE(ReadFile(names_[2]) == before[2]);
  }
  {
    CountingFileSystem fs;
    fs.hook_name = changed;
    fs.hook_at = 3;  // the write
    fs.hook = [&] { ASSERT_TRUE(SetFirstComments(changed, {"TITLE=again"})); };
    const Outcome outcome = RunAlbum(names_, false, false, 0, &fs);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.err, changed +
                               ": ERROR: the file changed while it was being edited; nothing was "
                               "written\n");
    EXPECT_EQ(FirstCommentEntries(changed), std::vector<std::string>{"TITLE=again"});
    EXPECT_EQ(FirstCommentEntries(names_[0]).size(), 5u);
    EXPECT_EQ(FirstCommentEntries(names_[2], true).size(), 5u);
  }
}

}  // namespace
