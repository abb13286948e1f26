/*
 * Checks the tag length against small files written to a temporary folder and read through a real
 * FileReader, covering both accepted tags and the ways a header can be refused.
 */
#include "chain/id3v2.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace {

TEST(Id3v2TagLengthTest, CountsTheTagOnlyWhenTheStreamFollows) {
  const std::string kSize300 = std::string("\0\0\x02\x2C", 4);  // 2 * 128 + 44
  const std::string kHeader = "ID3\x03" + std::string(2, '\0');
  // With 304 filler bytes the file is exactly 310 + 4 long, so the marker read succeeds and the
  // comparison must refuse it. In the tag cut short, the marker stands at 10 while the size points
  // to 310, past the end.
  const struct {
    const char* what;
    std::string bytes;
    uint32_t length;
  } kCases[] = {
      {"a tag, then the stream", kHeader + kSize300 + std::string(300, 'x') + "fLaC....", 310},
      {"an empty tag", kHeader + std::string(4, '\0') + "fLaC", 10},
      {"no tag", "fLaC" + std::string(40, '\0'), 0},
      {"a size byte with its high bit set",
       kHeader + std::string("\0\0\x82\x2C", 4) + std::string(300, 'x') + "fLaC", 0},
      {"no stream after the tag", kHeader + kSize300 + std::string(304, 'x'), 0},
      {"a tag cut short", kHeader + kSize300 + "fLaC", 0},
      {"less than a header", "ID3\x03", 0},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    const std::string path = dir.File("f");
    WriteFile(path, c.bytes);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FileReader reader(RealFileSystem(), fd);
    EXPECT_EQ(Id3v2TagLength(reader), c.length) << c.what;
    close(fd);
  }
}

}  // namespace
