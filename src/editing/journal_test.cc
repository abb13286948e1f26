#include "editing/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <xxhash.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/flac_ptr.h"
#include "editing/edit_session.h"
#include "support/fixtures.h"
#include "support/session_edits.h"
#include "support/temp_dir.h"

namespace {

constexpr int kKilled = 77;

// Ends the process as a kill does (no destructor runs, nothing is cleaned up)
// right before its change to the disk number kill_at (counted from 0), or,
// with halfway, after the first half of that change when it is a write.
class KillingFileSystem : public FileSystem {
 public:
  int kill_at = -1;
  bool halfway = false;
  // A write past the page cache fails with EINVAL, as some file systems
  // refuse it only there.
  bool refuse_direct = false;
  int refused = 0;
  std::vector<std::string> changes;

  int Open(int folder, const char* name, int flags, mode_t mode) override {
    if (flags & O_CREAT) Change("create");
    return FileSystem::Open(folder, name, flags, mode);
  }
  ssize_t WriteAt(int fd, const void* data, size_t size, off_t offset) override {
    if (refuse_direct && (fcntl(fd, F_GETFL) & O_DIRECT) != 0) {
      ++refused;
      errno = EINVAL;
      return -1;
    }
    if (halfway && Next() == kill_at && size > 1) {
      // Where a kill stops a write: at a page boundary of the file.
      const off_t page = sysconf(_SC_PAGESIZE);
      const off_t cut =
          std::max<off_t>((offset + static_cast<off_t>(size) / 2) / page * page, offset + 1);
      FileSystem::WriteAt(fd, data, static_cast<size_t>(cut - offset), offset);
      _exit(kKilled);
    }
    Change("write");
    return FileSystem::WriteAt(fd, data, size, offset);
  }
  int Sync(int fd) override {
    Change("sync");
    return FileSystem::Sync(fd);
  }
  int SyncData(int fd) override {
    Change("sync");
    return FileSystem::SyncData(fd);
  }
  int SetAttribute(int fd, const char* name, const void* value, size_t size) override {
    Change("mark");
    return FileSystem::SetAttribute(fd, name, value, size);
  }
  int RemoveAttribute(int fd, const char* name) override {
    Change("unmark");
    return FileSystem::RemoveAttribute(fd, name);
  }
  int Unlink(int folder, const char* name) override {
    Change("unlink");
    return FileSystem::Unlink(folder, name);
  }

 private:
  int Next() const { return static_cast<int>(changes.size()); }
  void Change(const char* what) {
    if (!halfway && Next() == kill_at) _exit(kKilled);
    changes.push_back(what);
  }
};

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=old"}));
    blocks.push_back(MakePaddingBlock(65536));
    ASSERT_TRUE(MakeFlacFile(path_, AudioSpec{}, blocks));
    ASSERT_TRUE(std::filesystem::create_directory(dir_.File("sub")));
    ASSERT_EQ(link(path_.c_str(), other_.c_str()), 0);
    old_ = ReadFile(path_);
  }

  // Sets TITLE to value through a session on fs, as a run on name would.
  static bool SetTitle(const std::string& name, FileSystem& fs, const std::string& value,
                       std::string* err = nullptr) {
    testing::internal::CaptureStderr();
    const bool ok = SetTitleInSession(name, fs, value);
    const std::string printed = testing::internal::GetCapturedStderr();
    if (err != nullptr) *err = printed;
    return ok;
  }

  // Runs the edit in a child that fs ends; returns its exit status.
  int KilledEdit(KillingFileSystem& fs) {
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      SetTitle(path_, fs, big_);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // What a session opened for writing on name (another link) says and does.
  static std::string OpenThrough(const std::string& name, bool* opened) {
    testing::internal::CaptureStderr();
    {
      EditSession session(name.c_str(), EditAccess::kWrite);
      *opened = session.Open();
    }
    return testing::internal::GetCapturedStderr();
  }

  std::string Journal() const {
    struct stat st;
    stat(path_.c_str(), &st);
    char hex[32];
    snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(st.st_ino));
    return dir_.File(std::string("a.flac.tagsmith-journal-") + hex);
  }

  // The change that writes the file: the last write, after the journal's.
  static size_t FileWrite(const std::vector<std::string>& changes) {
    const auto last = std::find(changes.rbegin(), changes.rend(), "write");
    return static_cast<size_t>(changes.rend() - last) - 1;
  }

  static bool Marked(const std::string& path) {
    return getxattr(path.c_str(), kLeftoverMark, nullptr, 0) >= 0;
  }

  TempDir dir_;
  std::string path_ = dir_.File("a.flac");
  std::string other_ = dir_.File("sub/other.flac");  // a second hard link
  std::string old_;
  // More than a page, within the padding: written in place, journaled.
  const std::string big_ = std::string(10000, 'x');
};

