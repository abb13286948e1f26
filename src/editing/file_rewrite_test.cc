#include "files/file_rewrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "editing/edit_session.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

// What reaches the disk, as a crash sees it: data, syncs and names.
struct DiskOp {
  enum Kind { kCreate, kWrite, kTruncate, kSyncFile, kSyncFolder, kRename, kUnlink } kind;
  int inode = -1;
  std::string name = {};  // kCreate, kRename (from), kUnlink
  std::string to = {};    // kRename
  off_t offset = 0;       // kWrite; the length for kTruncate
  std::string data = {};  // kWrite
};

// Passes every call on to the real file system and notes what reaches the
// disk. Can fail one call (counted from 0), leave out one sync, and plant a
// symbolic link where the first temporary file is about to be created.
class RecordingFileSystem : public FileSystem {
 public:
  explicit RecordingFileSystem(const std::string& base) { names_[base] = 0; }

  enum class Skip { kNothing, kSyncOfNewFile, kFirstFolderSync };
  Skip skip = Skip::kNothing;
  int fail_call = -1;  // counted from the call after Arm()
  size_t armed_from = SIZE_MAX;
  void Arm() { armed_from = calls.size(); }
  std::string plant_link_to;

  std::vector<DiskOp> ops;
  std::vector<std::string> calls;  // the name of every call made
  struct Creation {
    std::string name;
    int flags;
    mode_t mode;
    size_t call;  // index in calls
  };
  std::vector<Creation> creations;

