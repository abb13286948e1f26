#include "editing/edit_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/flac_ptr.h"
#include "support/fixtures.h"
#include "support/session_edits.h"
#include "support/temp_dir.h"

namespace {

// Passes every call on, notes its name, and can change what some calls do.
class ScriptedFileSystem : public FileSystem {
 public:
  std::vector<std::string> calls;
  int writes = 0;
  bool lock_held_elsewhere = false;
  bool folder_unreadable = false;
  bool refuse_rename_over_the_file = false;
  std::string file_base;
  int signal_during_write = 0;  // raised at the first write, when not 0
  int fail_write_from = -1;     // writes counted from 0 fail from this one on
  struct Write {
    off_t offset;
    size_t size;
  };
  std::vector<Write> write_spans;
  int creations = 0;  // opens with O_CREAT

  int Open(int folder, const char* name, int flags, mode_t mode) override {
    calls.push_back("Open");
    if (flags & O_CREAT) ++creations;
    if (folder_unreadable && (flags & O_DIRECTORY) && !(flags & O_PATH)) {
      errno = EACCES;
      return -1;
    }
    return FileSystem::Open(folder, name, flags, mode);
  }
  int TryLock(int fd) override {
    calls.push_back("TryLock");
    if (lock_held_elsewhere) {
      errno = EWOULDBLOCK;
      return -1;
    }
    return FileSystem::TryLock(fd);
  }
  ssize_t WriteAt(int fd, const void* data, size_t size, off_t offset) override {
    calls.push_back("WriteAt");
    if (signal_during_write != 0 && writes == 0) raise(signal_during_write);
    if (fail_write_from >= 0 && writes >= fail_write_from) {
      errno = EIO;
      return -1;
    }
    ++writes;
    write_spans.push_back({offset, size});
    return FileSystem::WriteAt(fd, data, size, offset);
  }
  // Another program's change of the file, made at the first call named
  // meddle_on after the session was handed the edited chain (armed).
  std::function<void()> meddle;
  std::string meddle_on = "ReadAt";
  bool armed = false;
  void Meddle(const char* call) {
    if (armed && meddle && meddle_on == call) {
      armed = false;
      meddle();
    }
  }
  ssize_t ReadAt(int fd, void* data, size_t size, off_t offset) override {
    Meddle("ReadAt");
    return FileSystem::ReadAt(fd, data, size, offset);
  }
  // "Stat" is a look at the file's status, through its descriptor or by name.
  int Stat(int fd, struct stat* st) override {
    Meddle("Stat");
    return FileSystem::Stat(fd, st);
  }
  int StatAt(int folder, const char* name, struct stat* st, int flags) override {
    Meddle("Stat");
    return FileSystem::StatAt(folder, name, st, flags);
  }
  int Sync(int fd) override {
    calls.push_back("Sync");
    return FileSystem::Sync(fd);
  }
  int SyncFileSystem(int fd) override {
    calls.push_back("SyncFileSystem");
    return FileSystem::SyncFileSystem(fd);
  }
  int Rename(int folder, const char* from, const char* to) override {
    calls.push_back("Rename");
    if (refuse_rename_over_the_file && to == file_base) {
      errno = EPERM;
      return -1;
    }
    return FileSystem::Rename(folder, from, to);
  }
};

class EditSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=old"}));
    blocks.push_back(MakePaddingBlock(4096));
    ASSERT_TRUE(MakeFlacFile(path_, AudioSpec{}, blocks));
  }

  // Sets TITLE to value (a value longer than the padding forces a whole-file
  // rewrite) through a session on fs; err gets what it printed (a death test
  // takes it itself: capture false).
  bool SetTitle(FileSystem& fs, const std::string& value, std::string* err = nullptr,
                bool capture = true, const std::function<void()>& before_write = nullptr) {
    if (capture) testing::internal::CaptureStderr();
    const bool ok = SetTitleInSession(path_, fs, value, before_write);
    if (capture) {
      const std::string printed = testing::internal::GetCapturedStderr();
      if (err != nullptr) *err = printed;
    }
    return ok;
  }

  std::vector<std::string> Entries() { return FirstCommentEntries(path_); }

  TempDir dir_;
  std::string path_ = dir_.File("a.flac");
  const std::string big_ = std::string(10000, 'x');
};

