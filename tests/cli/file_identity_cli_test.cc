// A write keeps who owns the file and what may be done with it (owner,
// group, mode bits with the set-id ones, security attributes and the access
// ACL), in place as in a whole-file rewrite, also where the new file of a
// rewrite could not carry them or the folder stands in its way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/unprivileged_dir.h"

namespace {

// The file has 4096 bytes of padding: the short tag fits in it, the long one
// with --dont-use-padding rewrites the whole file.
const std::string kShortValue(100, 's');
const std::string kLongValue(8000, 'l');

std::vector<std::string> EditArgs(bool rewrite) {
  if (rewrite) return {"--dont-use-padding", "--set-tag=NEW=" + kLongValue};
  return {"--set-tag=NEW=" + kShortValue};
}

bool HoldsTheNewTag(const std::string& path, bool rewrite) {
  const std::vector<std::string> tags = FirstCommentEntries(path);
  const std::string tag = "NEW=" + (rewrite ? kLongValue : kShortValue);
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

std::string Octal(unsigned mode) {
  char text[16];
  snprintf(text, sizeof text, "%04o", mode);
  return text;
}

// The unprivileged user edits a file in a folder of root's that it may
// write to and search (the folder's group is the user's): its own file, or
// root's in its group.
struct IdentityCase {
  const char* name;
  unsigned folder_mode;
  bool own_file;  // the user's file; else root's, in the user's group
  unsigned file_mode;
  bool rewrite;
};

void PrintTo(const IdentityCase& c, std::ostream* out) {
  *out << c.name;
}

const IdentityCase kCases[] = {
    {"GroupMemberInAFolderItMayWrite", 0775, false, 0664, true},
    // Where the rename of a new file over root's is refused.
    {"GroupMemberInAStickyFolder", 01777, false, 0664, true},
    // Where the folder cannot be opened to sync it.
    {"GroupMemberInAFolderItCannotRead", 0733, false, 0664, true},
    {"OwnerInAFolderItCannotRead", 0733, true, 0644, true},
    // A write by the owner makes the kernel clear the set-id bits.
    {"SetUserIdInPlace", 0775, true, 04755, false},
    {"SetUserIdRewritten", 0775, true, 04755, true},
    {"SetGroupIdInPlace", 0775, true, 02755, false},
    {"SetGroupIdRewritten", 0775, true, 02755, true},
    {"BothSetIdInPlace", 0775, true, 06755, false},
    {"BothSetIdRewritten", 0775, true, 06755, true},
};

class FileIdentityCliTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(FileIdentityCliTest, OwnerGroupAndModeAreKept) {
  const IdentityCase& c = GetParam();
  // Without root, the tests' own user edits its own files in its own folder
  // (which it can always read).
  const bool as_other_user = geteuid() == 0;
  if (!as_other_user && (!c.own_file || c.folder_mode == 0733)) {
    GTEST_SKIP() << "needs root to give files to a second user";
  }
  const TempDir own;
  std::optional<UnprivilegedDir> shared;
  std::string parent = own.path();
  RunOptions options;
  if (as_other_user) {
    shared.emplace();
    if (!shared->usable()) GTEST_SKIP() << shared->why_unusable();
    parent = shared->path();
    options = shared->Options();
  }
  const std::string folder = parent + "/music";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string file = folder + "/a.flac";
  ASSERT_TRUE(MakePaddedFlacFile(file));
  if (as_other_user) {
    const unsigned user = UnprivilegedUid();  // also the user's group
    ASSERT_EQ(chown(folder.c_str(), 0, user), 0);
    ASSERT_EQ(chown(file.c_str(), c.own_file ? user : 0, user), 0);
  }
  ASSERT_EQ(chmod(file.c_str(), c.file_mode), 0);  // after chown, which clears set-id bits
  ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  ASSERT_EQ(Octal(before.st_mode & 07777), Octal(c.file_mode));

  std::vector<std::string> args = EditArgs(c.rewrite);
  args.push_back(file);
  const RunResult r = RunTagsmith(args, options);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  struct stat after;
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(Octal(after.st_mode & 07777), Octal(c.file_mode));
  EXPECT_TRUE(HoldsTheNewTag(file, c.rewrite)) << "the file was not written";
  std::vector<int32_t> samples;
  EXPECT_TRUE(DecodeSamples(file, false, &samples));
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);  // to list it
  EXPECT_EQ(FolderContents(folder), std::vector<std::string>{"a.flac"});
}

INSTANTIATE_TEST_SUITE_P(Cases, FileIdentityCliTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A version 2 file capability: CAP_NET_BIND_SERVICE permitted and effective.
std::string CapabilityValue() {
  return LittleEndian(0x02000001, 4) + LittleEndian(1u << 10, 4) + LittleEndian(0, 4) +
         LittleEndian(0, 4) + LittleEndian(0, 4);
}

// An access ACL: the owner rw, the unprivileged user r, group r, others none.
std::string AccessAclValue() {
  auto entry = [](uint16_t tag, uint16_t perm, uint32_t id) {
    return LittleEndian(tag, 2) + LittleEndian(perm, 2) + LittleEndian(id, 4);
  };
  constexpr uint32_t kNoId = 0xffffffff;
  return LittleEndian(2, 4) + entry(0x01, 6, kNoId) + entry(0x02, 4, UnprivilegedUid()) +
         entry(0x04, 4, kNoId) + entry(0x10, 4, kNoId) + entry(0x20, 0, kNoId);
}

std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t got = getxattr(path.c_str(), name, value, sizeof value);
  return got < 0 ? "" : std::string(value, static_cast<size_t>(got));
}

// Root's write also clears a file capability, which only root may set.
TEST(FileAttributesCliTest, SecurityCapabilityAndAccessAclAreKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set a file capability";
  const struct {
    const char* name;
    std::string value;
  } attributes[] = {{"security.capability", CapabilityValue()},
                    {"system.posix_acl_access", AccessAclValue()}};
  for (const auto& attribute : attributes) {
    for (bool rewrite : {false, true}) {
      SCOPED_TRACE(std::string(attribute.name) + (rewrite ? ", rewritten" : ", in place"));
      const TempDir dir;
      const std::string file = dir.File("a.flac");
      ASSERT_TRUE(MakePaddedFlacFile(file));
      ASSERT_EQ(chmod(file.c_str(), 0644), 0);
      if (setxattr(file.c_str(), attribute.name, attribute.value.data(), attribute.value.size(),
                   0) != 0) {
        GTEST_SKIP() << "the test folder's filesystem refuses " << attribute.name << ": "
                     << strerror(errno);
      }
      // As the filesystem gives it back, which may differ in form.
      const std::string before = Attribute(file, attribute.name);
      struct stat st_before;
      ASSERT_EQ(stat(file.c_str(), &st_before), 0);
      std::vector<std::string> args = EditArgs(rewrite);
      args.push_back(file);
      const RunResult r = RunTagsmith(args);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(HoldsTheNewTag(file, rewrite)) << "the file was not written";
      EXPECT_EQ(Attribute(file, attribute.name), before) << "the attribute was not kept";
      struct stat st;
      ASSERT_EQ(stat(file.c_str(), &st), 0);
      EXPECT_EQ(Octal(st.st_mode & 07777), Octal(st_before.st_mode & 07777));
    }
  }
}

// What a write into the inode would take that the unprivileged user cannot
// give back is refused before the first byte, in place as in a rewrite (which
// would copy back into the inode).
struct RefusalCase {
  const char* name;
  bool own_file;        // the user's; else root's, in the user's group
  bool in_users_group;  // else in root's group, which the user is not in
  unsigned mode;
  bool capability;
  bool rewrite;
  const char* lost;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

const char kCapabilityLost[] =
    "remove the file's capability (security.capability), which this process may not set again";
const char kSetGroupIdLost[] =
    "clear the file's set-group-ID bit, which this process may not set again (it is not in the "
    "file's group)";
const char kSetUserIdLost[] =
    "clear the file's set-user-ID bit, which only its owner may set again";

const RefusalCase kRefusals[] = {
    {"CapabilityInPlace", false, true, 0664, true, false, kCapabilityLost},
    {"CapabilityRewritten", false, true, 0664, true, true, kCapabilityLost},
    {"SetGroupIdOutsideTheGroupInPlace", true, false, 02775, false, false, kSetGroupIdLost},
    {"SetGroupIdOutsideTheGroupRewritten", true, false, 02775, false, true, kSetGroupIdLost},
    {"SetUserIdOfAnotherOwnerInPlace", false, true, 04775, false, false, kSetUserIdLost},
};

class WriteRefusalCliTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(WriteRefusalCliTest, WhatCannotBeGivenBackIsRefusedBeforeTheWrite) {
  const RefusalCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to a second user";
  const UnprivilegedDir dir;
  if (!dir.usable()) GTEST_SKIP() << dir.why_unusable();
  const std::string folder = dir.File("music");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string file = folder + "/a.flac";
  ASSERT_TRUE(MakePaddedFlacFile(file));
  const unsigned user = UnprivilegedUid();
  ASSERT_EQ(chown(folder.c_str(), 0, user), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0775), 0);
  ASSERT_EQ(chown(file.c_str(), c.own_file ? user : 0, c.in_users_group ? user : 0), 0);
  ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
  if (c.capability) {
    const std::string value = CapabilityValue();
    if (setxattr(file.c_str(), "security.capability", value.data(), value.size(), 0) != 0) {
      GTEST_SKIP() << "the filesystem refuses a file capability: " << strerror(errno);
    }
  }
  const FileSnapshot before = Snapshot(file);
  const std::string capability = Attribute(file, "security.capability");
  std::vector<std::string> args = EditArgs(c.rewrite);
  args.push_back(file);
  const RunResult r = RunTagsmith(args, dir.Options());
  EXPECT_EQ(r.err, file + ": ERROR: a write would " + c.lost + "; nothing was written\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Snapshot(file) == before) << "the file was written";
  EXPECT_EQ(Attribute(file, "security.capability"), capability);
  EXPECT_EQ(FolderContents(folder), std::vector<std::string>{"a.flac"});
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteRefusalCliTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Sets inode flags (as chattr does); false, with errno, when the filesystem
// or the caller may not.
bool SetInodeFlags(const std::string& path, unsigned flags) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int now = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &now) == 0;
  now |= static_cast<int>(flags);
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &now) == 0;
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

unsigned InodeFlags(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int now = 0;
  if (fd >= 0) ioctl(fd, FS_IOC_GETFLAGS, &now);
  if (fd >= 0) close(fd);
  return static_cast<unsigned>(now);
}

// A rewrite gives the new file the old one's inode flags; one the user may
// not set (data journaling) has the bytes copied back into the old inode.
TEST(InodeFlagsCliTest, ARewriteKeepsTheInodeFlags) {
  const struct {
    const char* name;
    unsigned flag;
  } kFlags[] = {{"d", FS_NODUMP_FL},      {"A", FS_NOATIME_FL}, {"S", FS_SYNC_FL},
                {"s", FS_SECRM_FL},       {"u", FS_UNRM_FL},    {"c", FS_COMPR_FL},
                {"j", FS_JOURNAL_DATA_FL}};
  const bool as_other_user = geteuid() == 0;
  std::optional<UnprivilegedDir> shared;
  const TempDir own;
  std::string folder = own.path();
  RunOptions options;
  if (as_other_user) {
    shared.emplace();
    if (!shared->usable()) GTEST_SKIP() << shared->why_unusable();
    folder = shared->File("music");
    options = shared->Options();
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    ASSERT_EQ(chown(folder.c_str(), UnprivilegedUid(), UnprivilegedUid()), 0);
  }
  int tried = 0;
  for (const auto& f : kFlags) {
    SCOPED_TRACE(std::string("+") + f.name);
    const std::string file = folder + "/a.flac";
    std::filesystem::remove(file);
    ASSERT_TRUE(MakePaddedFlacFile(file));
    if (as_other_user) {
      ASSERT_EQ(chown(file.c_str(), UnprivilegedUid(), UnprivilegedUid()), 0);
    }
    if (!SetInodeFlags(file, f.flag)) continue;  // not on this filesystem, or not for this user
    ++tried;
    const unsigned before = InodeFlags(file);
    std::vector<std::string> args = EditArgs(true);
    args.push_back(file);
    const RunResult r = RunTagsmith(args, options);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(HoldsTheNewTag(file, true)) << "the file was not written";
    EXPECT_EQ(InodeFlags(file), before) << "the flags were not kept";
    EXPECT_EQ(FolderContents(folder), std::vector<std::string>{"a.flac"});
  }
  if (tried == 0) GTEST_SKIP() << "the test folder's filesystem has no inode flags (tmpfs, say)";
}

}  // namespace