  int Open(int folder, const char* name, int flags, mode_t mode) override {
    if (Failing("Open")) return -1;
    if ((flags & O_CREAT) && !plant_link_to.empty()) {
      EXPECT_EQ(symlinkat(plant_link_to.c_str(), folder, name), 0);
      plant_link_to.clear();
    }
    const int fd = FileSystem::Open(folder, name, flags, mode);
    if (fd < 0) return fd;
    if (flags & O_DIRECTORY) {
      folder_fds_.insert(fd);
    } else if (flags & O_CREAT) {
      creations.push_back({name, flags, mode, calls.size() - 1});
      inodes_[fd] = next_inode_;
      names_[name] = next_inode_;
      ops.push_back({DiskOp::kCreate, next_inode_++, name});
    } else {
      const char* slash = strrchr(name, '/');
      inodes_[fd] = names_.at(slash == nullptr ? name : slash + 1);
    }
    return fd;
  }
  int Stat(int fd, struct stat* st) override {
    return Failing("Stat") ? -1 : FileSystem::Stat(fd, st);
  }
  ssize_t ReadAt(int fd, void* data, size_t size, off_t offset) override {
    return Failing("ReadAt") ? -1 : FileSystem::ReadAt(fd, data, size, offset);
  }
  ssize_t WriteAt(int fd, const void* data, size_t size, off_t offset) override {
    if (Failing("WriteAt")) return -1;
    const ssize_t n = FileSystem::WriteAt(fd, data, size, offset);
    if (n > 0) {
      DiskOp op{DiskOp::kWrite, inodes_.at(fd)};
      op.offset = offset;
      op.data.assign(static_cast<const char*>(data), static_cast<size_t>(n));
      ops.push_back(op);
    }
    return n;
  }
  int Truncate(int fd, off_t length) override {
    if (Failing("Truncate")) return -1;
    DiskOp op{DiskOp::kTruncate, inodes_.at(fd)};
    op.offset = length;
    ops.push_back(op);
    return FileSystem::Truncate(fd, length);
  }
  int Reserve(int fd, off_t length) override {
    return Failing("Reserve") ? -1 : FileSystem::Reserve(fd, length);
  }
  int Sync(int fd) override {
    if (Failing("Sync")) return -1;
    const bool folder = folder_fds_.count(fd) > 0;
    if (folder && skip == Skip::kFirstFolderSync) {
      skip = Skip::kNothing;
      return 0;
    }
    if (!folder && skip == Skip::kSyncOfNewFile && inodes_.at(fd) == 1) {
      skip = Skip::kNothing;
      return 0;
    }
    ops.push_back({folder ? DiskOp::kSyncFolder : DiskOp::kSyncFile, folder ? -1 : inodes_.at(fd)});
    return FileSystem::Sync(fd);
  }
  int SyncData(int fd) override { return Sync(fd); }
  int Close(int fd) override { return FileSystem::Close(fd); }
  int ChangeOwner(int fd, uid_t owner, gid_t group) override {
    return Failing("ChangeOwner") ? -1 : FileSystem::ChangeOwner(fd, owner, group);
  }
  int ChangeMode(int fd, mode_t mode) override {
    return Failing("ChangeMode") ? -1 : FileSystem::ChangeMode(fd, mode);
  }
  ssize_t ListAttributes(int fd, char* names, size_t size) override {
    return Failing("ListAttributes") ? -1 : FileSystem::ListAttributes(fd, names, size);
  }
  ssize_t GetAttribute(int fd, const char* name, void* value, size_t size) override {
    return Failing("GetAttribute") ? -1 : FileSystem::GetAttribute(fd, name, value, size);
  }
  int SetAttribute(int fd, const char* name, const void* value, size_t size) override {
    return Failing("SetAttribute") ? -1 : FileSystem::SetAttribute(fd, name, value, size);
  }
  int RemoveAttribute(int fd, const char* name) override {
    return Failing("RemoveAttribute") ? -1 : FileSystem::RemoveAttribute(fd, name);
  }
  int SetTimes(int fd, const struct timespec times[2]) override {
    return Failing("SetTimes") ? -1 : FileSystem::SetTimes(fd, times);
  }
  int GetFlags(int fd, unsigned* flags) override {
    return Failing("GetFlags") ? -1 : FileSystem::GetFlags(fd, flags);
  }
  int SetFlags(int fd, unsigned flags) override {
    return Failing("SetFlags") ? -1 : FileSystem::SetFlags(fd, flags);
  }
  int Rename(int folder, const char* from, const char* to) override {
    if (Failing("Rename")) return -1;
    const int result = FileSystem::Rename(folder, from, to);
    if (result == 0) {
      names_[to] = names_.at(from);
      names_.erase(from);
      ops.push_back({DiskOp::kRename, -1, from, to});
    }
    return result;
  }
  int Unlink(int folder, const char* name) override {
    if (Failing("Unlink")) return -1;
    const int result = FileSystem::Unlink(folder, name);
    if (result == 0) {
      names_.erase(name);
      ops.push_back({DiskOp::kUnlink, -1, name});
    }
    return result;
  }

 private:
  bool Failing(const char* call) {
    calls.push_back(call);
    if (fail_call < 0 || calls.size() <= armed_from ||
        calls.size() - 1 - armed_from != static_cast<size_t>(fail_call)) {
      return false;
    }
    errno = EIO;
    return true;
  }

  std::map<std::string, int> names_;  // inode 0 is the old file
  std::map<int, int> inodes_;         // by descriptor
  std::set<int> folder_fds_;
  int next_inode_ = 1;
};

void Apply(const DiskOp& op, std::string* bytes) {
  if (op.kind == DiskOp::kTruncate) bytes->resize(static_cast<size_t>(op.offset));
  if (op.kind != DiskOp::kWrite) return;
  const size_t end = static_cast<size_t>(op.offset) + op.data.size();
  if (bytes->size() < end) bytes->resize(end);
  bytes->replace(static_cast<size_t>(op.offset), op.data.size(), op.data);
}

// A change of names (create, rename, unlink) applied to a folder's names.
void ApplyToNames(const DiskOp& change, std::map<std::string, int>* names) {
  if (change.kind == DiskOp::kCreate) (*names)[change.name] = change.inode;
  if (change.kind == DiskOp::kRename) {
    (*names)[change.to] = names->at(change.name);
    names->erase(change.name);
  }
  if (change.kind == DiskOp::kUnlink) names->erase(change.name);
}