// Only the bytes that differ are written: a one-tag edit of a small file
// touches one page, in one positioned write, with no journal; the padding
// that stays padding is not written again.
TEST_F(EditSessionTest, AnEditThatFitsIsOnePositionedWriteWithinAPage) {
  ScriptedFileSystem fs;
  const std::string frames = AudioFrames(path_);
  ASSERT_TRUE(SetTitle(fs, "a longer title"));
  ASSERT_EQ(fs.write_spans.size(), 1u);
  const off_t page = sysconf(_SC_PAGESIZE);
  const auto& w = fs.write_spans[0];
  EXPECT_EQ(w.offset / page, (w.offset + static_cast<off_t>(w.size) - 1) / page)
      << w.size << " bytes from byte " << w.offset;
  EXPECT_LT(w.size, 100u) << "the unchanged bytes were written again";
  EXPECT_EQ(fs.creations, 0) << "a journal for a write within one page";
  EXPECT_EQ(Entries(), std::vector<std::string>{"TITLE=a longer title"});
  EXPECT_EQ(AudioFrames(path_), frames);
}

TEST_F(EditSessionTest, ALockHeldElsewhereIsWaitedForThenRefused) {
  setenv("TAGSMITH_LOCK_WAIT", "0", 1);
  ScriptedFileSystem fs;
  fs.lock_held_elsewhere = true;
  const std::string before = ReadFile(path_);
  std::string err;
  EXPECT_FALSE(SetTitle(fs, "new", &err));
  unsetenv("TAGSMITH_LOCK_WAIT");
  EXPECT_EQ(err,
            path_ + ": ERROR: the file is locked by another edit; gave up waiting after 0 s\n");
  EXPECT_EQ(ReadFile(path_), before);
  EXPECT_EQ(std::count(fs.calls.begin(), fs.calls.end(), "WriteAt"), 0);
}

TEST_F(EditSessionTest, TheLockIsTakenOnTheFileThatTheNameStillNames) {
  // Another process holds the lock of the file, then replaces it by a new
  // one (as a rewrite does) and lets go: the waiting session must lock and
  // edit the new file, not the old one.
  const int held = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    usleep(200000);
    const std::string next = dir_.File("next.flac");
    WriteFile(next, ReadFile(path_));
    rename(next.c_str(), path_.c_str());
    _exit(0);  // the lock goes with the descriptor
  }
  close(held);  // the child's copy of the descriptor still holds it
  ScriptedFileSystem fs;
  ASSERT_TRUE(SetTitle(fs, "new"));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(Entries(), std::vector<std::string>{"TITLE=new"});
  EXPECT_GT(std::count(fs.calls.begin(), fs.calls.end(), "TryLock"), 1);
}

TEST_F(EditSessionTest, AFileChangedByAnotherProgramIsNotWritten) {
  EditSession session(path_.c_str(), EditAccess::kWrite);
  ASSERT_TRUE(session.Open());
  ChainPtr chain(FLAC__metadata_chain_new());
  ASSERT_EQ(session.Read(chain.get()), ChainRead::kIntact);
  // Another program, which takes no lock, writes a longer tag meanwhile.
  ASSERT_TRUE(SetFirstComments(path_, {"TITLE=" + big_}));
  const std::string theirs = ReadFile(path_);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SaveEditedChain(session, chain.get(), true, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            path_ + ": ERROR: the file changed while it was being edited; nothing was written\n");
  EXPECT_EQ(ReadFile(path_), theirs);
}

