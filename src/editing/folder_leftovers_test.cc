#include "editing/folder_leftovers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "editing/edit_session.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

// A folder of small files whose last change lies long enough back that its
// listing can be trusted, and what a session on each of them says.
class FolderLeftoversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(MakePaddedFlacFile(Name(i)));
  }

  std::string Name(int i) const { return dir_.File("f" + std::to_string(i) + ".flac"); }

  // An unmarked copy-back leftover of file i, as an earlier release, or a
  // run on a file system without user attributes, leaves it.
  std::string LeaveCopyOf(int i) const {
    struct stat st;
    EXPECT_EQ(stat(Name(i).c_str(), &st), 0);
    char inode[32];
    snprintf(inode, sizeof inode, "%llx", static_cast<unsigned long long>(st.st_ino));
    const std::string copy = Name(i) + ".tagsmith-copy-" + inode;
    WriteFile(copy, ReadFile(Name(i)));
    return copy;
  }

  // Opens a session for writing on file i: "" when it opened with nothing
  // said, else what it said.
  std::string Open(int i) const {
    const std::string name = Name(i);  // the session keeps the pointer
    testing::internal::CaptureStderr();
    bool opened = false;
    {
      EditSession session(name.c_str(), EditAccess::kWrite);
      opened = session.Open();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    return opened && err.empty() ? "" : err.empty() ? "refused" : err;
  }

  static std::string Refusal(const std::string& name, const std::string& copy) {
    return name +
           ": ERROR: an earlier edit was interrupted while copying the new file back; the "
           "complete file is " +
           copy + ": put it in place of this one or remove it, then run again\n";
  }

  // Waits until the folder's last change is older than the clock's grain.
  // False where the listing is never used: the folder's file system keeps
  // times in whole seconds only, or has no user attributes.
  bool WaitUntilListable() const {
    struct stat st;
    if (stat(dir_.path().c_str(), &st) != 0 || st.st_ctim.tv_nsec % 1000000 == 0) return false;
    if (getxattr(dir_.path().c_str(), "user.tagsmith.leftover", nullptr, 0) < 0 &&
        errno != ENODATA) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return true;
  }

  static constexpr int kFiles = 6;
  TempDir dir_;
};

// A leftover in the folder before the run is in its listing; one made after
// the listing (by another run, killed before it could mark the inode) changes
// the folder, and is then looked for by name: both are found.
TEST_F(FolderLeftoversTest, LeftoversMadeBeforeAndAfterTheListingAreFound) {
  const std::string before = LeaveCopyOf(3);
  const bool listable = WaitUntilListable();
  EXPECT_EQ(Open(0), "");
  EXPECT_EQ(Open(1), "");  // the folder's second file: listed here
  if (listable) {
    const std::string name = Name(2);
    EditSession session(name.c_str(), EditAccess::kRead);
    ASSERT_TRUE(session.Open());
    EXPECT_TRUE(NoLeftoverNamedBeside(session.file())) << "the listing is not used";
  }
  EXPECT_EQ(Open(3), Refusal(Name(3), before));
  const std::string after = LeaveCopyOf(4);
  EXPECT_EQ(Open(4), Refusal(Name(4), after));
  EXPECT_EQ(Open(5), "");
}

// A listing begun within the clock's grain of the folder's last change is not
// used: a leftover made in that same tick would not have changed the folder's
// times.
TEST_F(FolderLeftoversTest, AFolderChangedJustBeforeItsListingIsNotTrusted) {
  EXPECT_EQ(Open(0), "");
  EXPECT_EQ(Open(1), "");
  const std::string name = Name(2);
  EditSession session(name.c_str(), EditAccess::kRead);
  ASSERT_TRUE(session.Open());
  EXPECT_FALSE(NoLeftoverNamedBeside(session.file()));
}

}  // namespace