// Every state a crash after each operation can leave, under the usual model:
// a file's writes since its last sync may be lost in part or in whole (those
// kept are a prefix, the last one perhaps torn); the folder's changes since
// its last sync may be lost, the later ones first; a change of names may
// reach the disk before the data it names. Returns a description of the
// first state whose file is neither the old nor the new one (and that leaves
// no complete new copy beside it), or "" when there is none.
std::string FindTornState(const std::vector<DiskOp>& ops, const std::string& base,
                          const std::string& old_bytes, const std::string& new_bytes) {
  for (size_t crash = 0; crash <= ops.size(); ++crash) {
    std::map<int, std::string> synced = {{0, old_bytes}};
    std::map<int, std::vector<const DiskOp*>> unsynced;
    std::vector<const DiskOp*> folder_changes;  // since the last folder sync
    std::map<std::string, int> folder = {{base, 0}};
    for (size_t i = 0; i < crash; ++i) {
      const DiskOp& op = ops[i];
      switch (op.kind) {
        case DiskOp::kWrite:
        case DiskOp::kTruncate:
          unsynced[op.inode].push_back(&op);
          break;
        case DiskOp::kSyncFile:
          for (const DiskOp* w : unsynced[op.inode]) Apply(*w, &synced[op.inode]);
          unsynced[op.inode].clear();
          break;
        case DiskOp::kSyncFolder:
          for (const DiskOp* c : folder_changes) ApplyToNames(*c, &folder);
          folder_changes.clear();
          break;
        default:
          folder_changes.push_back(&op);
      }
    }
    for (size_t reached = 0; reached <= folder_changes.size(); ++reached) {
      std::map<std::string, int> names = folder;
      for (size_t i = 0; i < reached; ++i) ApplyToNames(*folder_changes[i], &names);
      // A complete new copy that survives whatever else was lost.
      bool copy_beside = false;
      for (const auto& [name, inode] : names) {
        if (name != base && synced[inode] == new_bytes) copy_beside = true;
      }
      if (names.count(base) == 0) {
        return "after operation " + std::to_string(crash) + ": the file is gone";
      }
      const int inode = names.at(base);
      const std::vector<const DiskOp*>& pending = unsynced[inode];
      for (size_t kept = 0; kept <= pending.size(); ++kept) {
        for (bool torn : {false, true}) {
          if (torn && kept == pending.size()) continue;
          std::string bytes = synced[inode];
          for (size_t i = 0; i < kept; ++i) Apply(*pending[i], &bytes);
          if (torn) {
            DiskOp half = *pending[kept];
            half.data.resize(half.data.size() / 2);
            Apply(half, &bytes);
          }
          if (bytes != old_bytes && bytes != new_bytes && !copy_beside) {
            return "after operation " + std::to_string(crash) + ", " + std::to_string(reached) +
                   " folder changes on disk, " + std::to_string(kept) + " of " +
                   std::to_string(pending.size()) + " writes kept" + (torn ? " and one torn" : "");
          }
        }
      }
    }
  }
  return "";
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class FileRewriteTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(path_, old_); }

  // Rewrites the file to new_ through fs; the writer reads the old file
  // first, as the real ones do.
  bool Rewrite(RecordingFileSystem& fs, std::string* err = nullptr,
               const FileTimes* times = nullptr) {
    const NewFileWriter write = [this](FILE* old_file, FILE* new_file) {
      std::string seen(old_.size() + 1, '\0');
      if (fread(seen.data(), 1, seen.size(), old_file) != old_.size() || ferror(old_file)) {
        return FLAC__METADATA_CHAIN_STATUS_READ_ERROR;
      }
      return fwrite(new_.data(), 1, new_.size(), new_file) == new_.size()
                 ? FLAC__METADATA_CHAIN_STATUS_OK
                 : FLAC__METADATA_CHAIN_STATUS_WRITE_ERROR;
    };
    FLAC__Metadata_ChainStatus failure = FLAC__METADATA_CHAIN_STATUS_OK;
    testing::internal::CaptureStderr();
    // The session opens the file; the calls of the rewrite are counted from
    // there.
    EditSession session(path_.c_str(), EditAccess::kWrite, fs);
    const bool opened = session.Open();
    fs.Arm();
    const bool ok = opened && RewriteFile(session.file(), times, write, &failure);
    const std::string printed = testing::internal::GetCapturedStderr();
    if (err != nullptr) *err = printed;
    return ok;
  }

  TempDir dir_;
  std::string base_ = "a.flac";
  std::string path_ = dir_.File(base_);
  // Several buffers' worth, so that the new file takes several writes.
  std::string old_ = RandomBytes(300000, 1);
  std::string new_ = RandomBytes(700000, 2);
};