// Another program that takes no lock changes the file after the first check:
// the last look, right before the in-place write, the rename or the
// copy-back, finds it, and the file stays as that program left it.
TEST_F(EditSessionTest, AChangeAfterTheFirstCheckIsFoundBeforeThePointOfNoReturn) {
  // The other program writes right before the in-place write's only look,
  // and while a rewrite copies the audio (after its first look).
  const struct {
    const char* name;
    unsigned padding;
    size_t value_size;
    bool hard_link;
    const char* meddle_on;
  } kCases[] = {
      {"in place, within a page", 4096, 10, false, "Stat"},
      {"in place, through a journal", 65536, 5000, false, "Stat"},
      {"rewrite and rename", 4096, 10000, false, "ReadAt"},
      {"rewrite and copy back", 4096, 10000, true, "ReadAt"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : FolderContents(dir_.path())) unlink(dir_.File(name).c_str());
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=old"}));
    blocks.push_back(MakePaddingBlock(c.padding));
    ASSERT_TRUE(MakeFlacFile(path_, AudioSpec{}, blocks));
    std::vector<std::string> names = {"a.flac"};
    if (c.hard_link) {
      ASSERT_EQ(link(path_.c_str(), dir_.File("other.flac").c_str()), 0);
      names.push_back("other.flac");
    }
    const timespec long_ago[2] = {{1, 0}, {1, 0}};  // so that any write shows
    ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), long_ago, 0), 0);
    std::string theirs;
    ScriptedFileSystem fs;
    fs.meddle_on = c.meddle_on;
    fs.meddle = [this, &theirs] {
      const int fd = open(path_.c_str(), O_RDWR);
      char byte = 0;
      ASSERT_EQ(pread(fd, &byte, 1, 60), 1);
      byte ^= 1;
      ASSERT_EQ(pwrite(fd, &byte, 1, 60), 1);
      close(fd);
      theirs = ReadFile(path_);
    };
    std::string err;
    EXPECT_FALSE(
        SetTitle(fs, std::string(c.value_size, 'y'), &err, true, [&fs] { fs.armed = true; }));
    ASSERT_NE(theirs, "") << "the other program never wrote";
    EXPECT_EQ(err,
              path_ + ": ERROR: the file changed while it was being edited; nothing was written\n");
    EXPECT_TRUE(ReadFile(path_) == theirs) << "the other program's change was lost";
    EXPECT_EQ(FolderContents(dir_.path()), names);
  }
}

TEST_F(EditSessionTest, TheFolderRefusingTheRenameGetsTheBytesCopiedBack) {
  ScriptedFileSystem fs;
  fs.refuse_rename_over_the_file = true;
  fs.file_base = "a.flac";
  struct stat before, after;
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  std::string err;
  ASSERT_TRUE(SetTitle(fs, big_, &err)) << err;
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(Entries() == std::vector<std::string>{"TITLE=" + big_});
  EXPECT_EQ(FolderContents(dir_.path()), std::vector<std::string>{"a.flac"});
}

TEST_F(EditSessionTest, AFolderThatCannotBeReadIsSyncedThroughItsFileSystem) {
  ScriptedFileSystem fs;
  fs.folder_unreadable = true;
  std::string err;
  ASSERT_TRUE(SetTitle(fs, big_, &err)) << err;
  EXPECT_TRUE(Entries() == std::vector<std::string>{"TITLE=" + big_});
  EXPECT_NE(std::find(fs.calls.begin(), fs.calls.end(), "SyncFileSystem"), fs.calls.end());
  EXPECT_EQ(FolderContents(dir_.path()), std::vector<std::string>{"a.flac"});
}