TEST_F(JournalTest, AWriteOfMoreThanAPageIsJournaledAndLeavesNothingBehind) {
  KillingFileSystem fs;
  std::string err;
  ASSERT_TRUE(SetTitle(path_, fs, big_, &err)) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(ReadFile(path_).size(), old_.size()) << "not written in place";
  const std::vector<std::string> order(fs.changes.begin(), fs.changes.end());
  // The journal, synced with its name, before the file's first byte; the
  // file synced before the journal goes.
  const std::vector<std::string> expected = {"mark",  "create", "write",  "sync",  "sync",
                                             "write", "sync",   "unlink", "unmark"};
  if (order != expected) {
    std::string got;
    for (const std::string& c : order) got += c + " ";
    ADD_FAILURE() << got;
  }
  EXPECT_EQ(FolderContents(dir_.path()), (std::vector<std::string>{"a.flac", "sub"}));
  EXPECT_FALSE(Marked(path_));
}

// A kill before each change of the journaled write, and in the middle of each
// write: the next session, through the other hard link in another folder,
// finds a whole journal by the mark on the inode and puts the old bytes back,
// removes a journal cut short, and the file is then the old or the new one.
TEST_F(JournalTest, AKillAtAnyMomentLeavesTheOldOrTheNewFileAfterTheNextSession) {
  if (setxattr(path_.c_str(), "user.probe", "1", 1, 0) != 0) {
    GTEST_SKIP() << "no user attributes here, so no mark to find the journal through another "
                    "folder: "
                 << strerror(errno);
  }
  removexattr(path_.c_str(), "user.probe");
  KillingFileSystem probe;
  ASSERT_TRUE(SetTitle(path_, probe, big_));
  const std::string new_bytes = ReadFile(path_);
  int torn_before = 0, put_back = 0;
  for (size_t at = 0; at < probe.changes.size(); ++at) {
    for (bool halfway : {false, true}) {
      if (halfway && probe.changes[at] != "write") continue;
      const std::string what =
          std::to_string(at) + " " + probe.changes[at] + (halfway ? " halfway" : "");
      WriteFile(path_, old_);  // the same inode, both links
      for (const std::string& name : FolderContents(dir_.path())) {
        if (name != "a.flac" && name != "sub") unlink(dir_.File(name).c_str());
      }
      removexattr(path_.c_str(), kLeftoverMark);
      KillingFileSystem fs;
      fs.kill_at = static_cast<int>(at);
      fs.halfway = halfway;
      ASSERT_EQ(KilledEdit(fs), kKilled) << what;
      const std::string left = ReadFile(path_);
      torn_before += left != old_ && left != new_bytes;
      bool opened = false;
      const std::string err = OpenThrough(other_, &opened);
      EXPECT_TRUE(opened) << what << ": " << err;
      const std::string now = ReadFile(path_);
      EXPECT_TRUE(now == old_ || now == new_bytes) << what << ": " << err;
      if (err.find("WARNING: an earlier edit of the file was interrupted; the bytes it replaced "
                   "were put back from ") != std::string::npos) {
        ++put_back;
        EXPECT_EQ(now, old_) << what;
      } else {
        EXPECT_EQ(err, "") << what;
      }
      EXPECT_EQ(FolderContents(dir_.path()), (std::vector<std::string>{"a.flac", "sub"})) << what;
      EXPECT_FALSE(Marked(path_)) << what;
    }
  }
  EXPECT_GT(torn_before, 0) << "no kill tore the file: the check cannot fail";
  EXPECT_GT(put_back, 0);
}

