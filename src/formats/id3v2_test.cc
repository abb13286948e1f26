/*
 * Writes hand-built byte strings to a temporary file and reads each back through a FileReader on a
 * fresh descriptor. The first test compares the length reported for the leading tags with a table
 * of cases. The second checks when a spanning header is offered and which 10 bytes it holds. The
 * frames are filler, since only tag headers, sizes, footers and the stream marker matter here.
 */
#include "formats/id3v2.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace {

TEST(Id3v2TagLengthTest, CountsTheTagOnlyWhenTheStreamFollows) {
  // The length is passed because the bytes begin with NUL: built from the pointer alone, the
  // string would be empty.
  const std::string kSize300 = std::string("\0\0\x02\x2C", 4);  // 2 * 128 + 44
  // Six of the header's ten bytes: each case adds its own four size bytes, so a 300-byte body
  // gives 310.
  const std::string kHeader = "ID3\x03" + std::string(2, '\0');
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
      {"a version 4 tag with its footer",
       std::string("ID3\x04\0\x10", 6) + kSize300 + std::string(300, 'x') +
           std::string("3DI\x04\0\x10", 6) + kSize300 + "fLaC",
       320},
      {"a footer flag in a version 3 tag means nothing",
       std::string("ID3\x03\0\x10", 6) + kSize300 + std::string(300, 'x') + "fLaC", 310},
      {"two tags one after the other",
       kHeader + kSize300 + std::string(300, 'x') + kHeader + std::string(4, '\0') + "fLaC", 320},
      {"two tags, the stream not after the second",
       kHeader + kSize300 + std::string(300, 'x') + kHeader + std::string(4, '\0') + "xxxx", 0},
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

// libFLAC steps over one tag by its header alone: a header that spans
// every tag is shown to it in place of the first when that is not enough.
TEST(Id3v2TagLengthTest, SpansTagsLibFlacCannotStepOver) {
  const std::string kEmpty = "ID3\x03" + std::string(6, '\0');
  TempDir dir;
  const auto spanning = [&](const std::string& bytes, std::string* header) {
    const std::string path = dir.File("f");
    WriteFile(path, bytes);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FileReader reader(RealFileSystem(), fd);
    const bool spans = Id3v2SpanningHeader(reader, header);
    close(fd);
    return spans;
  };
  std::string header;
  // A single tag without a footer, or no tag, needs no replacement header, so the result is false.
  EXPECT_FALSE(spanning(kEmpty + "fLaC", &header));
  EXPECT_FALSE(spanning("fLaC", &header));
  // 202 bytes of two tags (10 and 192): a header of 10 and 192 to step over.
  ASSERT_TRUE(
      spanning(kEmpty + std::string("ID3\x03\0\0\0\0\x01\x36", 10) + std::string(182, 'x') + "fLaC",
               &header));
  // The spanned rest is 202 - 10 = 192 bytes, which is 1 * 128 + 64 in 7-bit groups, hence 01 40.
  EXPECT_EQ(header, std::string("ID3\x03\0\0\0\0\x01\x40", 10));
}

}  // namespace