TEST_F(FileRewriteTest, EveryCrashStateIsTheOldOrTheNewFile) {
  using Skip = RecordingFileSystem::Skip;
  const struct {
    const char* name;
    bool hard_link;
    Skip skip;
    bool torn_state_expected;
  } kCases[] = {
      {"rename", false, Skip::kNothing, false},
      {"rename without syncing the new file first", false, Skip::kSyncOfNewFile, true},
      {"copy back into a hard-linked file", true, Skip::kNothing, false},
      {"copy back before the new file's name is synced", true, Skip::kFirstFolderSync, true},
  };
  for (const auto& c : kCases) {
    WriteFile(path_, old_);
    const std::string other = dir_.File("other.flac");
    unlink(other.c_str());
    if (c.hard_link) {
      ASSERT_EQ(link(path_.c_str(), other.c_str()), 0);
    }
    RecordingFileSystem fs(base_);
    fs.skip = c.skip;
    ASSERT_TRUE(Rewrite(fs)) << c.name;
    ASSERT_EQ(ReadFile(path_), new_) << c.name;
    const std::string torn = FindTornState(fs.ops, base_, old_, new_);
    if (c.torn_state_expected) {
      EXPECT_NE(torn, "") << c.name << ": the check cannot fail";
    } else {
      EXPECT_EQ(torn, "") << c.name;
    }
  }
}

// Each call of a rewrite fails in turn: the rewrite then fails, says why, and
// leaves the old file (or, once the new one is in place, the new one) and no
// temporary file, unless its message names the complete new file it left.
TEST_F(FileRewriteTest, AnyFailingCallLeavesTheOldOrTheNewFile) {
  for (bool hard_link : {false, true}) {
    const std::string other = dir_.File("other.flac");
    WriteFile(path_, old_);
    unlink(other.c_str());
    if (hard_link) {
      ASSERT_EQ(link(path_.c_str(), other.c_str()), 0);
    }
    const std::vector<std::string> folder = FolderContents(dir_.path());
    RecordingFileSystem probe(base_);
    ASSERT_TRUE(Rewrite(probe));
    for (size_t call = 0; call < probe.calls.size() - probe.armed_from; ++call) {
      const std::string what = std::string(hard_link ? "hard link, " : "") + "call " +
                               std::to_string(call) + " " + probe.calls[probe.armed_from + call];
      WriteFile(path_, old_);
      RecordingFileSystem fs(base_);
      fs.fail_call = static_cast<int>(call);
      std::string err;
      EXPECT_FALSE(Rewrite(fs, &err)) << what;
      EXPECT_EQ(err.rfind(path_ + ": ERROR: cannot ", 0), 0u) << what << ": " << err;
      EXPECT_NE(err.find(strerror(EIO)), std::string::npos) << what << ": " << err;
      std::string left;
      for (const char* mark : {"the complete new file is ", "cannot remove "}) {
        const size_t at = err.find(mark);
        if (at != std::string::npos) {
          left = err.substr(at + strlen(mark));
          left = left.substr(0, left.find_first_of(":\n"));
          if (left.rfind(dir_.path(), 0) != 0) left.clear();  // not a file's path
        }
      }
      std::vector<std::string> expected = folder;
      if (!left.empty()) {
        EXPECT_EQ(ReadFile(left), new_) << what;
        expected.push_back(left.substr(left.rfind('/') + 1));
        std::sort(expected.begin(), expected.end());
      } else {
        const std::string now = ReadFile(path_);
        EXPECT_TRUE(now == old_ || now == new_) << what;
      }
      EXPECT_EQ(FolderContents(dir_.path()), expected) << what << ": " << err;
      for (const std::string& name : FolderContents(dir_.path())) {
        if (name != base_ && name != "other.flac" && !left.empty()) unlink(dir_.File(name).c_str());
      }
    }
  }
}