// The journal stays when the file was changed since the kill: the next session
// refuses the file, says what to do, and changes nothing.
TEST_F(JournalTest, AFileChangedSinceTheKillIsRefusedWithTheJournalKept) {
  KillingFileSystem probe;
  ASSERT_TRUE(SetTitle(path_, probe, big_));
  WriteFile(path_, old_);
  KillingFileSystem fs;
  fs.kill_at = static_cast<int>(FileWrite(probe.changes));
  fs.halfway = true;
  ASSERT_EQ(KilledEdit(fs), kKilled);
  const std::string journal = Journal();
  ASSERT_NE(ReadFile(journal), "");
  // Another program writes over the region meanwhile.
  std::string theirs = ReadFile(path_);
  theirs[60] ^= 1;
  WriteFile(path_, theirs);
  bool opened = true;
  const std::string err = OpenThrough(path_, &opened);
  EXPECT_FALSE(opened);
  EXPECT_EQ(err, path_ +
                     ": ERROR: an earlier edit of the file was interrupted, and the file was "
                     "changed since; the bytes that edit replaced are kept in " +
                     journal + ": check the file, then remove that journal and run again\n");
  EXPECT_EQ(ReadFile(path_), theirs);
  EXPECT_NE(ReadFile(journal), "");
  ASSERT_EQ(unlink(journal.c_str()), 0);
  // Removed by the person who checked the file, it no longer stands in the way.
  EXPECT_EQ(OpenThrough(path_, &opened), "");
  EXPECT_TRUE(opened);
  EXPECT_FALSE(Marked(path_));
}

// A journal of an earlier format, with CRC-32 checksums (version 1) or XXH3
// ones without padding (version 2), is put back as one of today's: the file a
// kill tore is the old one again.
TEST_F(JournalTest, AJournalOfAnEarlierFormatIsPutBack) {
  const auto put = [](std::string* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
  };
  for (const uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    const int sum_bytes = version == 1 ? 4 : 8;
    const auto sum = [version](const std::string& bytes) -> uint64_t {
      if (version == 1) {
        return crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                     static_cast<uInt>(bytes.size()));
      }
      return XXH3_64bits(bytes.data(), bytes.size());
    };
    // The region from byte 100 on, over three pieces (cut at 4096 and 8192);
    // the kill left the first two new.
    const size_t offset = 100, length = 10000;
    const std::string old_region = old_.substr(offset, length);
    const std::string new_region(length, 'y');
    std::string torn = old_;
    torn.replace(offset, 8192 - offset, new_region, 0, 8192 - offset);
    WriteFile(path_, torn);
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    std::string journal = "tagsmith journal";
    put(&journal, version, 4);
    put(&journal, 4096, 4);  // the piece size
    put(&journal, st.st_dev, 8);
    put(&journal, st.st_ino, 8);
    put(&journal, static_cast<uint64_t>(st.st_size), 8);
    put(&journal, offset, 8);
    put(&journal, length, 8);
    put(&journal, st.st_mode & 07777, 4);
    put(&journal, 0, 4);  // no capability
    put(&journal, sum(journal), sum_bytes);
    std::string body = old_region;
    for (const auto& [from, to] :
         {std::pair{0, 3996}, std::pair{3996, 8092}, std::pair{8092, 10000}}) {
      put(&body, sum(new_region.substr(from, to - from)), sum_bytes);
    }
    put(&body, sum(body), sum_bytes);
    WriteFile(Journal(), journal + body);

    bool opened = false;
    const std::string err = OpenThrough(path_, &opened);
    EXPECT_TRUE(opened);
    EXPECT_EQ(err, path_ +
                       ": WARNING: an earlier edit of the file was interrupted; the bytes it "
                       "replaced were put back from " +
                       Journal() + "\n");
    EXPECT_EQ(ReadFile(path_), old_);
    EXPECT_EQ(FolderContents(dir_.path()), (std::vector<std::string>{"a.flac", "sub"}));
  }
}

