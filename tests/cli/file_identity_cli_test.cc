// A write keeps who owns the file and what may be done with it (owner,
// group, mode bits with the set-id ones, security attributes and the access
// ACL), in place as in a whole-file rewrite, also where the new file of a
// rewrite could not carry them or the folder stands in its way.
#include <gtest/gtest.h>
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

}  // namespace
