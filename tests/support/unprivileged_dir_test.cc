#include "support/unprivileged_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fixtures.h"
#include "support/temp_dir.h"

// The program runs from the folder as the other user, who meets the
// folder's permissions, and nothing is left behind.
TEST(UnprivilegedDirTest, RunsTheProgramAsTheOtherUserAndLeavesNothingBehind) {
  std::string path;
  {
    const UnprivilegedDir dir;
    if (!dir.usable()) GTEST_SKIP() << dir.why_unusable();
    path = dir.path();
    const std::string file = dir.File("a.flac");
    ASSERT_TRUE(MakeFlacFile(file, AudioSpec{}));
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);  // whatever the umask
    RunResult r = RunTagsmith({"--show-sample-rate", file}, dir.Options());
    EXPECT_EQ(r.out, "44100\n");
    EXPECT_EQ(r.status, 0) << r.err;
    if (geteuid() == 0) {
      ASSERT_EQ(chmod(file.c_str(), 0600), 0);
      r = RunTagsmith({"--show-sample-rate", file}, dir.Options());
      EXPECT_EQ(r.status, 1) << "read a root-only file: " << r.out;
    }
  }
  EXPECT_FALSE(FileExists(path));
}