// Where the file system refuses a write past the page cache only when it is
// made, the journal is written through the page cache instead, without a
// word, and puts the old bytes back after a kill as before.
TEST_F(JournalTest, AJournalRefusedPastThePageCacheIsWrittenThroughIt) {
  KillingFileSystem probe;
  probe.refuse_direct = true;
  std::string err;
  ASSERT_TRUE(SetTitle(path_, probe, big_, &err));
  EXPECT_EQ(err, "");
  EXPECT_GT(probe.refused, 0) << "the journal was not written past the page cache first";
  WriteFile(path_, old_);
  KillingFileSystem fs;
  fs.refuse_direct = true;
  fs.kill_at = static_cast<int>(FileWrite(probe.changes));
  fs.halfway = true;
  ASSERT_EQ(KilledEdit(fs), kKilled);
  ASSERT_NE(ReadFile(path_), old_) << "the kill did not tear the file";
  bool opened = false;
  err = OpenThrough(path_, &opened);
  EXPECT_TRUE(opened);
  EXPECT_NE(err.find("WARNING: an earlier edit of the file was interrupted"), std::string::npos)
      << err;
  EXPECT_EQ(ReadFile(path_), old_);
  EXPECT_EQ(FolderContents(dir_.path()), (std::vector<std::string>{"a.flac", "sub"}));
}

// A run that only reads (a listing, a show) would read the torn file: it puts
// the journal back first, through the other hard link as through the name.
TEST_F(JournalTest, ARunThatOnlyReadsPutsTheJournalBackFirst) {
  if (setxattr(path_.c_str(), "user.probe", "1", 1, 0) != 0) {
    GTEST_SKIP() << "no user attributes here, so no mark: " << strerror(errno);
  }
  removexattr(path_.c_str(), "user.probe");
  KillingFileSystem probe;
  ASSERT_TRUE(SetTitle(path_, probe, big_));
  const size_t file_write = FileWrite(probe.changes);
  WriteFile(path_, old_);
  KillingFileSystem fs;
  fs.kill_at = static_cast<int>(file_write);
  fs.halfway = true;
  ASSERT_EQ(KilledEdit(fs), kKilled);
  ASSERT_NE(ReadFile(path_), old_) << "the kill did not tear the file";
  testing::internal::CaptureStderr();
  ChainPtr chain(FLAC__metadata_chain_new());
  EXPECT_EQ(ReadChain(chain.get(), other_.c_str()), ChainRead::kIntact);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING: an earlier edit of the file was interrupted"), std::string::npos)
      << err;
  EXPECT_EQ(ReadFile(path_), old_);
  EXPECT_EQ(FolderContents(dir_.path()), (std::vector<std::string>{"a.flac", "sub"}));

  // So does a session that reads locked, as a ReplayGain scan does.
  WriteFile(path_, old_);
  KillingFileSystem again;
  again.kill_at = static_cast<int>(file_write);
  again.halfway = true;
  ASSERT_EQ(KilledEdit(again), kKilled);
  ASSERT_NE(ReadFile(path_), old_);
  testing::internal::CaptureStderr();
  {
    EditSession session(other_.c_str(), EditAccess::kReadLocked);
    EXPECT_TRUE(session.Open());
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFile(path_), old_);
  EXPECT_EQ(FolderContents(dir_.path()), (std::vector<std::string>{"a.flac", "sub"}));
}

}  // namespace
