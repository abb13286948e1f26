// A write or an open that fails says why, names whatever it leaves behind by
// its path, and leaves the file as it was: the limit on file sizes, a folder
// that takes no new file, a loop of symbolic links, an append-only folder,
// and a lock wait that cannot be used.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_tagsmith.h"
#include "support/temp_dir.h"
#include "support/unprivileged_dir.h"

namespace {

// Sets or clears inode flags (FS_IMMUTABLE_FL, FS_APPEND_FL) of a folder;
// false where the file system or the process cannot.
bool SetFolderFlags(const std::string& folder, int flags, bool on) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int now = 0;
  // The flags are read first and written back with only the asked-for bits changed, so whatever
  // else the file system has set on the folder stays.
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &now) == 0;
  if (done) {
    now = on ? now | flags : now & ~flags;
    done = ioctl(fd, FS_IOC_SETFLAGS, &now) == 0;
  }
  close(fd);
  return done;
}

// MakeFile sets file_ and before_, which ExpectUntouched compares after the run, so a test calls
// them in that order. Tests that change a folder's flags put them back before their other checks.
class FailureCausesCliTest : public ::testing::Test {
 protected:
  // A file without padding in its own folder: --add-padding rewrites it.
  void MakeFile(const std::string& folder) {
    // mkdir fails on a folder that exists, so a test can call this once for a given folder.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);  // whatever the umask
    file_ = folder + "/a.flac";
    ASSERT_TRUE(MakeFlacFile(file_));
    before_ = ReadFile(file_);
  }

  RunResult Run(const std::vector<std::string>& args, RunOptions options = {}) {
    // A working folder set by the caller wins, so the relative names in args can also refer to a
    // folder outside dir_.
    if (options.cwd.empty()) options.cwd = dir_.path();
    return RunTagsmith(args, options);
  }

  // The folder holds the file, as it was, and nothing else.
  void ExpectUntouched(const std::string& folder) {
    // Comparing inside EXPECT_TRUE keeps the bytes of a whole FLAC file out of the failure
    // message.
    EXPECT_TRUE(ReadFile(file_) == before_);
    EXPECT_EQ(FolderContents(folder), std::vector<std::string>{"a.flac"});
  }

  static std::string StatusLine(const std::string& name, const char* status) {
    return name + ": ERROR: writing FLAC file, status = \"FLAC__METADATA_CHAIN_STATUS_" + status +
           "\"\n";
  }

  TempDir dir_;
  std::string file_;
  std::string before_;
};

