#include "formats/ogg_header_patch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/ogg_pages.h"
#include "support/temp_dir.h"

namespace {

// The first packet of an Ogg FLAC stream announcing one header packet after
// it, with an unflagged STREAMINFO.
std::string FirstPacket() {
  return std::string(
             "\x7F"
             "FLAC\x01\x00\x00\x01"
             "fLaC\x00\x00\x00\x22",
             17) +
         std::string(34, '\0');
}

// The packet after the announced one is an audio frame; the announced one is
// patched only when it is a block whose first byte can take the flag.
TEST(FindUnflaggedLastHeaderTest, PatchesOnlyAHeaderPacketBeforeTheAudio) {
  const std::string kFrame("\xFF\xF8\x69\x08\x00\x00", 6);
  const struct {
    const char* what;
    std::string last_header;
    bool found;
  } kCases[] = {
      {"an unflagged PADDING block", std::string("\x01\x00\x00\x04", 4) + std::string(4, '\0'),
       true},
      {"an empty packet", "", false},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    const std::vector<std::string> pages =
        SplitOggPages(MakeOggStream(7, {FirstPacket(), c.last_header, kFrame}));
    ASSERT_EQ(pages.size(), 3u) << c.what;
    const std::string path = dir.File("a.oga");
    WriteFile(path, pages[0] + pages[1] + pages[2]);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FileReader reader(RealFileSystem(), fd);
    OggPagePatch patch;
    EXPECT_EQ(FindUnflaggedLastHeader(reader, &patch), c.found) << c.what;
    close(fd);
    if (!c.found) continue;
    // The second page with the block's flag set and a checksum to match.
    EXPECT_EQ(patch.offset, static_cast<off_t>(pages[0].size())) << c.what;
    std::string flagged = pages[1];
    const size_t body = 27 + static_cast<unsigned char>(flagged[26]);
    flagged[body] = static_cast<char>(flagged[body] | 0x80);
    SetOggPageChecksum(&flagged);
    EXPECT_EQ(patch.page, flagged) << c.what;
  }
}

}  // namespace