TEST_F(FileRewriteTest, TemporaryFileIsCreatedPrivateAndExclusivelyWithAShortName) {
  const std::string long_name = std::string(250, 'x');
  std::string euros;  // 198 bytes of three-byte characters
  for (int i = 0; i < 66; ++i) euros += "\xE2\x82\xAC";
  for (const std::string& base : {std::string("a.flac"), long_name, euros + ".flac"}) {
    base_ = base;
    path_ = dir_.File(base);
    WriteFile(path_, old_);
    ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
    RecordingFileSystem fs(base_);
    ASSERT_TRUE(Rewrite(fs)) << base;
    ASSERT_EQ(fs.creations.size(), 1u) << base;
    const auto& made = fs.creations[0];
    EXPECT_EQ(made.flags & (O_CREAT | O_EXCL | O_NOFOLLOW), O_CREAT | O_EXCL | O_NOFOLLOW);
    EXPECT_EQ(made.mode, 0600u);
    EXPECT_LE(made.name.size(), 50u) << made.name;
    const size_t marker = made.name.find(kTemporaryMarker);
    ASSERT_NE(marker, std::string::npos) << made.name;
    EXPECT_EQ(base.compare(0, marker, made.name, 0, marker), 0) << made.name;
    EXPECT_NE(static_cast<unsigned char>(base[marker]) & 0xC0, 0x80u) << "cut inside a character";
    // The owner before the first byte; the mode, which a write may clear of
    // its set-id bits, after the last and before the sync.
    std::vector<std::string> after(fs.calls.begin() + static_cast<long>(made.call) + 1,
                                   fs.calls.end());
    const auto owner = std::find(after.begin(), after.end(), "ChangeOwner");
    const auto mode = std::find(after.begin(), after.end(), "ChangeMode");
    const auto first_write = std::find(after.begin(), after.end(), "WriteAt");
    const auto last_write = std::find(after.rbegin(), after.rend(), "WriteAt").base();
    const auto sync = std::find(after.begin(), after.end(), "Sync");
    EXPECT_TRUE(owner < first_write && last_write <= mode && mode < sync) << base;
    EXPECT_EQ(ReadFile(path_), new_);
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderContents(dir_.path()).size(), 1u);
    unlink(path_.c_str());
  }
}

