// Whole-file rewrites, native FLAC and Ogg FLAC alike: a planted link is not
// followed, a private file is never exposed, attributes and hard links are
// kept, and a name of any length can be rewritten.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/unprivileged_dir.h"

namespace {

// Rewrites files through the program and checks what a replacement could lose: mode, owner,
// attributes, hard links and neighbouring files. Each test runs for both formats, as the tests'
// own user and as an unprivileged one. SetUp chooses the folder and run options for the case, Make
// creates the file, Rewrite runs the format's arguments on it, and Rewritten looks for their
// effect. Make has to come before Rewrite, and the two share options_ and the format of the
// current parameter.
struct Format {
  const char* name;
  bool ogg;
  const char* ending;
  std::vector<std::string> rewrite;  // arguments that rewrite the whole file
};

// Rewritten looks for the traces of exactly these arguments, so change both together. The native
// ones add a 200000-byte block, which makes the file grow and the audio move; the Ogg ones remove
// the block that Make put in.
const Format kFormats[] = {
    {"Native", false, ".flac", {"--set-tag=TITLE=new", "--add-padding=200000"}},
    {"Ogg", true, ".oga", {"--remove", "--block-type=APPLICATION"}},
};

// Run by the tests' user, and (when that is root) by an unprivileged user who
// owns the file.
struct Case {
  const Format* format;
  bool unprivileged;
};

class RewriteCliTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    if (GetParam().unprivileged) {
      // A skip returns from SetUp and keeps the test body from running, so folder_ and file_ may
      // stay empty here.
      if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
      shared_.emplace();
      if (!shared_->usable()) GTEST_SKIP() << shared_->why_unusable();
      root_ = shared_->path();
      options_ = shared_->Options();
    }
    folder_ = root_ + "/music";
    ASSERT_TRUE(std::filesystem::create_directory(folder_));
    // The folder belongs to the tests' user, and the unprivileged one must be able to create files
    // in it. chmod is used because the umask does not limit it.
    ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
    file_ = Name("a");
  }

  std::string Name(const std::string& stem) const {
    return folder_ + "/" + stem + GetParam().format->ending;
  }

  // A file of the format with an APPLICATION block, owned by the user who
  // runs the program when that is not the tests' user.
  void Make(const std::string& path) {
    AudioSpec spec;
    spec.ogg = GetParam().format->ogg;
    std::vector<BlockPtr> blocks;
    blocks.push_back(MakeVorbisCommentBlock({"TITLE=old"}));
    blocks.push_back(MakeApplicationBlock("abcd", "data"));
    ASSERT_TRUE(MakeFlacFile(path, spec, blocks));
    // Depends on who runs the tests, not on the parameter. When the program runs as root, the file
    // thus still has another owner, which the rewrite must preserve.
    if (geteuid() == 0) {
      ASSERT_EQ(chown(path.c_str(), UnprivilegedUid(), UnprivilegedUid()), 0);
    }
  }

  RunResult Rewrite(const std::string& path) {
    std::vector<std::string> args = GetParam().format->rewrite;
    args.push_back(path);
    return RunTagsmith(args, options_);
  }

  bool Rewritten(const std::string& path) {
    if (!GetParam().format->ogg) {
      const std::vector<std::string> tags = FirstCommentEntries(path);
      return std::find(tags.begin(), tags.end(), "TITLE=new") != tags.end();
    }
    const std::vector<BlockPtr> blocks = ReadBlocks(path, true);
    // none_of is true for an empty list, so without the first condition a file whose blocks cannot
    // be read would count as rewritten.
    return !blocks.empty() && std::none_of(blocks.begin(), blocks.end(), [](const BlockPtr& b) {
      return b->type == FLAC__METADATA_TYPE_APPLICATION;
    });
  }

  TempDir dir_;
  std::optional<UnprivilegedDir> shared_;  // for the unprivileged user
  std::string root_;                       // dir_ or shared_
  RunOptions options_;
  std::string folder_;
  std::string file_;
};

TEST_P(RewriteCliTest, PlantedLinkIsNotFollowed) {
  Make(file_);
  const std::string target = root_ + "/target";
  WriteFile(target, "not music");
  // The name a libFLAC rewrite would use, and one like ours.
  const std::string planted[] = {file_ + ".metadata_edit", file_ + ".tagsmith-"};
  for (const std::string& link : planted) ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const RunResult r = Rewrite(file_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(target), "not music");
  struct stat st;
  // lstat does not follow links, so a regular file here means that the name itself was not turned
  // into a link.
  ASSERT_EQ(lstat(file_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(Rewritten(file_));
  for (const std::string& link : planted) {
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
  }
}

TEST_P(RewriteCliTest, PrivateFileKeepsItsModeAndOwner) {
  Make(file_);
  ASSERT_EQ(chmod(file_.c_str(), 0600), 0);
  struct stat before;
  ASSERT_EQ(stat(file_.c_str(), &before), 0);
  const RunResult r = Rewrite(file_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Rewritten(file_));
  struct stat after;
  ASSERT_EQ(stat(file_.c_str(), &after), 0);
  // Were the file changed in place, mode and owner would survive by themselves and the checks
  // below would prove nothing.
  EXPECT_NE(after.st_ino, before.st_ino) << "not a whole-file rewrite";
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  // One entry means that no temporary file was left behind.
  EXPECT_EQ(FolderContents(folder_).size(), 1u);
}

TEST_P(RewriteCliTest, KeepsUserAttributes) {
  Make(file_);
  // Stores one byte without a terminator. The zeroed buffer below supplies it for the string
  // comparison.
  if (setxattr(file_.c_str(), "user.rating", "5", 1, 0) != 0) {
    GTEST_SKIP() << "the test folder's filesystem has no user attributes: " << strerror(errno);
  }
  const RunResult r = Rewrite(file_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Rewritten(file_));
  char value[8] = {};
  EXPECT_EQ(getxattr(file_.c_str(), "user.rating", value, sizeof value), 1);
  EXPECT_STREQ(value, "5");
}

TEST_P(RewriteCliTest, BothHardLinksSeeTheNewFile) {
  Make(file_);
  const std::string other = Name("other");
  ASSERT_EQ(link(file_.c_str(), other.c_str()), 0);
  const RunResult r = Rewrite(file_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Rewritten(file_));
  EXPECT_TRUE(Rewritten(other));
  // Putting a new file under one name would leave the other name with the old contents.
  EXPECT_EQ(ReadFile(file_), ReadFile(other));
  EXPECT_EQ(FolderContents(folder_).size(), 2u);
}

TEST_P(RewriteCliTest, NameOfTwoHundredFiftyBytesIsRewritten) {
  const std::string ending = GetParam().format->ending;
  // For ".flac" this gives 245 letters plus 5, for ".oga" 246 plus 4. Appending a suffix such as
  // ".metadata_edit" would make 264 bytes, over the usual limit of 255.
  const std::string name = Name(std::string(250 - ending.size(), 'n'));
  Make(name);
  const RunResult r = Rewrite(name);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Rewritten(name));
  EXPECT_EQ(FolderContents(folder_).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rewrites, RewriteCliTest,
                         ::testing::Values(Case{&kFormats[0], false}, Case{&kFormats[0], true},
                                           Case{&kFormats[1], false}, Case{&kFormats[1], true}),
                         [](const auto& info) {
                           // Yields names such as "Native" and "NativeAsUnprivilegedUser". They
                           // must be unique and free of punctuation for GoogleTest to accept them.
                           return std::string(info.param.format->name) +
                                  (info.param.unprivileged ? "AsUnprivilegedUser" : "");
                         });

}  // namespace
