// A folder for tests that act as the unprivileged user (RunOptions::unprivileged,
// or seteuid in the test itself). The checkout and the build folder may sit
// below a folder only their owner may enter (root's home, a `mktemp -d`
// folder), where that user cannot reach the binary or a TempDir; this folder
// is made under the system's temporary folder instead, holds a copy of the
// binary, and is removed with everything in it when the object goes away.
//
//   UnprivilegedDir dir;
//   if (!dir.usable()) GTEST_SKIP() << dir.why_unusable();
//   ASSERT_TRUE(MakeFlacFile(dir.File("a.flac"), spec));
//   const RunResult r = RunTagsmith({"--remove-all", dir.File("a.flac")}, dir.Options());
#ifndef TAGSMITH_TESTS_SUPPORT_UNPRIVILEGED_DIR_H_
#define TAGSMITH_TESTS_SUPPORT_UNPRIVILEGED_DIR_H_

#include <string>

#include "support/run_tagsmith.h"

class UnprivilegedDir {
 public:
  // Tries $TMPDIR, /tmp and /var/tmp in turn and keeps the first folder that
  // a process running as the unprivileged user can enter, write to, and run
  // the copied binary from. Never throws for want of such a folder: see
  // usable().
  UnprivilegedDir();
  ~UnprivilegedDir();
  UnprivilegedDir(const UnprivilegedDir&) = delete;
  UnprivilegedDir& operator=(const UnprivilegedDir&) = delete;

  // False when no folder could be made; why_unusable() then says why, for
  // GTEST_SKIP, and path() is empty.
  bool usable() const { return !path_.empty(); }
  const std::string& why_unusable() const { return why_unusable_; }

  // The folder, mode 0755 and owned by the test's user; tests give the
  // unprivileged user more where they need it (chmod, chown).
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

  // Options that run the copy of the binary as the unprivileged user, from
  // this folder and with TMPDIR pointing at it.
  RunOptions Options() const;

 private:
  std::string path_;
  std::string binary_;
  std::string why_unusable_;
};

#endif  // TAGSMITH_TESTS_SUPPORT_UNPRIVILEGED_DIR_H_