// Another program, which takes no lock, writes the old file after the last
// look and before the rename: its change goes with the old inode, and the
// rewrite, which cannot give it back, says so and fails instead of passing for
// one that lost nothing.
TEST_F(FileRewriteTest, AWriteToTheOldFileJustBeforeTheRenameFailsTheRewrite) {
  struct WritesBeforeRename : RecordingFileSystem {
    using RecordingFileSystem::RecordingFileSystem;
    std::string path;
    int Rename(int folder, const char* from, const char* to) override {
      const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
      EXPECT_TRUE(fd >= 0 && pwrite(fd, "x", 1, 0) == 1);
      if (fd >= 0) close(fd);
      return RecordingFileSystem::Rename(folder, from, to);
    }
  };
  // Times of long ago, so that the other write shows in the modification time.
  const timespec long_ago[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), long_ago, 0), 0);
  WritesBeforeRename fs(base_);
  fs.path = path_;
  std::string err;
  EXPECT_FALSE(Rewrite(fs, &err));
  EXPECT_EQ(err, path_ +
                     ": ERROR: another program wrote to the file while it was being replaced; "
                     "the file holds this edit, without that program's change\n");
  EXPECT_EQ(ReadFile(path_), new_);
  EXPECT_EQ(FolderContents(dir_.path()).size(), 1u);
}

TEST_F(FileRewriteTest, LinkPlantedAtTheTemporaryNameIsNotFollowed) {
  const std::string target = dir_.File("target");
  WriteFile(target, "precious");
  RecordingFileSystem fs(base_);
  fs.plant_link_to = target;
  ASSERT_TRUE(Rewrite(fs));
  EXPECT_EQ(ReadFile(target), "precious");
  EXPECT_EQ(ReadFile(path_), new_);
  ASSERT_EQ(fs.creations.size(), 1u) << "the planted name was opened";
  struct stat st;
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(FileRewriteTest, KeepsExtendedAttributesAndTimes) {
  if (setxattr(path_.c_str(), "user.rating", "5", 1, 0) != 0) {
    GTEST_SKIP() << "no user attributes here: " << strerror(errno);
  }
  const FileTimes times = {{{1000000000, 123456789}, {1200000000, 987654321}}};
  RecordingFileSystem fs(base_);
  ASSERT_TRUE(Rewrite(fs, nullptr, &times));
  char value[8] = {};
  EXPECT_EQ(getxattr(path_.c_str(), "user.rating", value, sizeof value), 1);
  EXPECT_STREQ(value, "5");
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_atim.tv_nsec, 123456789);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
}

// Refuses every attribute the rewrite sets, then fails every read of one,
// which the rewrite makes to see whether the new file holds it anyway.
class AttributeRefusingFileSystem : public RecordingFileSystem {
 public:
  using RecordingFileSystem::RecordingFileSystem;
  int SetAttribute(int, const char*, const void*, size_t) override {
    refused_ = true;
    errno = EPERM;
    return -1;
  }
  ssize_t GetAttribute(int fd, const char* name, void* value, size_t size) override {
    if (!refused_) return RecordingFileSystem::GetAttribute(fd, name, value, size);
    errno = EIO;
    return -1;
  }

 private:
  bool refused_ = false;
};

TEST_F(FileRewriteTest, AFailingReadOfTheNewFilesAttributeNamesTheNewFile) {
  if (setxattr(path_.c_str(), "user.rating", "5", 1, 0) != 0) {
    GTEST_SKIP() << "no user attributes here: " << strerror(errno);
  }
  AttributeRefusingFileSystem fs(base_);
  std::string err;
  ASSERT_FALSE(Rewrite(fs, &err));
  ASSERT_EQ(fs.creations.size(), 1u);
  EXPECT_EQ(err, path_ + ": ERROR: cannot read the extended attribute user.rating of " +
                     dir_.File(fs.creations[0].name) + ": " + strerror(EIO) + "\n");
  EXPECT_EQ(ReadFile(path_), old_);
}

// A POSIX ACL as the kernel stores it in system.posix_acl_access and
// system.posix_acl_default: version 2, then (tag, permissions, id) entries.
std::string Acl(bool with_named_user) {
  std::string acl = LittleEndian(2, 4);
  const struct {
    uint16_t tag, permissions;
    uint32_t id;
    bool named;
  } kEntries[] = {
      {0x01, 6, 0xFFFFFFFF, false},  // owner
      {0x02, 4, 65534, true},        // a named user
      {0x04, 4, 0xFFFFFFFF, false},  // group
      {0x10, 4, 0xFFFFFFFF, true},   // mask
      {0x20, 0, 0xFFFFFFFF, false},  // others
  };
  for (const auto& e : kEntries) {
    if (e.named && !with_named_user) continue;
    acl += LittleEndian(e.tag, 2) + LittleEndian(e.permissions, 2) + LittleEndian(e.id, 4);
  }
  return acl;
}