TEST_F(FailureCausesCliTest, AWritePastTheFileSizeLimitFailsAndLeavesNoTemporaryFile) {
  MakeFile(dir_.File("music"));
  RunOptions options;
  // The original fits under the limit, but the rewritten copy needs about 100000 bytes more and
  // there is room for 1000, so the write fails partway through the temporary file.
  options.max_file_size = before_.size() + 1000;
  const RunResult r = Run({"--add-padding=100000", "music/a.flac"}, options);
  EXPECT_EQ(r.status, 1) << "not ended by SIGXFSZ";
  // The end of the temporary name is not known here, so the message is matched in two parts around
  // it.
  EXPECT_NE(r.err.find("music/a.flac: ERROR: cannot write music/a.flac.tagsmith-"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(": File too large\n" + StatusLine("music/a.flac", "WRITE_ERROR")),
            std::string::npos)
      << r.err;
  ExpectUntouched(dir_.File("music"));
}

TEST_F(FailureCausesCliTest, AFolderThatTakesNoTemporaryFileIsNamedAsTheCause) {
  // Root passes over permission bits, so the refusal shows only when a second user runs the
  // command.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a second user";
  const UnprivilegedDir dir;
  if (!dir.usable()) GTEST_SKIP() << dir.why_unusable();
  MakeFile(dir.File("music"));
  // The file is the user's own, which leaves the folder as the one obstacle.
  ASSERT_EQ(chown(file_.c_str(), UnprivilegedUid(), UnprivilegedUid()), 0);
  // With 0311 a user other than the owner may only search the folder: it reaches a.flac by name
  // but can create nothing beside it.
  ASSERT_EQ(chmod(dir.File("music").c_str(), 0311), 0);
  const RunResult r = Run({"--add-padding=100000", "music/a.flac"}, dir.Options());
  ASSERT_EQ(chmod(dir.File("music").c_str(), 0755), 0);
  EXPECT_EQ(r.err,
            "music/a.flac: ERROR: cannot create a temporary file in music/: Permission denied\n" +
                StatusLine("music/a.flac", "ERROR_OPENING_FILE"));
  EXPECT_EQ(r.status, 1);
  ExpectUntouched(dir.File("music"));
}

TEST_F(FailureCausesCliTest, AnImmutableFolderIsNamedAsTheCause) {
  MakeFile(dir_.File("music"));
  if (!SetFolderFlags(dir_.File("music"), FS_IMMUTABLE_FL, true)) {
    GTEST_SKIP() << "no immutable folders here";
  }
  const RunResult r = Run({"--add-padding=100000", "music/a.flac"});
  // Cleared before the checks, since even root can delete nothing from an immutable folder.
  ASSERT_TRUE(SetFolderFlags(dir_.File("music"), FS_IMMUTABLE_FL, false));
  // An immutable folder gives EPERM, "Operation not permitted", where missing mode bits give
  // EACCES, "Permission denied".
  EXPECT_EQ(r.err,
            "music/a.flac: ERROR: cannot create a temporary file in music/: Operation not "
            "permitted\n" +
                StatusLine("music/a.flac", "ERROR_OPENING_FILE"));
  EXPECT_EQ(r.status, 1);
  ExpectUntouched(dir_.File("music"));
}

TEST_F(FailureCausesCliTest, ALoopOfLinksIsNamedAsTheCause) {
  // Each link leads to the other, so opening either one ends in ELOOP.
  ASSERT_EQ(symlink("b.flac", dir_.File("a.flac").c_str()), 0);
  ASSERT_EQ(symlink("a.flac", dir_.File("b.flac").c_str()), 0);
  const std::string loop =
      "a.flac: ERROR: reading metadata, status = \"FLAC__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE\""
      "\n\nThe FLAC file could not be opened: Too many levels of symbolic links.\n";
  for (const char* args : {"--show-tag=TITLE", "--set-tag=TITLE=x"}) {
    const RunResult r = Run({args, "a.flac"});
    EXPECT_EQ(r.err, loop) << args;
    EXPECT_EQ(r.status, 1) << args;
  }
  // A link to nothing is a missing file, as before.
  ASSERT_EQ(symlink("nowhere", dir_.File("c.flac").c_str()), 0);
  const RunResult r = Run({"--set-tag=TITLE=x", "c.flac"});
  EXPECT_NE(r.err.find("Most likely the file does not exist"), std::string::npos) << r.err;
}

TEST_F(FailureCausesCliTest, ATemporaryFileAnAppendOnlyFolderKeepsIsNamed) {
  MakeFile(dir_.File("music"));
  // An append-only folder accepts new names but lets none be renamed or removed: the temporary
  // file can be created and then neither moved into place nor deleted.
  if (!SetFolderFlags(dir_.File("music"), FS_APPEND_FL, true)) {
    GTEST_SKIP() << "no append-only folders here";
  }
  const RunResult r = Run({"--add-padding=100000", "music/a.flac"});
  const std::vector<std::string> left = FolderContents(dir_.File("music"));
  ASSERT_TRUE(SetFolderFlags(dir_.File("music"), FS_APPEND_FL, false));
  // Guards left[1] below, which is taken as the temporary file: a.flac is the start of its name
  // and so sorts before it.
  ASSERT_EQ(left.size(), 2u);
  const std::string temporary = "music/" + left[1];
  EXPECT_EQ(r.err, "music/a.flac: ERROR: cannot rename " + temporary +
                       ": Operation not permitted\n"
                       "music/a.flac: ERROR: cannot remove the temporary file " +
                       temporary +
                       ": Operation not permitted; the file is unchanged and the temporary file "
                       "can be removed\n" +
                       StatusLine("music/a.flac", "RENAME_ERROR"));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ReadFile(file_) == before_);
  // The 100000 bytes of padding come with a 4-byte metadata block header, hence 100004.
  EXPECT_EQ(ReadFile(dir_.File(temporary)).size(), before_.size() + 100004) << "a whole copy";
}

TEST_F(FailureCausesCliTest, ALockWaitThatCannotBeUsedIsAWarning) {
  MakeFile(dir_.File("music"));
  const std::string warning =
      "\" is not a whole number of seconds from 0 to 86400; a locked file is waited for 10 s\n";
  const struct {
    const char* value;
    // Whether the value is taken without a warning. 0 and 86400 are the ends of the range, 86401
    // is just past it, a trailing blank spoils a number, and an empty value passes silently.
    bool usable;
  } kCases[] = {{"-1", false}, {"abc", false}, {"1.5", false},  {"86401", false},
                {"5 ", false}, {"0", true},    {"86400", true}, {"", true}};
  for (const auto& c : kCases) {
    RunOptions options;
    options.env["TAGSMITH_LOCK_WAIT"] = c.value;
    const RunResult r = Run({"--set-tag=X=1", "music/a.flac"}, options);
    // The value goes between the two halves of the text, the second of which starts with the
    // closing quote: 1.5 gives TAGSMITH_LOCK_WAIT="1.5" is not a whole number, and so on.
    EXPECT_EQ(r.err,
              c.usable ? "" : std::string("WARNING: TAGSMITH_LOCK_WAIT=\"") + c.value + warning)
        << c.value;
    // A value that cannot be used still lets the edit go through.
    EXPECT_EQ(r.status, 0) << c.value;
  }
}

}  // namespace
