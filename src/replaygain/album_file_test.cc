#include "replaygain/album_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/flac_ptr.h"
#include "editing/comment_block.h"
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
                 FileSystem* fs, const std::vector<AlbumFile*>& files = {}) {
  GainRunOptions options;
  options.fs = fs;
  options.files = files;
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

// Files the run's other operations wrote, here by a rewrite (no padding),
// are handed on: an adopted session goes on with the new file, opened once
// in all; a file closed after its write is opened again and must be as the
// write left it.
TEST_F(AlbumFileTest, FilesHandedOnFromAnEarlierWriteAreReadAsWritten) {
  for (const bool adopt : {true, false}) {
    SCOPED_TRACE(adopt ? "adopted" : "closed");
    TempDir dir;
    std::vector<std::string> names;
    for (const std::string& name : names_) {
      names.push_back(dir.File(name.substr(name.rfind('/') + 1)));
      WriteFile(names.back(), ReadFile(name));
    }
    CountingFileSystem fs;
    std::vector<std::unique_ptr<AlbumFile>> files;
    std::vector<AlbumFile*> album;
    for (const std::string& name : names) {
      auto session = std::make_unique<EditSession>(name.c_str(), EditAccess::kWrite, fs);
      session->GoOnAfterWrites();
      ASSERT_TRUE(session->Open());
      ChainPtr chain(FLAC__metadata_chain_new());
      ASSERT_NE(LoadChain(*session, chain.get()), ChainRead::kFailed);
      IteratorPtr it(FLAC__metadata_iterator_new());
      FLAC__metadata_iterator_init(it.get(), chain.get());
      FLAC__StreamMetadata* block = FindVorbisComment(it.get());
      ASSERT_NE(block, nullptr);
      char entry[] = "EDITED=1";
      ASSERT_TRUE(FLAC__metadata_object_vorbiscomment_append_comment(
          block, {sizeof entry - 1, reinterpret_cast<FLAC__byte*>(entry)}, true));
      ASSERT_TRUE(SaveEditedChain(*session, chain.get(), false, nullptr));
      files.push_back(std::make_unique<AlbumFile>(name, fs));
      if (adopt) {
        files.back()->Adopt(std::move(session));
      } else {
        files.back()->ExpectIdentity(session->file().identity);
      }
      album.push_back(files.back().get());
    }
    if (!adopt) {
      ASSERT_TRUE(SetFirstComments(names[1], {"TITLE=changed"}));
    }
    const Outcome outcome = RunAlbum(names, false, false, adopt ? 0 : 100, &fs, album);
    for (size_t i = 0; i < names.size(); ++i) {
      const std::vector<std::string> entries = FirstCommentEntries(names[i], i == 2);
      if (adopt) {
        EXPECT_EQ(fs.opens[names[i]], 1) << names[i];
        ASSERT_EQ(entries.size(), 6u) << names[i];
        EXPECT_EQ(entries[0], "EDITED=1");
      } else if (i != 1) {
        EXPECT_EQ(entries, std::vector<std::string>{"EDITED=1"}) << names[i];
      }
    }
    EXPECT_EQ(outcome.ok, adopt);
    EXPECT_EQ(outcome.err,
              adopt ? "" : names[1] + ": ERROR: the file changed after it was first read\n");
  }
}

}  // namespace