std::string AccessAcl(const std::string& path) {
  char value[256];
  const ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
  return n < 0 ? "" : std::string(value, static_cast<size_t>(n));
}

// The new file has the old file's ACL: none when it had none, even where the
// folder's default ACL would give it one.
TEST_F(FileRewriteTest, AccessControlListIsTheOldFiles) {
  const std::string acl = Acl(true);
  if (setxattr(path_.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no ACLs here: " << strerror(errno);
  }
  RecordingFileSystem kept(base_);
  ASSERT_TRUE(Rewrite(kept));
  EXPECT_EQ(AccessAcl(path_), acl);

  WriteFile(path_, old_);
  ASSERT_EQ(removexattr(path_.c_str(), "system.posix_acl_access"), 0);
  ASSERT_EQ(setxattr(dir_.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0),
            0);
  RecordingFileSystem none(base_);
  std::string err;
  ASSERT_TRUE(Rewrite(none, &err)) << err;
  EXPECT_EQ(AccessAcl(path_), "") << "the folder's default ACL was let in";
  // And not for a moment: the inherited entries go before the new file gets
  // its owner or a byte.
  ASSERT_EQ(none.creations.size(), 1u);
  const auto created = none.calls.begin() + static_cast<long>(none.creations[0].call);
  const auto removed = std::find(created, none.calls.end(), "RemoveAttribute");
  EXPECT_LT(removed, std::find(created, none.calls.end(), "ChangeOwner"));
  EXPECT_LT(removed, std::find(created, none.calls.end(), "WriteAt"));
}

// Refuses to set inode flags, as the kernel refuses one that wants privilege.
class FlagRefusingFileSystem : public RecordingFileSystem {
 public:
  using RecordingFileSystem::RecordingFileSystem;
  int SetFlags(int, unsigned) override {
    errno = EPERM;
    return -1;
  }
};

// The new file gets the old one's inode flags; where it cannot, the bytes go
// into the old inode, which keeps them.
TEST_F(FileRewriteTest, InodeFlagsAreCarriedOrTheBytesCopiedBack) {
  unsigned flags = 0;
  const int fd = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const bool settable = RealFileSystem().GetFlags(fd, &flags) == 0 &&
                        RealFileSystem().SetFlags(fd, flags | FS_NODUMP_FL) == 0;
  close(fd);
  if (!settable) GTEST_SKIP() << "no inode flags here: " << strerror(errno);
  const auto flags_of = [this] {
    unsigned now = 0;
    const int f = open(path_.c_str(), O_RDONLY);
    RealFileSystem().GetFlags(f, &now);
    close(f);
    return now;
  };
  const auto inode_of = [this] {
    struct stat st;
    stat(path_.c_str(), &st);
    return st.st_ino;
  };
  const unsigned before = flags_of();
  RecordingFileSystem carried(base_);
  const ino_t old_inode = inode_of();
  ASSERT_TRUE(Rewrite(carried));
  EXPECT_EQ(flags_of(), before);
  EXPECT_NE(inode_of(), old_inode) << "renamed";

  FlagRefusingFileSystem refused(base_);
  const ino_t renamed_inode = inode_of();
  WriteFile(path_, old_);
  std::string err;
  ASSERT_TRUE(Rewrite(refused, &err)) << err;
  EXPECT_EQ(ReadFile(path_), new_);
  EXPECT_EQ(flags_of(), before);
  EXPECT_EQ(inode_of(), renamed_inode) << "copied back";
}

}  // namespace
