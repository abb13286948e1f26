#include "driver/folder_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Joins path and folder in one string, so that a single comparison covers both. Each path and
// folder must be at least strip characters long, or substr throws.
std::vector<std::string> Paths(const std::vector<FoundFile>& files, size_t strip) {
  std::vector<std::string> paths;
  for (const FoundFile& f : files)
    paths.push_back(f.path.substr(strip) + " in " + f.folder.substr(strip));
  return paths;
}

TEST(FolderWalkTest, IsAudioFileNameTakesFlacAndOggFlacNames) {
  for (const char* name : {"a.flac", ".flac", "x.y.ogg", "b.oga"}) {
    EXPECT_TRUE(IsAudioFileName(name)) << name;
  }
  // "flac" fails for want of the dot, while ".flac" above passes with nothing before it.
  for (const char* name :
       {"a.FLAC", "a.flac.txt", "a.fla", "flac", "a.opus", "a.Ogg", "cover.jpg"}) {
    EXPECT_FALSE(IsAudioFileName(name)) << name;
  }
}

// A library as people have one: nested folders, an album over two disc
// folders, files of other kinds, an empty folder, a link loop, links to
// folders and files inside and out of the folder, and a dangling one.
TEST(FolderWalkTest, FindsTheAudioFilesBelowInByteOrderOfTheirPaths) {
  const TempDir dir;
  const TempDir outside;
  WriteFile(outside.File("far.flac"), "");
  const std::string root = dir.File("lib");
  for (const char* folder : {"lib", "lib/B", "lib/B/CD1", "lib/B/CD2", "lib/a", "lib/empty",
                             "lib/a/deep", "lib/a/deep/er"}) {
    ASSERT_EQ(mkdir(dir.File(folder).c_str(), 0755), 0) << folder;
  }
  for (const char* file : {"lib/B/CD1/01.flac", "lib/B/CD1/02.flac", "lib/B/CD2/01.flac",
                           "lib/B/cover.jpg", "lib/a.flac", "lib/a/x.oga", "lib/a/notes.txt",
                           "lib/a/deep/er/z.ogg", "lib/a/Upper.FLAC", "lib/\xc3\xa9.flac"}) {
    WriteFile(dir.File(file), "");
  }
  ASSERT_EQ(symlink("..", dir.File("lib/a/deep/loop").c_str()), 0);
  ASSERT_EQ(symlink("../B/CD2", dir.File("lib/a/cd2").c_str()), 0);  // inside, seen once
  ASSERT_EQ(symlink("../a.flac", dir.File("lib/a/linked.flac").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), dir.File("lib/out").c_str()), 0);
  ASSERT_EQ(symlink(outside.File("far.flac").c_str(), dir.File("lib/far.flac").c_str()), 0);
  ASSERT_EQ(symlink("missing", dir.File("lib/gone.flac").c_str()), 0);
  ASSERT_EQ(mkdir(dir.File("lib/folder.flac").c_str(), 0755), 0);

  std::vector<FoundFile> files;
  size_t folder_links = 0;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(WalkFolder(root, &files, &folder_links));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // A link to a file is the file, wherever it lies; the links to folders
  // ("a/cd2", "a/deep/loop", "out") are counted and not followed.
  EXPECT_EQ(folder_links, 3u);
  const std::vector<std::string> expected = {
      "lib/B/CD1/01.flac in lib/B/CD1",
      "lib/B/CD1/02.flac in lib/B/CD1",
      "lib/B/CD2/01.flac in lib/B/CD2",
      "lib/a.flac in lib",
      "lib/a/deep/er/z.ogg in lib/a/deep/er",
      "lib/a/linked.flac in lib/a",
      "lib/a/x.oga in lib/a",
      "lib/far.flac in lib",
      "lib/\xc3\xa9.flac in lib",
  };
  const size_t strip = root.size() - 3;
  ASSERT_EQ(Paths(files, strip), expected);
  // Each found file carries the identity of the file itself, also through a link.
  struct stat st;
  ASSERT_EQ(stat(dir.File("lib/a.flac").c_str(), &st), 0);
  EXPECT_EQ(files[3].inode, st.st_ino);
  EXPECT_EQ(files[5].inode, st.st_ino);
  EXPECT_EQ(files[5].device, st.st_dev);
  ASSERT_EQ(stat(outside.File("far.flac").c_str(), &st), 0);
  EXPECT_EQ(files[7].inode, st.st_ino);

  // A trailing slash is kept as given, and no second one added.
  std::vector<FoundFile> again = {{"before", ""}};
  ASSERT_TRUE(WalkFolder(root + "/", &again, &folder_links));
  ASSERT_EQ(again.size(), expected.size() + 1);
  EXPECT_EQ(again[0].path, "before");
  EXPECT_EQ(again[4].path, root + "/a.flac");
  EXPECT_EQ(again[4].folder, root + "/");
  EXPECT_EQ(again[1].folder, root + "/B/CD1");
}

TEST(FolderWalkTest, ReportsAFolderItCannotRead) {
  const TempDir dir;
  WriteFile(dir.File("file.flac"), "");
  std::vector<FoundFile> files;
  size_t folder_links = 0;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WalkFolder(dir.File("file.flac"), &files, &folder_links));
  EXPECT_FALSE(WalkFolder(dir.File("missing"), &files, &folder_links));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            dir.File("file.flac") + ": ERROR: cannot read folder (Not a directory)\n" +
                dir.File("missing") + ": ERROR: cannot read folder (No such file or directory)\n");
  EXPECT_TRUE(files.empty());
  if (geteuid() == 0) GTEST_SKIP() << "a folder without permissions is readable to root";
  ASSERT_EQ(mkdir(dir.File("lib").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("lib/locked").c_str(), 0), 0);
  WriteFile(dir.File("lib/a.flac"), "");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WalkFolder(dir.File("lib"), &files, &folder_links));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            dir.File("lib/locked") + ": ERROR: cannot read folder (Permission denied)\n");
  EXPECT_TRUE(files.empty());
}

}  // namespace
