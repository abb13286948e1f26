// A write that fails says why, with the system's error, and fails the run,
// whatever ran after it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/unprivileged_dir.h"

namespace {

// Sets or clears inode flags (as chattr does). False, with errno, when the
// filesystem or the caller may not.
bool ChangeInodeFlags(const std::string& path, int flags, bool set) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int now = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &now) == 0;
  now = set ? now | flags : now & ~flags;
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &now) == 0;
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

// What an in-place edit says of a file it may read but cannot open for
// writing for a reason other than its permissions.
std::string OpeningRefusal(const std::string& reason) {
  return "a.flac: ERROR: cannot open a.flac for writing: " + reason +
         "\n"
         "a.flac: ERROR: writing FLAC file, status = "
         "\"FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE\"\n";
}

RunResult EditInPlace(const std::string& folder) {
  RunOptions options;
  options.cwd = folder;
  return RunTagsmith({"--set-tag=GENRE=Rock", "a.flac"}, options);
}

TEST(WriteFailureCliTest, FileTheSystemKeepsFromWritingNamesTheReason) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file immutable or append-only";
  const struct {
    const char* what;
    int flag;
  } cases[] = {{"immutable", FS_IMMUTABLE_FL}, {"append-only", FS_APPEND_FL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    const std::string file = dir.File("a.flac");
    ASSERT_TRUE(MakePaddedFlacFile(file));
    if (!ChangeInodeFlags(file, c.flag, true)) {
      GTEST_SKIP() << "the test folder's filesystem cannot make a file " << c.what << ": "
                   << strerror(errno);
    }
    struct Clear {
      std::string path;
      int flag;
      ~Clear() { ChangeInodeFlags(path, flag, false); }
    } clear{file, c.flag};
    const FileSnapshot before = Snapshot(file);
    const RunResult r = EditInPlace(dir.path());
    EXPECT_EQ(r.err, OpeningRefusal(strerror(EPERM)));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Snapshot(file) == before) << "the file was changed";
  }
}

TEST(WriteFailureCliTest, FileOnAReadOnlyMountNamesTheReason) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a filesystem";
  const TempDir dir;
  const std::string folder = dir.File("music");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{folder};
  ASSERT_TRUE(MakePaddedFlacFile(folder + "/a.flac"));
  ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << strerror(errno);
  const FileSnapshot before = Snapshot(folder + "/a.flac");
  const RunResult r = EditInPlace(folder);
  EXPECT_EQ(r.err, OpeningRefusal(strerror(EROFS)));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Snapshot(folder + "/a.flac") == before) << "the file was changed";
}

// A scan after a failed ReplayGain write, in either order, still fails the run.
TEST(WriteFailureCliTest, FailedReplayGainWriteFailsTheRunWithAScan) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  const UnprivilegedDir dir;
  if (!dir.usable()) GTEST_SKIP() << dir.why_unusable();
  // Root's file in root's folder: the other user may read it, not write it.
  const std::string file = dir.File("a.flac");
  ASSERT_TRUE(MakePaddedFlacFile(file));
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  const FileSnapshot before = Snapshot(file);
  for (const std::vector<std::string>& order :
       {std::vector<std::string>{"--add-replay-gain", "--scan-replay-gain"},
        {"--scan-replay-gain", "--add-replay-gain"}}) {
    std::vector<std::string> args = order;
    args.push_back("a.flac");
    const RunResult r = RunTagsmith(args, dir.Options());
    EXPECT_EQ(r.out.rfind("a.flac: ", 0), 0u) << order[0] << ": " << r.out;
    EXPECT_EQ(r.err, "a.flac: ERROR: writing tags (FLAC__METADATA_CHAIN_STATUS_NOT_WRITABLE)\n")
        << order[0];
    EXPECT_EQ(r.status, 1) << order[0];
    EXPECT_TRUE(Snapshot(file) == before) << order[0];
  }
}

}  // namespace
