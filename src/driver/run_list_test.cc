/*
 * Checks ListRunFiles against a real folder tree whose seven arguments mix plain files, a folder,
 * links, a missing name and "-". The test builds the tree, runs the listing with standard error
 * captured, then compares the warnings, the resulting names and their origins, which run in
 * parallel.
 */
#include "driver/run_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// What each kind of argument stands for: a folder (also through a link)
// for the files below it, in its own album; anything else, "-" and names
// that are not there included, for itself; and each file once.
TEST(ListRunFilesTest, EachArgumentStandsForItsFilesAndEachFileComesOnce) {
  const TempDir dir;
  ASSERT_EQ(mkdir(dir.File("lib").c_str(), 0755), 0);
  WriteFile(dir.File("lib/a.flac"), "");
  WriteFile(dir.File("lib/b.flac"), "");
  WriteFile(dir.File("named.flac"), "");
  ASSERT_EQ(symlink(dir.File("lib").c_str(), dir.File("link").c_str()), 0);
  ASSERT_EQ(symlink("named.flac", dir.File("alias.flac").c_str()), 0);
  // A real folder of this name lets stat succeed on "-", so only the comparison with "-" keeps it
  // from being walked.
  ASSERT_EQ(mkdir(dir.File("-").c_str(), 0755), 0);  // "-" is never walked
  CommandOptions options;
  options.file_names = {
      dir.File("named.flac"), dir.File("link"),       dir.File("missing.flac"), "-",
      dir.File("lib"),        dir.File("alias.flac"), dir.File("missing.flac")};
  const std::filesystem::path cwd = std::filesystem::current_path();
  // "-" is a relative name, so it reaches the folder made above only from here.
  std::filesystem::current_path(dir.path());
  PassedOver passed;
  testing::internal::CaptureStderr();
  const bool ok = ListRunFiles(&options, &passed);
  const std::string err = testing::internal::GetCapturedStderr();
  // Put back before the first check on the results, since a failing ASSERT leaves the test at
  // once.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(ok);
  const auto repeat = [](const std::string& name, const std::string& first) {
    return name + ": WARNING: already in the run as " + first +
           "; each file is taken once, in its first place\n";
  };
  // Argument 1, the link, is walked before argument 4, lib, so the paths through the link hold the
  // first places.
  EXPECT_EQ(err, repeat(dir.File("lib/a.flac"), dir.File("link/a.flac")) +
                     repeat(dir.File("lib/b.flac"), dir.File("link/b.flac")) +
                     repeat(dir.File("alias.flac"), dir.File("named.flac")));
  // missing.flac stays twice: stat gives it no device and inode to compare.
  EXPECT_EQ(options.file_names,
            (std::vector<std::string>{dir.File("named.flac"), dir.File("link/a.flac"),
                                      dir.File("link/b.flac"), dir.File("missing.flac"), "-",
                                      dir.File("missing.flac")}));
  ASSERT_EQ(options.file_origins.size(), options.file_names.size());
  EXPECT_EQ(options.file_origins[0].folder_argument, -1);
  // The index counts arguments, not listed files: both files under the link carry 1.
  EXPECT_EQ(options.file_origins[1].folder_argument, 1);
  EXPECT_EQ(options.file_origins[1].folder, dir.File("link"));
  EXPECT_EQ(options.file_origins[2].folder_argument, 1);
  EXPECT_EQ(options.file_origins[4].folder_argument, -1);
  // A link given as an argument is followed, not passed over.
  EXPECT_EQ(passed.folder_links, 0u);
}

}  // namespace