// A copy-back cut off after its first write leaves the complete new file
// under the name the next session looks for, and that session refuses the
// file until the copy is dealt with.
TEST_F(EditSessionTest, AnInterruptedCopyBackIsFoundByTheNextSession) {
  const std::string other = dir_.File("other.flac");
  ASSERT_EQ(link(path_.c_str(), other.c_str()), 0);
  ScriptedFileSystem probe;
  ASSERT_TRUE(SetTitle(probe, big_));
  const std::string expected = ReadFile(path_);
  ASSERT_EQ(unlink(path_.c_str()), 0);
  ASSERT_EQ(unlink(other.c_str()), 0);
  SetUp();
  ASSERT_EQ(link(path_.c_str(), other.c_str()), 0);

  ScriptedFileSystem fs;
  fs.fail_write_from = probe.writes - 1;  // the copy's last write
  std::string err;
  EXPECT_FALSE(SetTitle(fs, big_, &err));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  char inode[32];
  snprintf(inode, sizeof inode, "%llx", static_cast<unsigned long long>(st.st_ino));
  const std::string copy = dir_.File(std::string("a.flac.tagsmith-copy-") + inode);
  EXPECT_NE(err.find("the complete new file is " + copy), std::string::npos) << err;
  ASSERT_EQ(ReadFile(copy), expected);

  // Through a hard link in another folder, the mark on the inode names it.
  ASSERT_TRUE(std::filesystem::create_directory(dir_.File("sub")));
  const std::string linked = dir_.File("sub/linked.flac");
  ASSERT_EQ(link(path_.c_str(), linked.c_str()), 0);
  if (getxattr(path_.c_str(), kLeftoverMark, nullptr, 0) >= 0) {
    // The mark is found among other attributes, and among more names than
    // one list of them holds.
    for (const int others : {0, 1, 60}) {
      SCOPED_TRACE(others);
      for (int i = 0; i < others; ++i) {
        const std::string name = "user.another-attribute-with-a-long-name-" + std::to_string(i);
        ASSERT_EQ(setxattr(path_.c_str(), name.c_str(), "1", 1, 0), 0) << strerror(errno);
      }
      const std::string was = path_;
      path_ = linked;
      ScriptedFileSystem through_link;
      EXPECT_FALSE(SetTitle(through_link, "again", &err));
      path_ = was;
      EXPECT_EQ(err, linked +
                         ": ERROR: an earlier edit was interrupted while copying the new file "
                         "back; the complete file is " +
                         std::filesystem::canonical(dir_.path()).string() + "/" +
                         copy.substr(copy.rfind('/') + 1) +
                         ": put it in place of this one or remove it, then run again\n");
      EXPECT_EQ(std::count(through_link.calls.begin(), through_link.calls.end(), "WriteAt"), 0);
    }
  } else {
    // A filesystem without user attributes: only the name's folder finds it.
    EXPECT_EQ(errno, ENOTSUP) << "no mark on the inode: " << strerror(errno);
  }
  ASSERT_EQ(unlink(linked.c_str()), 0);

  ScriptedFileSystem next;
  EXPECT_FALSE(SetTitle(next, "again", &err));
  EXPECT_EQ(err, path_ +
                     ": ERROR: an earlier edit was interrupted while copying the new file back; "
                     "the complete file is " +
                     copy + ": put it in place of this one or remove it, then run again\n");
  EXPECT_EQ(std::count(next.calls.begin(), next.calls.end(), "WriteAt"), 0);
  // Put in place, the copy is the file, and edits go on.
  ASSERT_EQ(rename(copy.c_str(), path_.c_str()), 0);
  EXPECT_TRUE(SetTitle(next, "again"));
  EXPECT_LT(getxattr(path_.c_str(), kLeftoverMark, nullptr, 0), 0) << "the mark was carried";
}

// A signal that asks the process to stop, arriving as the write begins, waits
// until the file is complete (and has its mode back); the process then ends
// by it. A single write within a page with nothing after it is not held: no
// signal cuts it, and one that comes before it ends the process with the file
// as it was.
TEST_F(EditSessionTest, AStopSignalDuringTheWriteTakesEffectAfterIt) {
  // Forked, so that the child writes the very file the test then reads.
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    const char* what;
    std::string value;
    mode_t mode;
    bool held;
  };
  const Case cases[] = {
      {"the whole file rewritten", big_, 0644, true},
      {"one page, a set-user-ID bit to give back after it", "new", 04644, true},
      {"one page, nothing after it", "new", 0644, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ASSERT_EQ(chmod(path_.c_str(), c.mode), 0);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      ScriptedFileSystem fs;
      fs.signal_during_write = signal;
      EXPECT_EXIT(SetTitle(fs, c.value, nullptr, false), testing::KilledBySignal(signal), "")
          << signal;
      EXPECT_TRUE(Entries() == std::vector<std::string>{"TITLE=" + (c.held ? c.value : "old")})
          << signal;
      struct stat st;
      ASSERT_EQ(stat(path_.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode) << signal;
      EXPECT_EQ(FolderContents(dir_.path()), std::vector<std::string>{"a.flac"}) << signal;
      ASSERT_TRUE(SetFirstComments(path_, {"TITLE=old"}));
      ASSERT_EQ(chmod(path_.c_str(), c.mode), 0);
    }
  }
}

}  // namespace
