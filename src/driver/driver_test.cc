#include "driver/driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// The command line is read and checked without a look at the disk: a folder
// is one argument until the run lists its files, and one that cannot be
// read is no fault of the command line.
TEST(ParseAndCheckTest, TakesFolderArgumentsAsGivenWithoutReadingThem) {
  const TempDir dir;
  ASSERT_EQ(mkdir(dir.File("lib").c_str(), 0755), 0);
  WriteFile(dir.File("lib/a.flac"), "");
  WriteFile(dir.File("lib/b.flac"), "");
  std::string option = "--show-tag=TITLE";
  std::string lib = dir.File("lib");
  std::string missing = dir.File("missing");
  std::vector<char*> argv = {const_cast<char*>("tagsmith"), option.data(), lib.data(),
                             missing.data(), nullptr};
  CommandOptions options;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(ParseAndCheck(4, argv.data(), &options));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(options.file_names, (std::vector<std::string>{lib, missing}));
  ASSERT_EQ(options.file_origins.size(), 2u);
  EXPECT_EQ(options.file_origins[0].folder_argument, -1);
  // Counted once listed: a folder may hold any number of files.
  EXPECT_EQ(options.prefix_with_filename, FilenamePrefix::kUndecided);
  EXPECT_TRUE(ListsFiles(options));
  ASSERT_TRUE(CheckRun(&options));
  EXPECT_EQ(options.prefix_with_filename, FilenamePrefix::kYes);
}

}  // namespace
